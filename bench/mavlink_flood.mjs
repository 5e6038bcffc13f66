// MAVLink at scale in the real window: the test vehicle as ten vehicles (system ids 1-10) on one UDP
// link into the program, 50,000 telemetry frames a second in all. Frames the MAVLink service counted
// against frames sent, the worst lateness of a 50 ms page timer meanwhile, and the peak memory of the
// program's processes during the flood against before it.
//
//   BENCH_FLOOD_S   how long the flood lasts, in seconds (default 60)
//
// Standalone: node bench/mavlink_flood.mjs
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { connectUdp, installTimerProbe, stopTimerProbe, udpReceiveBufferDrops } from './mavlink_pipeline.mjs';
import { envSeconds, report } from './report.mjs';
import { processTree, pssOf } from './startup.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const VEHICLES = 10;
const OFFERED_HZ = 50_000;
const FLOOD_S = envSeconds('BENCH_FLOOD_S', 60, 0);
const TICK_MS = 2;
// Frames built again from the moving state each tick: the rest are sent again with a fresh
// sequence number, as building every frame would cost the sender more than a core at this rate.
const REBUILDS_PER_TICK = 2;
const NAMES = ['ATTITUDE', 'GLOBAL_POSITION_INT', 'VFR_HUD', 'ATTITUDE', 'RC_CHANNELS', 'SYS_STATUS', 'GPS_RAW_INT', 'ATTITUDE'];
const TIMER_MS = 50;
const MEMORY_EVERY_MS = 1000;
const MEMORY_BEFORE_SAMPLES = 3;
const SEEN_TIMEOUT_MS = 15_000;
const SETTLE_MS = 500;
// Then, for the side line, until the count has stopped growing for a poll, at most this long.
const DRAIN_POLL_MS = 500;
const DRAIN_LIMIT_MS = 30_000;
// Calls into the page wait behind the flood it is taking in.
const PAGE_CALL = { timeoutMs: 60_000 };

