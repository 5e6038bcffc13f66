// MAVLink pipeline in the real window: the test vehicle floods the program's UDP link with
// telemetry; frames the MAVLink service counted per second, and how late a 50 ms timer in the page
// ran meanwhile. Standalone: node bench/mavlink_pipeline.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
export const OFFERED_HZ = 10_000;
const TICK_MS = 5;
const FLOOD_MS = 4000;
const SETTLE_MS = 500;
const TIMER_MS = 50;
const NAMES = ['ATTITUDE', 'GLOBAL_POSITION_INT', 'VFR_HUD', 'ATTITUDE', 'RC_CHANNELS', 'SYS_STATUS', 'GPS_RAW_INT', 'ATTITUDE'];

export async function mavlinkPipelineFigures() {
  const { STORE_HELPERS, freeUdpPort, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const app = await launch();
  let link;
  try {
    const localPort = await freeUdpPort();
    link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: localPort }, maxLifetimeMs: 120_000 });
    const vehicle = link.addVehicle({ systemId: 1 });
    await app.session.executeScript(STORE_HELPERS);
    await connectUdp(app.session, localPort, link.address.port);
    await until('frames from the vehicle', async () => (await received(app.session)) > 0, 10_000);
    await app.session.value(installTimerProbe, TIMER_MS);

    const before = await received(app.session);
    const { sent, ms: sentMs } = await floodTelemetry(vehicle, sleep);
    await sleep(SETTLE_MS);
    const got = (await received(app.session)) - before;
    const maxLateMs = await app.session.value(stopTimerProbe);
    const seconds = sentMs / 1000;
    report('MAVLink UDP flood into the stores (reference: frames sent)', got / seconds, sent / seconds, 'frames/s', 0);
    report('page timer lateness during the flood (reference: the 100 ms aim)', maxLateMs, 100, 'ms', 1);
  } finally {
    link?.close();
    await app.close();
  }
}

// The stores' link to the vehicle over UDP: the program on localPort, the vehicle on remotePort.
export async function connectUdp(session, localPort, remotePort, options = {}) {
  const status = await session.value(options, (port, remote) =>
    window.__e2eStores.connect('udp', { localPort: port, remoteHost: '127.0.0.1', remotePort: remote }), localPort, remotePort);
  if (status !== 'connected') throw new Error(`the UDP link did not connect: ${status}`);
}

// OFFERED_HZ telemetry frames a second for FLOOD_MS, in batches per timer tick: as many as are due
// by the clock, on top of the vehicle's heartbeat.
export async function floodTelemetry(vehicle, sleep) {
  const t0 = performance.now();
  let sent = 0;
  while (performance.now() - t0 < FLOOD_MS) {
    const due = Math.floor(((performance.now() - t0) / 1000) * OFFERED_HZ);
    while (sent < due) vehicle.sendTelemetry(NAMES[sent++ % NAMES.length]);
    await sleep(TICK_MS);
  }
  return { sent, ms: performance.now() - t0 };
}

// The frames the MAVLink service has counted from the vehicle (system 1, component 1).
export async function received(session) {
  return session.value(() => {
    const stats = window.__mav.getMavStatsDebug();
    return stats['sys1:comp1']?.lifetimeRx ?? 0;
  });
}

// The machine's count of UDP datagrams dropped because a socket's receive buffer was full.
export function udpReceiveBufferDrops() {
  const lines = readFileSync('/proc/net/snmp', 'latin1').split('\n').filter((l) => l.startsWith('Udp:'));
  const [names, values] = lines.map((l) => l.split(/\s+/));
  return Number(values[names.indexOf('RcvbufErrors')]);
}

// Run in the page: a timer that aims at every timerMs, and its worst lateness when stopped.
export function installTimerProbe(timerMs) {
  const probe = { maxLateMs: 0, stop: null };
  let due = performance.now() + timerMs;
  const id = setInterval(() => {
    const now = performance.now();
    probe.maxLateMs = Math.max(probe.maxLateMs, now - due);
    due = now + timerMs;
  }, timerMs);
  probe.stop = () => clearInterval(id);
  window.__benchTimerProbe = probe;
  return true;
}

export function stopTimerProbe() {
  window.__benchTimerProbe.stop();
  return window.__benchTimerProbe.maxLateMs;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mavlinkPipelineFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
