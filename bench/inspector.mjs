// The message inspector page in the real window while the test vehicle floods its UDP link with
// 10,000 frames a second over 168 message types: the rate the page shows for each type
// against the rate the sender sent it at (the worst type is reported), and the worst lateness of a
// 50 ms page timer with the page open meanwhile. A second flood with the page elsewhere says how
// much of that lateness is the rest of the program's.
//
//   BENCH_INSPECTOR_S   how long each flood lasts, in seconds (default 20)
//
// Standalone: node bench/inspector.mjs
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { connectUdp, installTimerProbe, stopTimerProbe } from './mavlink_pipeline.mjs';
import { envSeconds, report } from './report.mjs';
import { rateText } from '../web/views/messages/messageText.js';

const REPO = new URL('..', import.meta.url).pathname;
const OFFERED_HZ = 10_000;
// The busy types, sent by the vehicle's own telemetry builders, and the quiet ones that make up
// the rest of the flood, each at the same low rate.
const BUSY_TYPES = ['ATTITUDE', 'GLOBAL_POSITION_INT', 'VFR_HUD', 'RC_CHANNELS', 'SYS_STATUS', 'GPS_RAW_INT', 'SERVO_OUTPUT_RAW', 'BATTERY_STATUS'];
const BUSY_HZ = 1000;
const QUIET_TYPES = 160;
const QUIET_HZ = (OFFERED_HZ - BUSY_TYPES.length * BUSY_HZ) / QUIET_TYPES;
// Messages the program acts on (or answers) beyond showing them: not sent as filler.
const ACTED_ON = /^(HEARTBEAT|STATUSTEXT|HOME_POSITION|TIMESYNC|PING|SYSTEM_TIME|AUTOPILOT_VERSION|V2_EXTENSION|SERIAL_CONTROL|GPS_RTCM_DATA|GPS_INJECT_DATA|DATA_TRANSMISSION_HANDSHAKE|ENCAPSULATED_DATA)$|^(COMMAND_|PARAM_|MISSION_|FILE_|LOG_|MAG_CAL|COMPASSMOT|CAN_|CANFD_|OPEN_DRONE_ID|SET_|REQUEST_|CHANGE_|AUTH_|UAVCAN|MAVLINK_|REMOTE_LOG|DEVICE_OP|LED_|GIMBAL_|CAMERA_|VIDEO_|ADSB_|FENCE_|RALLY_|TERRAIN_|SECURE_|ONBOARD_)/;
// The page's first rate ticks still take in the start of the flood: its rates are read after them,
// until shortly before the end.
const WARM_UP_S = 4;
const TAIL_S = 1;
const FLOOD_S = envSeconds('BENCH_INSPECTOR_S', 20, WARM_UP_S + TAIL_S + 2);
const SAMPLE_MS = 200;
const TICK_MS = 2;
const TIMER_MS = 50;
const PROBE_SETTLE_MS = 2500;
const READY_TIMEOUT_MS = 45_000;
// Calls into the page wait behind the flood it is taking in.
const PAGE_CALL = { timeoutMs: 30_000 };

