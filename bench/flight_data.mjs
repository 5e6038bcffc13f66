// The flight data page (route "/", its 2-D map) in the real window, with the test vehicle (ArduPilot
// copter, disarmed, its parameters and mission server in) on UDP and map tiles from the HTTPS tile
// stand-in. While the page figures run the vehicle's attitude and heading swing, as in flight, so
// that the head-up display has something to draw; the flood is floodTelemetry's 10,000 frames/s,
// run back to back for as long as a phase lasts.
//
// - HUD frame time: the median time between animation frames (an rAF probe in the page) with the
//   flood on, against the same page idle (normal streams, no flood); idle and flood phases take
//   turns. HUD draws are counted by wrapping the 2-D context's setTransform, which every draw of the
//   canvas.attitude-indicator starts with; a microtask queued there runs once the draw's callback
//   is done, which times it. Where the time goes: two bridge listeners of the link's data, one
//   before the page's and one after it, time the page's handling of each delivery, and a microtask
//   queued after it the updates that handling set off.
// - Key press to handler: keyboard control enabled by clicks; 100 presses of W through WebDriver
//   actions; the time from each keydown's event.timeStamp to a capture-phase listener the bench put
//   on window before the page's own (the same task as the page's handler), median and worst, flood
//   against idle. A bubbling listener checks that the page's handler took each key.
// - RC override rate: overrides per second the vehicle received (by receive time), for a run with
//   the flood on: from the keyboard, then from the receiver panel forwarding a CRSF receiver on a
//   pty that the program lists through umockdev (header, port, Connect, Send Override, confirmed),
//   against 20 Hz. Where the time goes: the gaps between overrides, a 50 ms page timer's lateness,
//   the receiver's data pausing on its way into the page, and a shorter run without the flood.
// - Memory soak: a fresh program on the page, the vehicle scripted (armed, at 50 m) round a 1 km
//   circle at 40 m/s with GLOBAL_POSITION_INT at 20 Hz (2 m apart, so the trail reaches its 5,000
//   points in about five minutes and then trims); PSS of the program and its WebKit processes over
//   the soak's last half-minute against the minute round minute 1, and the trail's length from the
//   map's info strip. Where the memory goes: PSS by process, before and after the trail is full.
//
// A figure that misses its aim says where the time or the memory goes on the line after it.
//
//   BENCH_FLIGHT_HUD_S    one phase of the HUD figure in seconds (default 5; three of each kind)
//   BENCH_FLIGHT_RC_S     each override-rate run in seconds (default 60)
//   BENCH_FLIGHT_SOAK_S   the soak's length in seconds (default 600)
//
// Standalone: node bench/flight_data.mjs [page|soak]   (both by default)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { connectUdp, floodTelemetry, installTimerProbe, received, stopTimerProbe } from './mavlink_pipeline.mjs';
import { envSeconds, median, report } from './report.mjs';
import { processTree, pssOf } from './startup.mjs';
import { destinationPoint } from '../web/services/missionModel.js';

const REPO = new URL('..', import.meta.url).pathname;
const WINDOW = { width: 1280, height: 800 };
const HUD_PHASE_S = envSeconds('BENCH_FLIGHT_HUD_S', 5, 0);
const HUD_ROUNDS = 3;
const RC_S = envSeconds('BENCH_FLIGHT_RC_S', 60, 0);
const SOAK_S = envSeconds('BENCH_FLIGHT_SOAK_S', 600, 0);
const PEER_LIFETIME_MS = (SOAK_S + 20 * 60) * 1000;
const READY_TIMEOUT_MS = 45_000;
// A page taking in the flood answers scripts late.
const PAGE_CALL = { timeoutMs: 60_000 };
// The flood's first moments (the socket filling, the page catching up) are not measured.
const FLOOD_RAMP_MS = 1000;
const KEY_PRESSES = 100;
const KEY_DOWN_MS = 40;
const KEY_GAP_MS = 60;
const ACTIONS_TIMEOUT_MS = 180_000;
const OVERRIDE_HZ = 20;
const SEND_MS = 1000 / OVERRIDE_HZ;
const LONG_GAP_MS = 1.5 * SEND_MS;
// The receiver panel forwards only frames younger than this.
const FRAME_FRESH_MS = 200;
const IDLE_RATE_S = 15;
const SOAK_RADIUS_M = 1000;
const SOAK_SPEED_MS = 40;
const SOAK_POSITION_HZ = 20;
const SOAK_SAMPLE_MS = 5000;
const TRAIL_FULL = 5000;
const AIMS = { hud: 1.2, keyMs: 100, rate: 0.05, memory: 1.1 };

