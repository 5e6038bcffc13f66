// The tuning pages in the real window.
// - step_response_rate: runs per second of the rate loop's full simulated run (501 samples, all three
//   filters and the slew limiter on), the page's own module (web/views/pidTuning/stepResponse.js,
//   its source evaluated in the window as it stands but for the word export) on the window's main
//   thread as the PID page runs it, against the same model in C (bench/step_response.c), the two
//   taking turns. Both report their run's last and largest output, which must agree. Aim >= 0.5.
// - pid_sim_frame_time: the PID page (a copter's rate stage, roll, simulation shown) with its P gain
//   staged anew every animation frame, which reruns the simulation's curves and redraws the chart:
//   the median time between frames against the same page idle; the phases take turns. Aim <= 1.2.
// - radio_frame_time: the Radio page's median time between animation frames while the vehicle sends
//   RC_CHANNELS at 50 Hz (tests/peers/vehicle/rc.mjs's sweep) into a running calibration, against the
//   same page idle (the vehicle's own streams, no calibration); the phases take turns. Aim <= 1.2.
// - radio_rc_messages: the RC_CHANNELS the calibration took (the page's count) against those the
//   vehicle sent over the same stretch. Aim 1.00.
//
//   BENCH_TUNING_STEP_S   one round of the step figure in seconds (default 1; five rounds of each after
//                         a warm-up of three rounds, at least 3 s)
//   BENCH_TUNING_PAGE_S   one phase of a page figure in seconds (default 4; three of each kind)
//
// Standalone: node bench/tuning.mjs
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { buildCReference } from './cReference.mjs';
import { envSeconds, median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const STEP_MODULE = join(REPO, 'web/views/pidTuning/stepResponse.js');
const STEP_REF_SOURCE = join(REPO, 'bench/step_response.c');
const STEP_REF = join(REPO, 'build/bench/step_response');
const STEP_ROUND_S = envSeconds('BENCH_TUNING_STEP_S', 1, 0);
const STEP_ROUNDS = 5;
const STEP_WARM_UP_S = Math.max(3, 3 * STEP_ROUND_S);
const WINDOW = { width: 1280, height: 800 };
const PAGE_CALL = { timeoutMs: 60_000 };
const AIMS = { step: 0.5, frame: 1.2, messages: 1 };
const PAGE_S = envSeconds('BENCH_TUNING_PAGE_S', 4, 0);
const PAGE_ROUNDS = 3;
const RC_HZ = 50;
// After the trace stops: a message still on its way is taken too.
const TAIL_MS = 400;
const READY_TIMEOUT_MS = 30_000;
const PEER_LIFETIME_MS = 15 * 60 * 1000;

// The rate loop as bench/step_response.c runs it: a unit step on the rate preset's plant.
const STEP_INPUT = {
  pid: { p: 2, i: 2, d: 0.02, ff: 0, dff: 0 },
  plant: { tau: 0.08, zeta: 0.7 },
  filters: { fltt: 20, flte: 10, fltd: 20 },
  imax: 0.5,
  controlMax: 3,
  pdmx: 0,
  smax: 15,
  controller: 'pid',
};

export async function tuningFigures() {
  buildCReference(STEP_REF_SOURCE, STEP_REF, [], ['-lm']);
  const webdriver = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const app = await webdriver.launch();
  try {
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await stepFigure(session);
    await session.executeScript(webdriver.STORE_HELPERS);
    await session.value(installFrameClock);
    await withVehicle(webdriver, session, async (vehicle) => {
      await pidFigure(webdriver, session);
      await radioFigures(webdriver, session, vehicle);
    });
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app.close();
  }
}

// ---- step_response_rate --------------------------------------------------------------------------

async function stepFigure(session) {
  const source = readFileSync(STEP_MODULE, 'utf8');
  const exports = await session.executeScript(moduleInWindow(source, '__benchStep'), [], PAGE_CALL);
  if (!exports.includes('simulateStepResponse')) throw new Error(`the step module gave ${exports.join(', ')}`);
  // For the account of a missed aim only: a copy whose four series are made once and then reused,
  // which leaves the arithmetic.
  let slot = 0;
  const keptSource = source.replace(/new Float32Array\(n\)/g, () => `window.__benchKeptSeries(n, ${slot++})`);
  if (slot === 4) {
    await session.executeScript(`const kept = []; window.__benchKeptSeries = (n, i) => (kept[i]?.length === n ? kept[i] : (kept[i] = new Float32Array(n)));\n` +
      moduleInWindow(keptSource, '__benchStepKept'), [], PAGE_CALL);
  }

  const rates = { ours: [], reference: [], kept: [] };
  const fifths = [];
  let agreement = null;
  // The first round of each is longer, is not counted and brings the window's code to its top JIT
  // tier (compiled in the background, so slowly on a busy machine); then the three take turns.
  for (let round = 0; round <= STEP_ROUNDS; round++) {
    const ms = round === 0 ? STEP_WARM_UP_S * 1000 : STEP_ROUND_S * 1000;
    const ours = await session.value(PAGE_CALL, pageRuns, ms, STEP_INPUT, '__benchStep');
    const reference = JSON.parse(execFileSync(STEP_REF, [String(STEP_ROUND_S)], { encoding: 'utf8' }));
    const kept = slot === 4 ? await session.value(PAGE_CALL, pageRuns, ms, STEP_INPUT, '__benchStepKept') : null;
    if (round === 0) {
      agreement = { ours, reference };
      continue;
    }
    rates.ours.push(ours.runs / (ours.ms / 1000));
    fifths.push(ours.fifths);
    rates.reference.push(reference.runsPerSecond);
    if (kept) rates.kept.push(kept.runs / (kept.ms / 1000));
  }
  const { ours, reference } = agreement;
  for (const key of ['last', 'peak']) {
    if (Math.fround(ours[key]) !== Math.fround(reference[key])) {
      throw new Error(`step response: the page's run and the C run differ (${key} ${ours[key]} against ${reference[key]})`);
    }
  }
  const figure = { ours: median(rates.ours), reference: median(rates.reference) };
  report('step_response_rate', figure.ours, figure.reference, 'runs/s', 0);
  if (figure.ours / figure.reference < AIMS.step) {
    const us = (rate) => (1e6 / rate).toFixed(1);
    const kept = median(rates.kept);
    const split = rates.kept.length
      ? `; the same run with its four ${ours.samples}-sample Float32Arrays made once takes ${us(kept)} µs (rounds ` +
        `${rates.kept.map((r) => r.toFixed(0)).join(', ')}), so making them and the window's collections of them cost ` +
        `${(1e6 / figure.ours - 1e6 / kept).toFixed(1)} µs a run, and the arithmetic alone runs at ${(kept / figure.reference).toFixed(2)} of C's rate`
      : '';
    const climb = [0, 4].map((i) => median(fifths.map((f) => f[i])).toFixed(0));
    console.log(`bench: step_response_rate: where the time goes: ${us(figure.ours)} µs a run in the window (rounds ` +
      `${rates.ours.map((r) => r.toFixed(0)).join(', ')} runs/s)${split}; within a round the rate goes from ${climb[0]} runs/s ` +
      `in its first fifth to ${climb[1]} in its last, which points at the window's collector settling after each pause ` +
      `between rounds rather than at the arithmetic; C takes ${us(figure.reference)} µs a run with its malloc and free`);
  }
}

// A script that evaluates a module without imports in the window, as it stands but for the word export,
// and leaves its exports on window[name]. (The window loads no module from a data: or blob: address.)
function moduleInWindow(source, name) {
  if (/^\s*import\b|^export\s+(?!(?:async\s+)?(?:const|let|function|class)\s)/m.test(source)) {
    throw new Error('the step module has imports or export lists; the bench evaluates only plain declarations');
  }
  const names = [...source.matchAll(/^export\s+(?:async\s+)?(?:const|let|function|class)\s+([A-Za-z_$][\w$]*)/gm)].map((m) => m[1]);
  const body = source.replace(/^export\s+/gm, '');
  return `'use strict';\n${body}\nwindow.${name} = { ${names.join(', ')} };\nreturn Object.keys(window.${name});`;
}

// In the window: full runs back to back for ms, the setpoint made the way the page makes it.
function pageRuns(ms, input, module) {
  const { simulateStepResponse, TEST_INPUTS } = window[module];
  const run = { ...input, setpoint: TEST_INPUTS.step(1) };
  let runs = 0;
  let result;
  // Runs in each fifth of the round, to show a rate that climbs within it.
  const fifths = [0, 0, 0, 0, 0];
  const t0 = performance.now();
  let elapsed;
  do {
    for (let j = 0; j < 16; j++) result = simulateStepResponse(run);
    runs += 16;
    elapsed = performance.now() - t0;
    fifths[Math.min(4, Math.floor((5 * elapsed) / ms))] += 16;
  } while (elapsed < ms);
  let peak = -Infinity;
  for (const y of result.y) peak = Math.max(peak, y);
  return { runs, ms: elapsed, last: result.y[result.y.length - 1], peak, samples: result.y.length, fifths: fifths.map((n) => (5 * n * 1000) / ms) };
}

// ---- the pages ------------------------------------------------------------------------------------

async function withVehicle(webdriver, session, body) {
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { connectForParams } = await import('./page_open.mjs');
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
  try {
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    const server = addParamServer(vehicle, { set: 'ardupilot' });
    await connectForParams(webdriver, session, link.address.port, server.params().length);
    await body(vehicle);
    await session.value(() => window.__e2eStores.disconnect());
  } finally {
    await link.close();
  }
}

async function openPage({ until }, session, path, css) {
  await session.value(async (p) => { await window.__e2eStores.router.push(p); }, path);
  await until(`the page ${path}`, () => session.value((c) => Boolean(document.querySelector(c)?.getClientRects().length), css), READY_TIMEOUT_MS);
}

async function framePhase({ sleep }, session) {
  await session.value(() => window.__benchTuning.frames.start());
  await sleep(PAGE_S * 1000);
  return session.value(() => window.__benchTuning.frames.stop());
}

// DOM changes per frame drawn over a kind's phases.
const changesPerFrame = (runs) => (runs.reduce((n, r) => n + r.mutations, 0) / Math.max(1, runs.reduce((n, r) => n + r.gaps.length, 0))).toFixed(1);

function frameReport(name, phases) {
  const pooled = (kind) => phases[kind].flatMap((run) => run.gaps);
  for (const kind of Object.keys(phases)) {
    if (pooled(kind).length < PAGE_ROUNDS * 10) throw new Error(`${name}, ${kind}: only ${pooled(kind).length} frames were drawn`);
  }
  const figure = { ours: median(pooled('busy')), reference: median(pooled('idle')) };
  report(name, figure.ours, figure.reference, 'ms', 1);
  return figure;
}

// In the page: the time between animation frames, and from each frame's callbacks to the first task
// after its rendering (a message posted from the callback arrives once the frame is drawn).
function installFrameClock() {
  if (window.__benchTuning) return true;
  let clock = null;
  const frames = {
    start() {
      const c = clock = { gaps: [], rendering: [], running: true, t0: performance.now(), mutations: 0 };
      // What the page changes meanwhile: every change is style and layout work for the frame.
      c.observer = new MutationObserver((records) => { c.mutations += records.length; });
      c.observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
      const channel = new MessageChannel();
      channel.port1.onmessage = (e) => { if (c.running) c.rendering.push(performance.now() - e.data); };
      let last = null;
      const tick = (now) => {
        if (!c.running) return;
        if (last !== null) c.gaps.push(now - last);
        last = now;
        channel.port2.postMessage(now);
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      return true;
    },
    stop() {
      clock.running = false;
      clock.observer.disconnect();
      return { gaps: clock.gaps, rendering: clock.rendering, ms: performance.now() - clock.t0, mutations: clock.mutations };
    },
  };
  // The simulation chart's repaints: each starts with a clearRect of its canvas; a microtask queued
  // there runs once the repaint's callback is done, which times it.
  const chart = { draws: 0, ms: 0 };
  const clearRect = CanvasRenderingContext2D.prototype.clearRect;
  CanvasRenderingContext2D.prototype.clearRect = function (...args) {
    if (this.canvas?.closest?.('[data-test=pid-sim]')) {
      const t0 = performance.now();
      chart.draws++;
      queueMicrotask(() => { chart.ms += performance.now() - t0; });
    }
    return clearRect.apply(this, args);
  };
  window.__benchTuning = { frames, chart };
  return true;
}

// ---- pid_sim_frame_time -------------------------------------------------------------------------

const PID_GAIN = 'ATC_RAT_RLL_P';

async function pidFigure(webdriver, session) {
  const { noOverlay, until } = webdriver;
  await openPage(webdriver, session, '/pid-tuning', '[data-test=pid-tuning-page]');
  await noOverlay(session);
  await session.clickOn('[data-test=pid-stage-rate]');
  await until('the rate stage simulated', () => session.value(() => Boolean(document.querySelector('[data-test=pid-sim] [data-test=pid-metrics]'))), READY_TIMEOUT_MS);
  const original = await session.value((name) => window.__e2eStores.store('parameters').params.find((r) => r.name === name)?.value ?? null, PID_GAIN);
  if (!(original > 0)) throw new Error(`pid_sim_frame_time: the vehicle has no usable ${PID_GAIN} (${original})`);

  const phases = { idle: [], busy: [] };
  const edits = [];
  try {
    for (let round = 0; round < PAGE_ROUNDS; round++) {
      phases.idle.push(await framePhase(webdriver, session));
      await session.value(startEditing, PID_GAIN, original);
      phases.busy.push(await framePhase(webdriver, session));
      edits.push(await session.value(() => window.__benchTuning.editing.stop()));
    }
  } finally {
    await session.value((name, value) => {
      window.__benchTuning.editing?.stop();
      window.__e2eStores.store('parameters').applyInlineEdit(name, String(value));
      return true;
    }, PID_GAIN, original);
  }
  const total = (key) => edits.reduce((n, e) => n + e[key], 0);
  if (total('draws') < total('count') / 4) {
    throw new Error(`pid_sim_frame_time: ${total('draws')} chart repaints for ${total('count')} edits; the page did not follow the gain`);
  }
  const frames = frameReport('pid_sim_frame_time', phases);
  if (frames.ours / frames.reference > AIMS.frame) {
    const count = edits.reduce((n, e) => n + e.count, 0);
    const reactMs = edits.flatMap((e) => e.reactMs);
    const rendering = (kind) => median(phases[kind].flatMap((run) => run.rendering)).toFixed(1);
    console.log(`bench: pid_sim_frame_time: where the time goes: ${count} edits, from each edit to the page's updates done ` +
      `(its curves rerun) ${median(reactMs).toFixed(1)} ms at the median; ${total('draws')} chart repaints (one per ${(total('count') / Math.max(1, total('draws'))).toFixed(1)} edits) of ` +
      `${(total('drawMs') / Math.max(1, total('draws'))).toFixed(1)} ms each; from a frame's callbacks to the first task after ` +
      `its rendering ${rendering('busy')} ms (idle ${rendering('idle')} ms), ${changesPerFrame(phases.busy)} DOM changes a frame ` +
      `(idle ${changesPerFrame(phases.idle)})`);
  }
}

// In the page: the gain staged at one of two values in turn at every animation frame, each edit timed
// to a microtask queued after the page's own update (queued as the edit lands); the chart's repaints
// meanwhile are counted.
function startEditing(name, original) {
  const parameters = window.__e2eStores.store('parameters');
  const values = [original * 1.25, original * 0.8].map((v) => String(Number(v.toPrecision(5))));
  const { chart } = window.__benchTuning;
  const run = { count: 0, reactMs: [], running: true, draws: chart.draws, ms: chart.ms };
  const tick = () => {
    if (!run.running) return;
    const t0 = performance.now();
    parameters.applyInlineEdit(name, values[run.count % 2]);
    run.count++;
    queueMicrotask(() => { run.reactMs.push(performance.now() - t0); });
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
  window.__benchTuning.editing = {
    stop() {
      run.running = false;
      return { count: run.count, reactMs: run.reactMs, draws: chart.draws - run.draws, drawMs: chart.ms - run.ms };
    },
  };
  return true;
}

// ---- radio_frame_time, radio_rc_messages ---------------------------------------------------------

async function radioFigures(webdriver, session, vehicle) {
  const { answerDialog, noOverlay, until, sleep } = webdriver;
  const { addRcTrace } = await import(join(REPO, 'tests/peers/vehicle/rc.mjs'));
  const rc = addRcTrace(vehicle, { hz: RC_HZ });
  const taken = () => session.value(() => Number(document.querySelector('[data-test=radio-page]')?.dataset.rcTaken ?? NaN));
  const calState = () => session.value(() => document.querySelector('[data-test=radio-page]')?.dataset.calState ?? null);
  const phases = { idle: [], busy: [] };
  const counts = { taken: 0, sent: 0 };
  try {
    await openPage(webdriver, session, '/radio', '[data-test=radio-page]');
    for (let round = 0; round < PAGE_ROUNDS; round++) {
      phases.idle.push(await framePhase(webdriver, session));

      await noOverlay(session);
      await session.clickOn('[data-test=radio-calibrate]');
      await answerDialog(session);
      await until('the recording', async () => (await calState()) === 'recording', READY_TIMEOUT_MS);
      // The vehicle's own RC stream (raised by the recording) is held off around the trace, so
      // that the two counts are read while nothing is on its way.
      const ownRate = await quietRc(webdriver, vehicle, rc);
      const before = { taken: await taken(), sent: rc.sent() };
      rc.play();
      phases.busy.push(await framePhase(webdriver, session));
      rc.stop();
      await sleep(TAIL_MS);
      counts.taken += (await taken()) - before.taken;
      counts.sent += rc.sent() - before.sent;
      vehicle.setRate('RC_CHANNELS', ownRate);

      await noOverlay(session);
      await session.clickOn('[data-test=radio-cal-cancel]');
      await answerDialog(session);
      await until('the calibration cancelled', async () => (await calState()) === 'idle', READY_TIMEOUT_MS);
    }
  } finally {
    rc.detach();
  }
  const frames = frameReport('radio_frame_time', phases);
  if (frames.ours / frames.reference > AIMS.frame) {
    const rendering = (kind) => median(phases[kind].flatMap((run) => run.rendering)).toFixed(1);
    const worst = (kind) => Math.max(...phases[kind].flatMap((run) => run.gaps)).toFixed(1);
    console.log(`bench: radio_frame_time: where the time goes: from a frame's callbacks to the first task after its ` +
      `rendering ${rendering('busy')} ms at the median (idle ${rendering('idle')} ms), the worst gap ${worst('busy')} ms ` +
      `(idle ${worst('idle')} ms), ${changesPerFrame(phases.busy)} DOM changes a frame (idle ${changesPerFrame(phases.idle)}), ` +
      `${(counts.sent / (PAGE_ROUNDS * PAGE_S)).toFixed(0)} RC_CHANNELS/s`);
  }
  report('radio_rc_messages', counts.taken, counts.sent, 'messages', 0);
  if (counts.taken < counts.sent * AIMS.messages) {
    console.log(`bench: radio_rc_messages: where they go: ${counts.sent - counts.taken} of ${counts.sent} RC_CHANNELS sent ` +
      'during the recordings were not taken into them');
  }
}

// Switches the vehicle's own RC_CHANNELS off until none has gone out for TAIL_MS (a late rate
// request of the page's may switch it on again); gives the rate it had.
async function quietRc({ until, sleep }, vehicle, rc) {
  const rate = vehicle.rateOf('RC_CHANNELS');
  await until('the RC stream quiet', async () => {
    vehicle.setRate('RC_CHANNELS', 0);
    const sent = rc.sent();
    await sleep(TAIL_MS);
    return rc.sent() === sent;
  }, READY_TIMEOUT_MS);
  return rate;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  tuningFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