export async function inspectorFigures() {
  const { STORE_HELPERS, freeUdpPort, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { MAV_RESULT, openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { MESSAGES, encodeFrame, makeMessage } = await import(join(REPO, 'tests/peers/vehicle/mavlink.mjs'));
  const app = await launch();
  let link;
  try {
    const { session } = app;
    await session.setWindowRect({ width: 1280, height: 800 });
    const programPort = await freeUdpPort();
    link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: programPort }, maxLifetimeMs: FLOOD_S * 1000 + 180_000 });
    const vehicle = link.addVehicle({ systemId: 1 });
    // The flood is all the telemetry there is: no streams on request on top of it.
    vehicle.handle('REQUEST_DATA_STREAM', () => {});
    vehicle.answer(511, MAV_RESULT.UNSUPPORTED);
    addParamServer(vehicle, { set: 'ardupilot', count: 40 });
    await session.executeScript(STORE_HELPERS);
    await connectUdp(session, programPort, link.address.port, PAGE_CALL);
    await session.value(PAGE_CALL, () => window.__e2eStores.router.push('/messages'));
    await until('the inspector page with its list', () => session.value(PAGE_CALL, () => Boolean(document.querySelector('.ml-row[data-name=HEARTBEAT]'))), READY_TIMEOUT_MS);

    // Quiet types: the dialect's messages the program lists (some the two codecs disagree on are not).
    const candidates = Object.keys(MESSAGES).filter((name) => !ACTED_ON.test(name) && !BUSY_TYPES.includes(name)).sort();
    const frames = new Map();
    for (const name of candidates) {
      try {
        frames.set(name, encodeFrame(makeMessage(name, {}), { seq: 0, systemId: vehicle.systemId, componentId: vehicle.componentId }));
      } catch {
        // A message node-mavlink cannot build with zero fields is left out.
      }
    }
    for (const frame of frames.values()) vehicle.resend(frame);
    await sleep(PROBE_SETTLE_MS);
    const listed = await shownRates(session);
    const quiet = [...frames.keys()].filter((name) => name in listed).slice(0, QUIET_TYPES);
    if (quiet.length < QUIET_TYPES) throw new Error(`only ${quiet.length} message types to fill the flood with`);
    const plan = [
      ...BUSY_TYPES.map((name) => ({ name, hz: BUSY_HZ, frame: vehicle.telemetryFrame(name), sent: 0 })),
      ...quiet.map((name) => ({ name, hz: QUIET_HZ, frame: frames.get(name), sent: 0 })),
    ];

    const open = await floodPhase(session, vehicle, plan, { sample: true, sleep });
    // The same flood with the page elsewhere: what the rest of the program costs the page.
    await session.value(PAGE_CALL, () => window.__e2eStores.router.push('/utilities'));
    const away = await floodPhase(session, vehicle, plan, { sample: false, sleep });
    const { flood, samples, maxLateMs } = open;

    // Each type's shown rate, averaged over the readings, against the rate it was sent at.
    const seconds = flood.ms / 1000;
    const figures = plan.map(({ name }) => {
      const readings = samples.get(name);
      const sent = open.sentByName.get(name);
      const shown = readings.length ? readings.reduce((a, b) => a + b, 0) / readings.length : 0;
      return { name, shown, sent: sent / seconds, readings };
    });
    const worst = figures.reduce((a, b) => (Math.abs(b.shown / b.sent - 1) > Math.abs(a.shown / a.sent - 1) ? b : a));
    report(`inspector rate at ${OFFERED_HZ} frames/s, worst type (reference: sender's rate)`, worst.shown, worst.sent, 'Hz', 2);
    report('page timer lateness during the inspector flood (reference: the 100 ms aim)', maxLateMs, 100, 'ms', 1);
    const counted = plan.reduce((sum, { name }) => sum + (open.counts[name] ?? 0), 0);
    // The probe sent one frame of each quiet type before the flood.
    const sentAll = open.sent + quiet.length;
    const low = Math.min(...worst.readings);
    const high = Math.max(...worst.readings);
    console.log(`bench: inspector flood: ${plan.length} types (${BUSY_TYPES.length} at ${BUSY_HZ} Hz, ${quiet.length} at ${QUIET_HZ} Hz), ` +
      `${open.sent} frames in ${seconds.toFixed(1)} s (${(open.sent / seconds).toFixed(0)} frames/s, slowest whole second ${flood.slowestSecond}); ` +
      `after it the page's counts of these types added up to ${counted} of the ${sentAll} sent with the probe; worst type ${worst.name}: shown ${worst.shown.toFixed(2)} Hz on average ` +
      `over ${worst.readings.length} readings (${low}-${high}), sent at ${worst.sent.toFixed(2)} Hz; ` +
      `the page drew ${open.framesPerSecond.toFixed(0)} frames/s; with the page elsewhere during the same flood ` +
      `the timer was at worst ${away.maxLateMs.toFixed(0)} ms late and the window drew ${away.framesPerSecond.toFixed(0)} frames/s`);
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await link?.close();
    await app.close();
  }
}