export async function flightDataFigures(which = 'all') {
  if (which !== 'soak') await pageFigures();
  if (which !== 'page') await soakFigure();
}

async function pageFigures() {
  const { startReceiver } = await import(join(REPO, 'tests/peers/rc/receiver.mjs'));
  const rx = await startReceiver({ protocol: 'crsf', maxLifetimeMs: PEER_LIFETIME_MS });
  try {
    const serialPorts = [{ path: rx.path, vendor: '0483', product: '5740', manufacturer: 'Bench Receiver' }];
    await withFlightPage({ serialPorts }, async (page) => {
      const stopSwing = swingAttitude(page.vehicle);
      try {
        await hudFigure(page);
        await keyFigure(page);
        const keyboard = await keyboardRate(page);
        const panel = await panelRate(page, rx);
        for (const [name, run] of [['panel', panel], ['keyboard', keyboard]]) reportRate(name, run);
      } finally {
        stopSwing();
      }
    });
  } finally {
    await rx.close();
  }
}

// ---- HUD frame time ----------------------------------------------------------------------------

async function hudFigure({ session, vehicle, sleep }) {
  const phases = { idle: [], flood: [] };
  const phase = async (kind) => {
    const rx0 = await received(session);
    const t0 = performance.now();
    await session.value(PAGE_CALL, () => window.__benchFlight.frames.start());
    await sleep(HUD_PHASE_S * 1000);
    const run = await session.value(PAGE_CALL, () => window.__benchFlight.frames.stop());
    run.rxPerS = ((await received(session)) - rx0) / ((performance.now() - t0) / 1000);
    phases[kind].push(run);
  };
  for (let round = 0; round < HUD_ROUNDS; round++) {
    await phase('idle');
    await flooding(vehicle, sleep, () => phase('flood'));
  }
  const pooled = (kind, key) => phases[kind].flatMap((run) => run[key]);
  const sum = (kind, key) => phases[kind].reduce((total, run) => total + run[key], 0);
  for (const kind of Object.keys(phases)) {
    if (pooled(kind, 'gaps').length < HUD_ROUNDS * 10) throw new Error(`HUD figure, ${kind}: only ${pooled(kind, 'gaps').length} frames were drawn`);
  }
  const ours = median(pooled('flood', 'gaps'));
  const reference = median(pooled('idle', 'gaps'));
  report('flight data HUD frame time, 10,000 frames/s (reference: idle)', ours, reference, 'ms', 1);
  const seconds = (kind) => sum(kind, 'ms') / 1000;
  const perS = (kind, key) => sum(kind, key) / seconds(kind);
  const line = (kind) => `${sum(kind, 'hudDraws')} HUD draws in ${seconds(kind).toFixed(1)} s (${perS(kind, 'hudDraws').toFixed(1)}/s, ` +
    `${(sum(kind, 'hudMs') / Math.max(1, sum(kind, 'hudDraws'))).toFixed(2)} ms each) over ${pooled(kind, 'gaps').length} frames, ` +
    `${median(phases[kind].map((run) => run.rxPerS)).toFixed(0)} frames/s into the MAVLink service`;
  console.log(`bench: flight data HUD: flood ${line('flood')}; idle ${line('idle')}`);
  if (ours / reference > AIMS.hud) {
    const percent = (kind, key) => (100 * sum(kind, key)) / sum(kind, 'ms');
    const share = (kind, key) => `${percent(kind, key).toFixed(0)} %`;
    const rest = (kind) => `${(100 - ['intakeMs', 'updateMs', 'hudMs'].reduce((total, key) => total + percent(kind, key), 0)).toFixed(0)} %`;
    const busy = (kind) => median(pooled(kind, 'busy')).toFixed(1);
    const worst = (kind) => Math.max(...pooled(kind, 'gaps')).toFixed(1);
    console.log(`bench: flight data HUD: where the time goes: the page's handling of link data took ${share('flood', 'intakeMs')} of the ` +
      `time (idle ${share('idle', 'intakeMs')}) in ${perS('flood', 'intakeEvents').toFixed(0)} deliveries/s of ` +
      `${(perS('flood', 'intakeBytes') / 1024).toFixed(0)} KiB/s (idle ${perS('idle', 'intakeEvents').toFixed(0)} of ` +
      `${(perS('idle', 'intakeBytes') / 1024).toFixed(1)} KiB/s), the updates it set off ${share('flood', 'updateMs')} ` +
      `(idle ${share('idle', 'updateMs')}), the HUD's draws ${share('flood', 'hudMs')} (idle ${share('idle', 'hudMs')}), the rest ` +
      `${rest('flood')} (idle ${rest('idle')}: the bridge's delivery, style, layout, paint and idle time, not told apart here); ` +
      `from a frame's callbacks to the first task after its rendering ${busy('flood')} ms at the median (idle ${busy('idle')} ms); ` +
      `the worst gap between frames ${worst('flood')} ms (idle ${worst('idle')} ms)`);
  }
}

