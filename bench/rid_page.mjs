// The Remote ID page under a busy field, in the real window, fed by our own F3411 sender over UDP
// into the program's network receiver (started by clicks on the nearby tab):
//
// - rid udp flood: 10,000 one-message datagrams a second from 500 aircraft for 10 s. Messages the
//   store took against messages sent (aim 1.00); the worst lateness of a 50 ms page timer meanwhile
//   (aim 100 ms); and how often the list was redrawn against the frames the window drew (at most one
//   redraw a frame).
// - rid memory soak: 500 aircraft arriving and leaving for 10 minutes, the page shown and left
//   every 30 s: PSS of the program and its WebKit processes at minute 10 against minute 1 (aim 1.1).
//
//   BENCH_RID_FLOOD_S   the flood's length in seconds (default 10)
//   BENCH_RID_SOAK_S    the soak's length in seconds (default 600)
//
// Standalone: node bench/rid_page.mjs [flood|soak]
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { installTimerProbe, stopTimerProbe } from './mavlink_pipeline.mjs';
import { report } from './report.mjs';
import { processTree, pssOf } from './startup.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const AIRCRAFT = 500;
const FLOOD_HZ = 10_000;
const FLOOD_S = seconds(process.env.BENCH_RID_FLOOD_S, 10);
const SOAK_S = seconds(process.env.BENCH_RID_SOAK_S, 600);
const SOAK_HZ = 2000;
// Each aircraft stays this long before another with a new UAS ID takes its place.
const SOAK_LIFETIME_MS = 20_000;
const SOAK_SWITCH_MS = 30_000;
const TIMER_MS = 50;
const DRAIN_MS = 2000;
const READY_TIMEOUT_MS = 45_000;

export async function ridPageFigures() {
  await withPage(async ({ session, port, sleep, until, startRidSender }) => {
    await session.value(countIntake);
    await session.value(installTimerProbe, TIMER_MS);
    await session.value(installRedrawCounter);
    const sender = await startRidSender({ port, aircraft: AIRCRAFT, rate: FLOOD_HZ, maxLifetimeMs: FLOOD_S * 1000 + 60_000 });
    const t0 = performance.now();
    await sleep(FLOOD_S * 1000);
    await sender.stop();
    const floodMs = performance.now() - t0;
    const sent = sender.sent();
    // What is still on its way through the bridge arrives before the count is read.
    await until('the intake settled', async () => {
      const a = await session.value(() => window.__benchRidIntake.messages);
      await sleep(300);
      return a === (await session.value(() => window.__benchRidIntake.messages));
    }, DRAIN_MS * 5);
    const lateMs = await session.value(stopTimerProbe);
    const redraws = await session.value(stopRedrawCounter);
    const intake = await session.value(() => ({ ...window.__benchRidIntake }));
    const shown = await session.value(() => window.__e2eStores.store('ridDiscovery').count);
    report('rid udp flood: messages taken into the store (reference: messages sent)', intake.messages, sent.messages, 'messages', 0);
    report('rid udp flood: page timer lateness (reference: the 100 ms aim)', lateMs, 100, 'ms', 1);
    report('rid udp flood: list redraws (reference: frames drawn)', redraws.redraws, redraws.frames, 'times', 0);
    console.log(`bench: rid udp flood: ${sent.datagrams} datagrams from ${AIRCRAFT} aircraft in ${(floodMs / 1000).toFixed(1)} s ` +
      `(${(sent.datagrams / (floodMs / 1000)).toFixed(0)}/s); the receiver counted ${intake.packets} datagrams, the store took ` +
      `${intake.messages} messages in ${intake.calls} calls; ${shown} aircraft listed; the window drew ${redraws.frames} frames ` +
      `in ${(redraws.ms / 1000).toFixed(1)} s and the list was redrawn ${redraws.redraws} times`);
  });
}