// One flood with the timer probe and a frame counter in the page; with sample, the rates the page
// shows are read every SAMPLE_MS after the warm-up.
async function floodPhase(session, vehicle, plan, { sample, sleep }) {
  for (const entry of plan) entry.sent = 0;
  await session.value(PAGE_CALL, installTimerProbe, TIMER_MS);
  await session.value(PAGE_CALL, installFrameCounter);
  const samples = new Map(plan.map(({ name }) => [name, []]));
  let sampling = sample;
  const sampler = (async () => {
    await sleep(WARM_UP_S * 1000);
    while (sampling) {
      const rates = await shownRates(session);
      for (const [name, list] of samples) if (rates[name] !== undefined) list.push(rates[name]);
      await sleep(SAMPLE_MS);
    }
  })();
  const flood = await floodTypes(vehicle, plan, sleep, () => {
    sampling = false;
  });
  await sampler;
  const maxLateMs = await session.value(PAGE_CALL, stopTimerProbe);
  const frames = await session.value(PAGE_CALL, stopFrameCounter);
  const counts = sample ? await shownCounts(session) : {};
  const sentByName = new Map(plan.map(({ name, sent }) => [name, sent]));
  const sent = plan.reduce((sum, entry) => sum + entry.sent, 0);
  return { flood, samples, maxLateMs, framesPerSecond: frames.count / (frames.ms / 1000), counts, sent, sentByName };
}

// Run in the page: counts animation frames until stopped.
function installFrameCounter() {
  const counter = { count: 0, t0: performance.now(), running: true };
  const loop = () => {
    if (!counter.running) return;
    counter.count++;
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  window.__benchFrameCounter = counter;
  return true;
}

function stopFrameCounter() {
  const counter = window.__benchFrameCounter;
  counter.running = false;
  return { count: counter.count, ms: performance.now() - counter.t0 };
}

// Sends every type of the plan at its rate, in batches per timer tick: as many of each as are due by
// the clock, so that a late tick is made up in the next. beforeEnd runs TAIL_S before the end.
async function floodTypes(vehicle, plan, sleep, beforeEnd) {
  const perSecond = [];
  let frames = 0;
  let ended = false;
  const t0 = performance.now();
  for (let now = t0; now - t0 < FLOOD_S * 1000; now = performance.now()) {
    const elapsed = (now - t0) / 1000;
    for (const entry of plan) {
      const due = Math.floor(elapsed * entry.hz);
      for (; entry.sent < due; entry.sent++, frames++) vehicle.resend(entry.frame);
    }
    perSecond[Math.floor(elapsed)] = frames;
    if (!ended && elapsed >= FLOOD_S - TAIL_S) {
      ended = true;
      beforeEnd();
    }
    await sleep(TICK_MS);
  }
  const ms = performance.now() - t0;
  const whole = perSecond.slice(0, Math.floor(ms / 1000)).map((total, i) => total - (i ? perSecond[i - 1] : 0));
  return { frames, ms, slowestSecond: whole.length ? Math.min(...whole) : frames };
}

// The rates the page's list is drawn from (rows out of view are not drawn), by message name, as
// the list shows them.
async function shownRates(session) {
  const rates = await session.value(PAGE_CALL, () => window.__e2eStores.store('messages').statsList.map((row) => [row.name, row.rate]));
  return Object.fromEntries(rates.map(([name, rate]) => [name, Number(rateText(rate))]));
}

function shownCounts(session) {
  return session.value(PAGE_CALL, () => Object.fromEntries(window.__e2eStores.store('messages').statsList.map((row) => [row.name, row.count])));
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  inspectorFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