// ---- key press to handler ----------------------------------------------------------------------

async function keyFigure({ session, vehicle, sleep, until, press }) {
  await press('[data-test=keyboard-rc-header]');
  await press('[data-test=keyboard-rc-toggle]');
  await until('keyboard control live', () => session.value(() => window.__e2ePage.text('[data-test=keyboard-rc-live]') !== null), READY_TIMEOUT_MS);
  const runs = { idle: await pressKeys(session) };
  runs.flood = await flooding(vehicle, sleep, () => pressKeys(session));
  const worst = (kind) => Math.max(...runs[kind].lags);
  report('flight data key press to handler, flood (reference: idle)', median(runs.flood.lags), median(runs.idle.lags), 'ms', 2);
  report('flight data key press to handler, worst, flood (reference: idle)', worst('flood'), worst('idle'), 'ms', 2);
  console.log(`bench: flight data keys: ${KEY_PRESSES} presses each; the page's handler took ${runs.flood.handled} in the flood ` +
    `(idle ${runs.idle.handled}); the aim is ${AIMS.keyMs} ms`);
  if (worst('flood') > AIMS.keyMs) {
    const during = (kind) => {
      const { frames } = runs[kind];
      return `the page's handling of link data took ${((100 * frames.intakeMs) / frames.ms).toFixed(0)} % of the time, ` +
        `the worst gap between frames was ${Math.max(...frames.gaps).toFixed(1)} ms and the longest stretch from a frame's ` +
        `callbacks to the first task after its rendering ${Math.max(...frames.busy).toFixed(1)} ms`;
    };
    console.log(`bench: flight data keys: where the time goes: a key waits for the task running when it comes; during the ` +
      `flood's presses ${during('flood')} (idle: ${during('idle')})`);
  }
}