export async function mavlinkFloodFigures() {
  const { STORE_HELPERS, freeUdpPort, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { MAV_RESULT, openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const app = await launch();
  let link;
  try {
    const { session } = app;
    const programPort = await freeUdpPort();
    link = await openLink({
      transport: 'udp', remote: { host: '127.0.0.1', port: programPort }, maxLifetimeMs: FLOOD_S * 1000 + 180_000,
    });
    const sent = countSent(link);
    const vehicles = Array.from({ length: VEHICLES }, (_, i) => {
      const vehicle = link.addVehicle({ systemId: i + 1 });
      // The flood is all the telemetry there is: no streams on request on top of it.
      vehicle.handle('REQUEST_DATA_STREAM', () => {});
      vehicle.answer(511, MAV_RESULT.UNSUPPORTED);
      return vehicle;
    });
    await session.executeScript(STORE_HELPERS);
    await connectUdp(session, programPort, link.address.port, PAGE_CALL);
    await until('heartbeats from every vehicle', async () => Object.keys(await counts(session)).length === VEHICLES, SEEN_TIMEOUT_MS);
    await session.value(PAGE_CALL, installTimerProbe, TIMER_MS);

    const memory = memoryMeter(app.pid);
    for (let i = 0; i < MEMORY_BEFORE_SAMPLES; i++) {
      memory.sample();
      await sleep(MEMORY_EVERY_MS / 2);
    }
    const beforeMiB = memory.takePeak();
    const sentBefore = sent.frames;
    const pageBefore = await counts(session);
    const dropsBefore = udpReceiveBufferDrops();
    const flood = await floodVehicles(vehicles, memory, sleep);
    // As the single-vehicle flood counts: what the page has 500 ms after the last frame left.
    await sleep(SETTLE_MS);
    memory.sample();
    const pageEnd = await counts(session);
    const sentEnd = sent.frames - sentBefore;
    const duringMiB = memory.takePeak();
    const maxLateMs = await session.value(PAGE_CALL, stopTimerProbe);
    const drained = await drain(session, pageBefore, pageEnd, () => sent.frames - sentBefore, sleep);
    const kernelDrops = udpReceiveBufferDrops() - dropsBefore;

    const got = sumOver(pageEnd, pageBefore, 'rx');
    const seconds = flood.ms / 1000;
    report(`MAVLink UDP flood, ${VEHICLES} vehicles (reference: frames sent)`, got / seconds, sentEnd / seconds, 'frames/s', 0);
    report(`page timer lateness during the ${VEHICLES}-vehicle flood (reference: the 100 ms aim)`, maxLateMs, 100, 'ms', 1);
    report(`memory during the ${VEHICLES}-vehicle flood (reference: before the flood)`, duringMiB, beforeMiB, 'MiB', 1);
    const perVehicle = Object.entries(pageEnd).map(([id, c]) => c.rx - (pageBefore[id]?.rx ?? 0));
    console.log(`bench: ${VEHICLES}-vehicle flood: the sender sent ${flood.frames} telemetry frames in ${seconds.toFixed(1)} s, ` +
      `${(flood.frames / seconds).toFixed(0)} frames/s of the ${OFFERED_HZ} aimed (slowest whole second ${flood.slowestSecond}); ` +
      `${SETTLE_MS} ms after it the page had counted ${got} of ${sentEnd} frames sent with heartbeats and answers ` +
      `(${Math.min(...perVehicle)}-${Math.max(...perVehicle)} a vehicle) over ${memory.processes} processes; ` +
      `${(drained.ms / 1000).toFixed(1)} s later it had counted ${drained.got} of ${drained.sent}` +
      `${drained.got < drained.sent && drained.growing ? ' and was still counting' : ''}, ` +
      `${sumOver(drained.counts, pageBefore, 'lost')} missing by sequence number; ` +
      `the kernel dropped ${kernelDrops} UDP datagrams for full receive buffers (all sockets)`);
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await link?.close();
    await app.close();
  }
}

// Sends OFFERED_HZ frames a second, round the vehicles, in batches per timer tick: as many as are
// due by the clock, so that a late tick is made up in the next. Each vehicle's frames are built once
// and sent again, a couple of them rebuilt each tick from a state that moves.
async function floodVehicles(vehicles, memory, sleep) {
  const built = vehicles.map((vehicle) => NAMES.map((name) => vehicle.telemetryFrame(name)));
  const perSecond = [];
  let rebuild = 0;
  let frames = 0;
  const t0 = performance.now();
  let nextSample = t0 + MEMORY_EVERY_MS;
  for (let now = t0; now - t0 < FLOOD_S * 1000; now = performance.now()) {
    const due = Math.min(Math.floor(((now - t0) / 1000) * OFFERED_HZ), FLOOD_S * OFFERED_HZ);
    for (; frames < due; frames++) {
      const v = frames % vehicles.length;
      vehicles[v].resend(built[v][Math.floor(frames / vehicles.length) % NAMES.length]);
    }
    perSecond[Math.floor((now - t0) / 1000)] = frames;
    for (let i = 0; i < REBUILDS_PER_TICK; i++, rebuild++) {
      const v = rebuild % vehicles.length;
      const n = Math.floor(rebuild / vehicles.length) % NAMES.length;
      vehicles[v].setState(moving((now - t0) / 1000, v));
      built[v][n] = vehicles[v].telemetryFrame(NAMES[n]);
    }
    if (now >= nextSample) {
      memory.sample();
      nextSample += MEMORY_EVERY_MS;
    }
    await sleep(TICK_MS);
  }
  const ms = performance.now() - t0;
  // Frames sent in each whole second of the flood.
  const whole = perSecond.slice(0, Math.floor(ms / 1000)).map((total, i) => total - (i ? perSecond[i - 1] : 0));
  return { frames, ms, slowestSecond: whole.length ? Math.min(...whole) : frames };
}

// A vehicle in a gentle turn, each one at its own phase.
function moving(t, i) {
  const a = t + i;
  return {
    roll: 20 * Math.sin(a), pitch: 5 * Math.cos(a), yaw: (a * 15) % 360, heading: (a * 15) % 360,
    lat: -35.3632621 + 0.001 * Math.sin(a / 10), lon: 149.1652374 + 0.001 * Math.cos(a / 10),
    relAlt: 50 + 5 * Math.sin(a / 3), groundspeed: 12 + Math.sin(a), airspeed: 13 + Math.sin(a), climb: Math.cos(a / 3),
    batteryVoltage: 12.6 - (t % 600) / 1000, throttle: 50 + 10 * Math.sin(a),
  };
}

// The page takes its time with a backlog: until it has counted every frame sent or its count stops
// growing, at most DRAIN_LIMIT_MS.
async function drain(session, before, from, sentSoFar, sleep) {
  const t0 = performance.now();
  let last = from;
  for (;;) {
    await sleep(DRAIN_POLL_MS);
    const now = await counts(session);
    const ms = performance.now() - t0;
    const got = sumOver(now, before, 'rx');
    const sent = sentSoFar();
    const growing = sumOver(now, last, 'rx') > 0;
    if (got >= sent || !growing || ms > DRAIN_LIMIT_MS) return { counts: now, ms, got, sent, growing };
    last = now;
  }
}

// Every frame the link hands its socket, counted.
function countSent(link) {
  const counter = { frames: 0 };
  const send = link._send.bind(link);
  link._send = (frame) => {
    counter.frames++;
    send(frame);
  };
  return counter;
}

// The MAVLink service's counts per vehicle (component 1), by system id.
function counts(session) {
  return session.value(PAGE_CALL, (vehicles) => {
    const stats = window.__mav.getMavStatsDebug();
    const out = {};
    for (let id = 1; id <= vehicles; id++) {
      const entry = stats[`sys${id}:comp1`];
      if (entry) out[id] = { rx: entry.lifetimeRx, lost: entry.lifetimeLost };
    }
    return out;
  }, VEHICLES);
}

function sumOver(now, before, key) {
  return Object.entries(now).reduce((sum, [id, c]) => sum + c[key] - (before[id]?.[key] ?? 0), 0);
}

// The peak PSS of the program and its descendants (the WebKit web and network processes) over the
// samples since the last takePeak(), in MiB.
function memoryMeter(pid) {
  let peakKiB = 0;
  let processes = 0;
  return {
    sample() {
      const tree = processTree(pid);
      processes = Math.max(processes, tree.length);
      peakKiB = Math.max(peakKiB, tree.reduce((sum, p) => sum + pssOf(p.pid), 0));
    },
    takePeak() {
      const peak = peakKiB / 1024;
      peakKiB = 0;
      return peak;
    },
    get processes() { return processes; },
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mavlinkFloodFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