export async function ridSoakFigures() {
  await withPage(async ({ app, session, sleep, startRidSender, showNearby }) => {
    const sender = await startRidSender({
      port: session.ridPort, aircraft: AIRCRAFT, rate: SOAK_HZ, arriveLeave: { lifetimeMs: SOAK_LIFETIME_MS }, maxLifetimeMs: SOAK_S * 1000 + 60_000,
    });
    const memory = () => processTree(app.pid).reduce((sum, p) => sum + pssOf(p.pid), 0) / 1024;
    const samples = [];
    const t0 = performance.now();
    let shown = true;
    let nextSwitch = SOAK_SWITCH_MS;
    for (;;) {
      const elapsed = performance.now() - t0;
      if (elapsed >= SOAK_S * 1000) break;
      if (elapsed >= nextSwitch) {
        nextSwitch += SOAK_SWITCH_MS;
        shown = !shown;
        if (shown) await showNearby();
        else await session.value(() => window.__e2eStores.router.push('/utilities'));
      }
      samples.push({ s: elapsed / 1000, mib: memory() });
      await sleep(5000);
    }
    await sender.stop();
    const minute = (m) => {
      const near = samples.filter((x) => Math.abs(x.s - m * 60) <= 30);
      return near.reduce((sum, x) => sum + x.mib, 0) / Math.max(1, near.length);
    };
    const lastMinute = Math.max(1, Math.round(SOAK_S / 60));
    const first = minute(1);
    const last = minute(lastMinute);
    const listed = await session.value(() => window.__e2eStores.store('ridDiscovery').count);
    report(`rid memory soak: PSS at minute ${lastMinute} (reference: minute 1)`, last, first, 'MiB', 1);
    console.log(`bench: rid memory soak: ${sender.sent().datagrams} datagrams, ${sender.departed()} departures over ${(SOAK_S / 60).toFixed(1)} min ` +
      `with the page shown and left every ${SOAK_SWITCH_MS / 1000} s; ${listed} aircraft listed at the end; ` +
      `PSS min ${Math.min(...samples.map((x) => x.mib)).toFixed(0)} MiB, max ${Math.max(...samples.map((x) => x.mib)).toFixed(0)} MiB ` +
      `over ${processTree(app.pid).length} processes`);
  });
}

// The program on the nearby tab with the network receiver listening on a free port, started by clicks.
async function withPage(body) {
  const { STORE_HELPERS, freeUdpPort, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { startRidSender } = await import(join(REPO, 'tests/peers/rid/sender.mjs'));
  const app = await launch();
  try {
    const { session } = app;
    await session.setWindowRect({ width: 1280, height: 800 });
    await session.executeScript(STORE_HELPERS);
    const showNearby = async () => {
      await session.value(() => window.__e2eStores.router.push('/remote-id'));
      await session.clickOn("button[@role='tab']", { text: 'Nearby', ms: READY_TIMEOUT_MS });
      await session.waitFor('[data-test=rid-nearby]', { ms: READY_TIMEOUT_MS });
    };
    await showNearby();
    const port = await freeUdpPort();
    const field = await session.waitFor('[data-test=rid-net-port] input');
    await session.clear(field);
    await session.sendKeys(field, String(port));
    await session.clickOn('[data-test=rid-net-toggle]');
    await until('the receiver listening', () => session.value(() =>
      document.querySelector('[data-test=rid-net-state]')?.textContent.includes('Listening')), READY_TIMEOUT_MS);
    session.ridPort = port;
    await body({ app, session, port, sleep, until, startRidSender, showNearby });
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app.close();
  }
}

// Run in the page: counts what the network receiver hands the store.
function countIntake() {
  const store = window.__e2eStores.store('ridDiscovery');
  const intake = { calls: 0, messages: 0, packets: 0 };
  const ingest = store.ingestNetwork;
  store.ingestNetwork = (messages, address) => {
    intake.calls += 1;
    intake.messages += Array.isArray(messages) ? messages.length : 1;
    return ingest(messages, address);
  };
  window.__benchRidIntake = intake;
  // The receiver's own datagram count, read as the page's state copy does.
  const copy = setInterval(() => {
    const text = document.querySelector('[data-test=rid-net-state]')?.textContent ?? '';
    const m = /(\d+)\s*pkt/.exec(text);
    if (m) intake.packets = Math.max(intake.packets, Number(m[1]));
  }, 100);
  window.__benchRidIntakeStop = () => clearInterval(copy);
  return true;
}

// Run in the page: animation frames drawn, and redraws of the list (one mutation batch of its body).
function installRedrawCounter() {
  const counter = { frames: 0, redraws: 0, t0: performance.now(), running: true };
  const loop = () => {
    if (!counter.running) return;
    counter.frames++;
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  const target = document.querySelector('[data-test=rid-nearby]');
  const inList = (node) => (node.nodeType === 1 ? node : node.parentElement)?.closest('.rn-table-wrap, [data-test=rid-table]');
  counter.observer = new MutationObserver((records) => {
    if (records.some((r) => inList(r.target) || [...r.addedNodes].some((n) => n.nodeType === 1 && n.matches('.rn-table-wrap')))) counter.redraws++;
  });
  counter.observer.observe(target, { subtree: true, childList: true, characterData: true });
  window.__benchRedraws = counter;
  return true;
}

function stopRedrawCounter() {
  const counter = window.__benchRedraws;
  counter.running = false;
  counter.observer.disconnect();
  window.__benchRidIntakeStop?.();
  return { frames: counter.frames, redraws: counter.redraws, ms: performance.now() - counter.t0 };
}

function seconds(text, fallback) {
  const value = Number(text);
  return Number.isFinite(value) && value > 0 ? value : fallback;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const which = process.argv[2] ?? 'flood';
  (which === 'soak' ? ridSoakFigures() : ridPageFigures()).catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