// KEY_PRESSES of W in one WebDriver action sequence, with the page's frames watched meanwhile.
async function pressKeys(session) {
  await session.value(PAGE_CALL, () => {
    window.__benchFlight.keys.reset();
    window.__benchFlight.frames.start();
  });
  const actions = [];
  for (let i = 0; i < KEY_PRESSES; i++) {
    actions.push({ type: 'keyDown', value: 'w' }, { type: 'pause', duration: KEY_DOWN_MS }, { type: 'keyUp', value: 'w' },
      { type: 'pause', duration: KEY_GAP_MS });
  }
  try {
    await session.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] }, ACTIONS_TIMEOUT_MS);
  } finally {
    await session.call('DELETE', '/actions');
  }
  const frames = await session.value(PAGE_CALL, () => window.__benchFlight.frames.stop());
  const keys = await session.value(PAGE_CALL, () => window.__benchFlight.keys.read());
  if (keys.error) throw new Error(`key presses: ${keys.error}`);
  if (keys.lags.length !== KEY_PRESSES) throw new Error(`key presses: the page saw ${keys.lags.length} of ${KEY_PRESSES} W presses`);
  if (keys.handled !== KEY_PRESSES) throw new Error(`key presses: the page's handler took ${keys.handled} of ${KEY_PRESSES} W presses`);
  return { ...keys, frames };
}

// ---- RC override rate --------------------------------------------------------------------------

// Keyboard control is live from the key figure: a run, then Disable, whose release must arrive.
async function keyboardRate({ session, vehicle, flight, sleep, until, press }) {
  const run = await rateRuns({ session, vehicle, flight, sleep });
  const releases = flight.releases().length;
  await press('[data-test=keyboard-rc-toggle]');
  await until('the keyboard\'s release', () => flight.releases().length > releases, 5000);
  return run;
}

async function panelRate({ session, vehicle, flight, sleep, until, press, answerDialog }, rx) {
  await press('[data-test=rc-input-header]');
  await session.clickOn(`[data-test=rc-input-port] option[value="${rx.path}"]`);
  const chosen = await session.value(() => document.querySelector('[data-test=rc-input-port]').value);
  if (chosen !== rx.path) throw new Error(`the receiver panel chose ${JSON.stringify(chosen)}, not the receiver's ${rx.path}`);
  await press('[data-test=rc-input-connect]');
  await until('receiver frames in the panel', () => session.value(() =>
    Number.parseInt(window.__e2ePage.text('[data-test=rc-input-fps]') ?? '0', 10) > 0), READY_TIMEOUT_MS);
  const before = flight.overrides().length;
  await press('[data-test=rc-input-override]');
  await answerDialog(session);
  await until('the panel\'s overrides at the vehicle', () => flight.overrides().length > before, 5000);
  const run = await rateRuns({ session, vehicle, flight, sleep });
  const releases = flight.releases().length;
  await press('[data-test=rc-input-override]');
  await until('the panel\'s release', () => flight.releases().length > releases, 5000);
  await press('[data-test=rc-input-connect]');
  return run;
}

// A run with the flood on; when it misses the aim, a shorter one without the flood, to tell the
// flood's share from the send timer's own.
async function rateRuns({ session, vehicle, flight, sleep }) {
  const run = await flooding(vehicle, sleep, () => overrideRun(session, flight, sleep, RC_S));
  if (Math.abs(run.hz / OVERRIDE_HZ - 1) > AIMS.rate) run.idle = await overrideRun(session, flight, sleep, Math.min(RC_S, IDLE_RATE_S));
  return run;
}

// Seconds of overrides as the vehicle received them, the page timer's worst lateness meanwhile and
// the pauses in the receiver's data (null when none came).
async function overrideRun(session, flight, sleep, seconds) {
  await session.value(PAGE_CALL, installTimerProbe, SEND_MS);
  await session.value(PAGE_CALL, () => window.__benchFlight.serial.splice(0));
  const from = Date.now();
  await sleep(seconds * 1000);
  const to = Date.now();
  const lateMs = await session.value(PAGE_CALL, stopTimerProbe);
  const serial = await session.value(PAGE_CALL, () => window.__benchFlight.serial.splice(0));
  const staleReceiver = serial.length ? serial.slice(1).filter((t, i) => t - serial[i] > FRAME_FRESH_MS).length : null;
  const times = flight.overrides().filter((o) => o.time > from && o.time <= to && o.channels.some((c) => c !== 0)).map((o) => o.time);
  const gaps = times.slice(1).map((t, i) => t - times[i]);
  return { hz: (times.length * 1000) / (to - from), count: times.length, seconds, gaps, lateMs, staleReceiver };
}

function reportRate(name, run) {
  report(`RC override rate, ${name} (reference: ${OVERRIDE_HZ} Hz)`, run.hz, OVERRIDE_HZ, 'Hz', 2);
  console.log(`bench: RC override rate, ${name}: ${rateDetail(run)}, with the flood on`);
  if (run.idle) {
    console.log(`bench: RC override rate, ${name}: where the time goes: the overrides go out on a ${SEND_MS} ms timer in the ` +
      `page; ${rateLoss(run)}. Without the flood: ${rateDetail(run.idle)}; ${rateLoss(run.idle)}`);
  }
}

const rateDetail = (run) => `${run.count} overrides in ${run.seconds} s (${run.hz.toFixed(2)} Hz); between them ` +
  `${median(run.gaps).toFixed(1)} ms at the median, ${Math.max(...run.gaps).toFixed(1)} ms at worst, ` +
  `${run.gaps.filter((gap) => gap > LONG_GAP_MS).length} gaps over ${LONG_GAP_MS} ms; a ${SEND_MS} ms page timer ran up to ` +
  `${run.lateMs.toFixed(1)} ms late` +
  (run.staleReceiver === null ? '' : `; the receiver's data paused over ${FRAME_FRESH_MS} ms ${run.staleReceiver} times on its ` +
    'way into the page (while its frames are that old the panel forwards nothing)');

// The rate lost, split between the typical gap (the median, against the timer's) and the longer ones.
function rateLoss(run) {
  const typical = median(run.gaps);
  return `of the ${(OVERRIDE_HZ - run.hz).toFixed(2)} Hz short, ${(OVERRIDE_HZ - 1000 / typical).toFixed(2)} Hz comes from the ` +
    `typical gap (the median, ${typical.toFixed(1)} ms against ${SEND_MS} ms) and ${(1000 / typical - run.hz).toFixed(2)} Hz from ` +
    'the gaps longer than that';
}

// ---- memory soak -------------------------------------------------------------------------------

async function soakFigure() {
  await withFlightPage({}, async ({ app, session, vehicle, tiles, sleep }) => {
    const stopFlying = flyCircle(vehicle);
    const samples = [];
    const t0 = performance.now();
    try {
      for (let elapsed = 0; elapsed < SOAK_S * 1000; elapsed = performance.now() - t0) {
        samples.push({ s: elapsed / 1000, ...memory(app.pid), tiles: tiles.total(), ...(await pageSample(session)) });
        await sleep(SOAK_SAMPLE_MS);
      }
    } finally {
      stopFlying();
    }
    const near = (m) => samples.filter((x) => Math.abs(x.s - m * 60) <= 30);
    const at = (m) => samples.reduce((best, x) => (Math.abs(x.s - m * 60) < Math.abs(best.s - m * 60) ? x : best));
    const mean = (list) => list.reduce((sum, x) => sum + x.mib, 0) / Math.max(1, list.length);
    const minutes = SOAK_S / 60;
    // The soak's last half-minute against the half-minutes either side of minute 1.
    const [first, last] = [mean(near(1)), mean(samples.filter((x) => x.s >= SOAK_S - 30))];
    const end = { ...samples.at(-1), ...(await pageSample(session)) };
    report(`flight data memory, ${Number(minutes.toFixed(1))}-minute soak (reference: minute 1)`, last, first, 'MiB', 1);
    const full = samples.find((x) => x.trail >= TRAIL_FULL);
    console.log(`bench: flight data memory soak: the trail reached ${end.trail} pts (${at(1).trail} at minute 1` +
      `${full ? `, ${TRAIL_FULL.toLocaleString('en')} at ${(full.s / 60).toFixed(1)} min` : ''}); PSS min ` +
      `${Math.min(...samples.map((x) => x.mib)).toFixed(0)} MiB, max ${Math.max(...samples.map((x) => x.mib)).toFixed(0)} MiB ` +
      `over ${processTree(app.pid).length} processes, ${samples.length} samples`);
    if (last / first > AIMS.memory) {
      // Growth while the trail still grows goes with it; growth once it is full and trims does not.
      const one = at(1);
      const stretch = (from, to) => {
        const perMinute = (a = 0, b = 0) => ((b - a) / Math.max(1e-9, (to.s - from.s) / 60)).toFixed(1);
        const byProcess = Object.keys(to.processes).map((name) => `${name} ${perMinute(from.processes[name], to.processes[name])}`);
        return `from ${(from.s / 60).toFixed(1)} min (${from.trail} pts) to ${(to.s / 60).toFixed(1)} min (${to.trail} pts) PSS grew ` +
          `${perMinute(from.mib, to.mib)} MiB a minute (${byProcess.join(', ')}), the page's elements went ${from.nodes} → ${to.nodes}, ` +
          `the map's tile images ${from.images} → ${to.images} and the tile server answered ${perMinute(from.tiles, to.tiles)} tiles a minute`;
      };
      const stretches = full && full !== end ? [stretch(one, full), `once the trail was full ${stretch(full, end)}`] : [stretch(one, end)];
      console.log(`bench: flight data memory soak: where the memory goes: ${stretches.join('; ')}`);
    }
  });
}

// PSS in MiB of the program and its WebKit processes, in all and by process name.
function memory(pid) {
  const processes = {};
  for (const { pid: each } of processTree(pid)) {
    const name = processName(each);
    processes[name] = (processes[name] ?? 0) + pssOf(each) / 1024;
  }
  return { mib: Object.values(processes).reduce((sum, mib) => sum + mib, 0), processes };
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return 'gone';
  }
}

// What the page holds: the trail's "N pts" from the map's info strip, its elements and tile images.
async function pageSample(session) {
  const page = await session.value(PAGE_CALL, () => ({
    info: window.__e2ePage.text('[data-test=map-info]') ?? '',
    nodes: document.getElementsByTagName('*').length,
    images: document.querySelectorAll('.leaflet-tile-pane img').length,
  }));
  const m = /([\d,]+)\s*pts/.exec(page.info);
  return { trail: m ? Number(m[1].replaceAll(',', '')) : 0, nodes: page.nodes, images: page.images };
}

// The vehicle armed at 50 m, round a circle that starts at its east end, at SOAK_SPEED_MS; each step
// is sent at once.
function flyCircle(vehicle) {
  const start = { lat: vehicle.state.lat, lng: vehicle.state.lon };
  const centre = destinationPoint(start.lat, start.lng, 270, SOAK_RADIUS_M);
  const degreesPerStep = (SOAK_SPEED_MS / SOAK_POSITION_HZ / SOAK_RADIUS_M) * (180 / Math.PI);
  let bearing = 90;
  vehicle.setState({ armed: true, relAlt: 50, altMsl: vehicle.state.home.altMsl + 50, groundspeed: SOAK_SPEED_MS });
  const timer = setInterval(() => {
    bearing = (bearing + degreesPerStep) % 360;
    const at = destinationPoint(centre.lat, centre.lng, bearing, SOAK_RADIUS_M);
    const heading = (bearing + 90) % 360;
    vehicle.setState({ lat: at.lat, lon: at.lng, heading, yaw: heading });
    vehicle.sendTelemetry('GLOBAL_POSITION_INT');
  }, 1000 / SOAK_POSITION_HZ);
  return () => clearInterval(timer);
}

// ---- helpers -----------------------------------------------------------------------------------

// The program on the flight data page with the vehicle connected and its parameters in, the page's
// probes installed. body({ app, session, vehicle, flight, tiles, sleep, until, answerDialog, press }):
// press(css) scrolls to a control and clicks it, as a person does in the page's scrolling column.
async function withFlightPage({ serialPorts }, body) {
  const {
    STORE_HELPERS, answerDialog, freeUdpPort, launch, lostWindowReport, scrollTo, until, sleep,
  } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addMissionServer } = await import(join(REPO, 'tests/peers/vehicle/missions.mjs'));
  const { addFlight } = await import(join(REPO, 'tests/peers/vehicle/flight.mjs'));
  const { makeTestCa } = await import(join(REPO, 'tests/peers/tls/ca.mjs'));
  const { startTileServer } = await import(join(REPO, 'tests/peers/maps/tiles.mjs'));
  const ca = makeTestCa();
  const tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS });
  let app;
  let link;
  try {
    const hosts = { tianditu: tiles.origin, google: tiles.origin, osm: tiles.origin, esri: tiles.origin };
    app = await launch({
      serialPorts,
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      // The globe's software GL would make frame times meaningless.
      storage: { 'telemetry-map-mode': '2d', 'map-services': JSON.stringify({ hosts }), 'telemetry-map-provider': 'osm' },
    });
    const { session } = app;
    await session.setWindowRect(WINDOW);
    const programPort = await freeUdpPort();
    link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: programPort }, maxLifetimeMs: PEER_LIFETIME_MS });
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    addParamServer(vehicle, { set: 'ardupilot', count: 40 });
    addMissionServer(vehicle);
    const flight = addFlight(vehicle);
    await session.executeScript(STORE_HELPERS);
    await session.value(installProbes);
    await connectUdp(session, programPort, link.address.port, PAGE_CALL);
    await session.value(async () => { await window.__benchFlight.closeIntake(); });
    await until('the parameters', () => session.value(() => window.__e2eStores.store('parameters').isComplete), READY_TIMEOUT_MS);
    await session.value(async () => { await window.__e2eStores.router.push('/'); });
    await until('the flight data page with its HUD drawn', () => session.value(() => {
      const hud = document.querySelector('canvas.attitude-indicator');
      return !!hud && hud.getClientRects().length > 0 && window.__benchFlight.hud.draws > 0 &&
        !!document.querySelector('[data-test=map-info]');
    }), READY_TIMEOUT_MS);
    const press = async (css) => {
      await scrollTo(session, css);
      return session.clickOn(css);
    };
    await body({ app, session, vehicle, flight, tiles, sleep, until, answerDialog, press });
  } catch (err) {
    // Whether the program still runs, and the stacks of a core it left, before it is closed.
    if (app) {
      const { stem } = await app.saveArtifacts('bench-flight-data');
      err.message += `\n--- screenshot and logs: ${stem}.* ---\n${lostWindowReport(app)}`;
    }
    throw err;
  } finally {
    await link?.close();
    await app?.close();
    await tiles.stop();
    ca.remove();
  }
}

// body() with the vehicle flooding the link; the flood starts FLOOD_RAMP_MS before it.
async function flooding(vehicle, sleep, body) {
  let on = true;
  const flood = (async () => {
    while (on) await floodTelemetry(vehicle, sleep);
  })();
  try {
    await sleep(FLOOD_RAMP_MS);
    return await body();
  } finally {
    on = false;
    await flood;
  }
}

// Roll, pitch and heading swinging, so that every frame the vehicle sends carries a change.
function swingAttitude(vehicle) {
  const t0 = Date.now();
  const timer = setInterval(() => {
    const s = (Date.now() - t0) / 1000;
    const yaw = (90 + 20 * s) % 360;
    vehicle.setState({ roll: 25 * Math.sin(1.3 * s), pitch: 10 * Math.sin(0.7 * s), yaw, heading: yaw });
  }, 20);
  return () => clearInterval(timer);
}

// Run in the page before the link and keyboard control start, so that these listeners run ahead of the
// page's own: HUD draws, link data taken in, an animation-frame clock and the key probe.
async function installProbes() {
  if (window.__benchFlight) return true;
  const hud = { draws: 0, ms: 0 };
  // The bridge hands each event to its listeners in the order they registered; this one is first and
  // closeIntake()'s comes after the page's, so the time between them is the page's own handling.
  // A microtask queued after the page's handler runs once the updates it set off (the page's
  // watchers and components, flushed in microtasks after the delivery) are done.
  const intake = { events: 0, bytes: 0, ms: 0, at: null, updateMs: 0, handledAt: null };
  await window.__PELLAN__.listen('net:data', (payload) => {
    intake.at = performance.now();
    intake.events++;
    intake.bytes += payload?.data?.length ?? 0;
  });
  // When the receiver's data reaches the page (emptied by each override run, so it stays small).
  const serial = [];
  await window.__PELLAN__.listen('serial:data', () => { serial.push(performance.now()); });
  const closeIntake = () => window.__PELLAN__.listen('net:data', () => {
    const now = performance.now();
    if (intake.at !== null) intake.ms += now - intake.at;
    intake.at = null;
    if (intake.handledAt === null) {
      queueMicrotask(() => {
        intake.updateMs += performance.now() - intake.handledAt;
        intake.handledAt = null;
      });
    }
    intake.handledAt = now;
  });
  const setTransform = CanvasRenderingContext2D.prototype.setTransform;
  CanvasRenderingContext2D.prototype.setTransform = function (...args) {
    if (args.length === 6 && this.canvas?.classList?.contains('attitude-indicator')) {
      const t0 = performance.now();
      hud.draws++;
      queueMicrotask(() => { hud.ms += performance.now() - t0; });
    }
    return setTransform.apply(this, args);
  };

  let clock = null;
  const frames = {
    start() {
      const c = clock = { gaps: [], busy: [], running: true, draws: hud.draws, ms: hud.ms, intake: { ...intake }, t0: performance.now() };
      // A message posted from a frame's callback arrives once that frame's rendering is done.
      const channel = new MessageChannel();
      channel.port1.onmessage = (e) => { if (c.running) c.busy.push(performance.now() - e.data); };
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
      const c = clock;
      c.running = false;
      return {
        gaps: c.gaps, busy: c.busy, hudDraws: hud.draws - c.draws, hudMs: hud.ms - c.ms, ms: performance.now() - c.t0,
        intakeEvents: intake.events - c.intake.events, intakeBytes: intake.bytes - c.intake.bytes, intakeMs: intake.ms - c.intake.ms,
        updateMs: intake.updateMs - c.intake.updateMs,
      };
    },
  };

  const keys = { lags: [], handled: 0, error: null };
  // timeStamp is on the page's clock (performance.now()); an older engine gave epoch milliseconds.
  addEventListener('keydown', (e) => {
    if (e.code !== 'KeyW' || e.repeat) return;
    const lag = (e.timeStamp > 1e12 ? Date.now() : performance.now()) - e.timeStamp;
    if (!(e.timeStamp > 0) || lag < 0 || lag > 60_000) keys.error ??= `a keydown's timeStamp ${e.timeStamp} is not on the page's clock`;
    keys.lags.push(lag);
  }, true);
  // The page's handler takes a key by preventing its default, in the capture phase before this.
  addEventListener('keydown', (e) => { if (e.code === 'KeyW' && !e.repeat && e.defaultPrevented) keys.handled++; });

  window.__benchFlight = {
    hud,
    intake,
    closeIntake,
    serial,
    frames,
    keys: {
      reset() { Object.assign(keys, { lags: [], handled: 0, error: null }); },
      read: () => ({ lags: [...keys.lags], handled: keys.handled, error: keys.error }),
    },
  };
  return true;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const which = process.argv[2] ?? 'all';
  if (!['all', 'page', 'soak'].includes(which)) throw new Error(`node bench/flight_data.mjs [page|soak], not ${which}`);
  flightDataFigures(which).catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
