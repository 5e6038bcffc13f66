// RTK corrections through the program, end to end: our NTRIP caster (chunked NTRIP 2.0, the
// generator's realistic frame mix, chunks cut inside frames) -> the program's NTRIP client and RTK
// service (started through the store "rtk" in the real window) -> GPS_RTCM_DATA on the program's
// TCP vehicle link -> the test vehicle, which puts every frame back together. The reference is
// the bare relay of bench/ntrip_ref.mjs (a plain Node process: the same request, chunk decoding,
// RTCM framing and GPS_RTCM_DATA to the same vehicle over TCP), measured in the same run.
//
// - ntrip relay throughput: RTCM bytes a second that reached the vehicle whole, the caster sending
//   as fast as it is read (median of the rounds). Aim: ratio >= 0.9.
// - ntrip relay latency: median time from the caster's write to the vehicle's reassembled frame,
//   the caster sending 10 epochs a second. Aim: ours - reference <= 2 ms.
// Every frame is checked: byte for byte against what the caster sent, in order; frames over 720
// bytes (more than GPS_RTCM_DATA's four fragments) are not relayed by either side.
//
//   BENCH_NTRIP_EPOCHS   epochs (about 1.5 kB each) of one throughput round (default 1200)
//   BENCH_NTRIP_ROUNDS   throughput rounds per side (default 3)
//
// Standalone: node bench/ntrip.mjs [reference]   (reference: the bare relay's half only, no window)
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const REFERENCE_RELAY = join(REPO, 'bench/ntrip_ref.mjs');
const MOUNT = 'BENCH';
const EPOCHS = count(process.env.BENCH_NTRIP_EPOCHS, 1200);
const ROUNDS = count(process.env.BENCH_NTRIP_ROUNDS, 3);
const LATENCY_EPOCHS = 100;
const LATENCY_RATE = 10;
const MAX_RELAYED = 720;
// A round ends when every frame is in, or when none has come for this long.
const STALL_MS = 5000;
const CONNECT_TIMEOUT_MS = 30_000;
const READY_TIMEOUT_MS = 30_000;
const PEER_LIFETIME_MS = 15 * 60 * 1000;

export async function ntripFigures({ referenceOnly = false } = {}) {
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { startCaster } = await import(join(REPO, 'tests/peers/ntrip/caster.mjs'));
  const { epochFrames } = await import(join(REPO, 'tests/peers/ntrip/rtcm.mjs'));
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
  const vehicle = link.addVehicle({ identity: 'arducopter' });
  // The vehicle's own telemetry is not what is measured.
  vehicle.handle('REQUEST_DATA_STREAM', () => {});
  const arrivals = [];
  vehicle.on('rtcm', (frame) => arrivals.push({ frame, at: performance.now() }));
  let app = null;
  try {
    const sides = { reference: referenceSide(link.address.port) };
    if (!referenceOnly) {
      app = await openProgram(link);
      sides.ours = programSide(app.session);
    }
    // Fresh frames for every round: seeds apart, so no round replays another's bytes.
    const flood = (round) => Array.from({ length: EPOCHS }, (_, e) => epochFrames(round * 100_000 + e));
    const round = (side, frames, rate) => runRound({ side: sides[side], frames, rate, startCaster, arrivals, vehicle });

    const throughput = { ours: [], reference: [] };
    const checks = { ours: [], reference: [] };
    for (let r = 0; r < ROUNDS; r++) {
      for (const side of Object.keys(sides)) {
        const result = await round(side, flood(r * 2 + (side === 'ours' ? 1 : 0)), 0);
        throughput[side].push(result.bytes / (result.ms / 1000));
        checks[side].push(result);
      }
    }
    const latency = {};
    for (const side of Object.keys(sides)) {
      const frames = Array.from({ length: LATENCY_EPOCHS }, (_, e) => epochFrames(900_000 + e));
      const result = await round(side, frames, LATENCY_RATE);
      latency[side] = median(result.latencies);
      checks[side].push(result);
    }

    const kb = (side) => median(throughput[side]) / 1024;
    if (referenceOnly) {
      console.log(`bench: ntrip relay throughput (reference only): ${kb('reference').toFixed(1)} KiB/s`);
      console.log(`bench: ntrip relay latency (reference only): ${latency.reference.toFixed(2)} ms`);
    } else {
      report('ntrip relay throughput', kb('ours'), kb('reference'), 'KiB/s', 1);
      report('ntrip relay latency', latency.ours, latency.reference, 'ms', 2);
      console.log(`bench: ntrip relay latency: ours - reference ${(latency.ours - latency.reference).toFixed(2)} ms (aim <= 2 ms)`);
    }
    for (const side of Object.keys(sides)) {
      const sum = (key) => checks[side].reduce((n, c) => n + c[key], 0);
      console.log(`bench: ntrip relay check (${side}): ${sum('whole')} of ${sum('expected')} relayable frames reached the vehicle ` +
        `byte for byte and in order, ${sum('lost')} lost (sizes ${lostSizes(checks[side])}), ${sum('stray')} stray; ` +
        `${sum('tooLong')} frames over ${MAX_RELAYED} bytes left out; throughput rounds ` +
        `${throughput[side].map((v) => (v / 1024).toFixed(0)).join(', ')} KiB/s`);
    }
    if (!referenceOnly) {
      const legs = (c) => c.legs;
      const flood = checks.ours.slice(0, ROUNDS).map(legs);
      const paced = checks.ours.at(-1).legs;
      const mid = (key) => median(flood.map((l) => l[key]));
      console.log(`bench: ntrip relay latency: where ours goes (medians, 10 epochs/s): caster write -> "ntrip:data" in the page ` +
        `${paced.toPageMs.toFixed(2)} ms, page -> vehicle ${paced.toVehicleMs.toFixed(2)} ms (of it the page's handling ` +
        `${paced.handlingMs.toFixed(2)} ms an event, at the page clock's 1 ms steps; the rest is the vehicle link's write ` +
        `through the bridge); ${paced.events} events of ${paced.bytesPerEvent.toFixed(0)} bytes`);
      console.log(`bench: ntrip relay throughput: where ours goes (flood): ${mid('events').toFixed(0)} "ntrip:data" events a round ` +
        `of ${mid('bytesPerEvent').toFixed(0)} bytes, the page's handling ${mid('handlingMs').toFixed(2)} ms an event, busy ` +
        `${(mid('busy') * 100).toFixed(0)}% of the round in its handlers`);
    }
    console.log(`bench: ntrip relay check: the vehicle dropped ${vehicle.rtcm.bad} GPS_RTCM_DATA fragments and saw ` +
      `${vehicle.rtcm.badCrc} frames with a bad CRC in ${vehicle.rtcm.messages} messages`);
  } finally {
    await app?.close();
    await link.close();
  }
}

// One caster run on one side: frames (an array of epochs) at `rate` epochs a second (0 = as fast as
// read). Gives { bytes, ms, latencies, expected, whole, lost, lostSizes, stray, tooLong }.
async function runRound({ side, frames, rate, startCaster, arrivals, vehicle }) {
  const caster = await startCaster({ mountpoints: { [MOUNT]: { mode: 'http', rate, frames, seed: `bench/${arrivals.length}` } }, maxLifetimeMs: PEER_LIFETIME_MS });
  const all = frames.flat();
  const expected = all.filter((f) => f.length <= MAX_RELAYED);
  const first = arrivals.length;
  let probe = null;
  try {
    await side.start(caster.port);
    let seen = first;
    let lastProgress = performance.now();
    while (arrivals.length - first < expected.length) {
      await sleep(50);
      if (arrivals.length !== seen) {
        seen = arrivals.length;
        lastProgress = performance.now();
      } else if (performance.now() - lastProgress > STALL_MS) {
        break;
      }
    }
  } finally {
    probe = await side.stop();
    await caster.stop();
  }
  const got = arrivals.slice(first);
  const log = caster.frameLog(MOUNT);
  // In-order match of what arrived against what was relayable; the caster's write time per frame.
  const times = new Map();
  for (const { frame, at } of log) {
    const key = frame.toString('latin1');
    if (!times.has(key)) times.set(key, []);
    times.get(key).push(at);
  }
  let next = 0;
  let stray = 0;
  let bytes = 0;
  const lostSizes = [];
  const latencies = [];
  let lastAt = null;
  for (const { frame, at } of got) {
    let k = next;
    while (k < expected.length && !expected[k].equals(frame)) k++;
    if (k === expected.length) {
      stray++;
      continue;
    }
    for (let j = next; j < k; j++) lostSizes.push(expected[j].length);
    next = k + 1;
    bytes += frame.length;
    lastAt = at;
    const sentAt = times.get(frame.toString('latin1'))?.shift();
    if (sentAt !== undefined) latencies.push(at - sentAt);
  }
  for (let j = next; j < expected.length; j++) lostSizes.push(expected[j].length);
  const startAt = log[0]?.at ?? 0;
  return {
    bytes,
    ms: Math.max(1, (lastAt ?? startAt) - startAt),
    latencies,
    expected: expected.length,
    whole: expected.length - lostSizes.length,
    lost: lostSizes.length,
    lostSizes,
    stray,
    tooLong: all.length - expected.length,
    badFragments: vehicle.rtcm.bad,
    legs: probe ? legsOf(probe, frames, log, got, startAt) : null,
  };
}

// Where the program's time goes, from the page probe: per epoch, caster write -> the page event
// that completes its bytes -> the vehicle's last frame of it; and the page's handling.
function legsOf(events, frames, log, got, startAt) {
  const clock = performance.timeOrigin;
  const arrivals = events.map(([at, bytes, ms]) => ({ at: at - clock, bytes, ms }));
  const vehicleAt = new Map(got.map(({ frame, at }) => [frame.toString('latin1'), at]));
  const toPage = [];
  const toVehicle = [];
  let logIndex = 0;
  let epochEnd = 0;
  let event = 0;
  let eventEnd = 0;
  for (const epoch of frames) {
    const sentAt = log[logIndex]?.at;
    logIndex += epoch.length;
    epochEnd += epoch.reduce((n, f) => n + f.length, 0);
    while (event < arrivals.length && eventEnd < epochEnd) eventEnd += arrivals[event++].bytes;
    if (eventEnd < epochEnd || sentAt === undefined) break;
    const pageAt = arrivals[event - 1].at;
    const lastRelayed = [...epoch].reverse().find((f) => vehicleAt.has(f.toString('latin1')));
    toPage.push(pageAt - sentAt);
    if (lastRelayed) toVehicle.push(vehicleAt.get(lastRelayed.toString('latin1')) - pageAt);
  }
  const timed = arrivals.filter((a) => a.ms >= 0);
  const handling = timed.reduce((n, a) => n + a.ms, 0);
  const span = arrivals.length ? arrivals.at(-1).at - startAt : 0;
  return {
    events: arrivals.length,
    bytesPerEvent: arrivals.length ? arrivals.reduce((n, a) => n + a.bytes, 0) / arrivals.length : 0,
    handlingMs: timed.length ? median(timed.map((a) => a.ms)) : NaN,
    busy: span > 0 ? handling / span : 0,
    toPageMs: toPage.length ? median(toPage) : NaN,
    toVehicleMs: toVehicle.length ? median(toVehicle) : NaN,
  };
}

function lostSizes(checks) {
  const sizes = [...new Set(checks.flatMap((c) => c.lostSizes))].sort((a, b) => a - b);
  return sizes.length ? sizes.slice(0, 12).join(', ') + (sizes.length > 12 ? ', ...' : '') : 'none';
}

// The bare relay, one process per round.
function referenceSide(vehiclePort) {
  let child = null;
  let exited = null;
  return {
    async start(casterPort) {
      child = spawn(process.execPath, [REFERENCE_RELAY, '--caster', `127.0.0.1:${casterPort}`, '--mount', MOUNT, '--vehicle', String(vehiclePort)],
        { stdio: ['ignore', 'pipe', 'inherit'] });
      exited = new Promise((resolve) => child.once('exit', resolve));
      const lines = createInterface({ input: child.stdout });
      await withTimeout(new Promise((resolve, reject) => {
        lines.on('line', (line) => { if (JSON.parse(line).event === 'connected') resolve(); });
        child.once('exit', (code) => reject(new Error(`the reference relay ended (${code}) before the caster accepted`)));
      }), CONNECT_TIMEOUT_MS, 'the reference relay connecting');
    },
    async stop() {
      if (child && child.exitCode === null) child.kill('SIGTERM');
      await exited;
      child = null;
    },
  };
}

// The program: NTRIP through the store "rtk", as the page's Connect does. A probe in the page
// notes when each "ntrip:data" event arrives there and how long its handling takes; stop() gives it.
function programSide(session) {
  return {
    async start(casterPort) {
      const result = await session.value(async (host, port, mountpoint) => {
        window.__benchNtripProbe.reset();
        const rtk = window.__e2eStores.store('rtk');
        rtk.sourceType = 'ntrip';
        Object.assign(rtk.ntripConfig, { host, port, mountpoint, username: '', password: '', sendGga: false, ntripV1: false, useTls: false });
        try {
          await rtk.connect();
        } catch {
          // The store keeps the error.
        }
        await window.__benchNtripProbe.timeHandling();
        return { status: rtk.status, error: rtk.error };
      }, '127.0.0.1', casterPort, MOUNT);
      if (result.status !== 'connected') throw new Error(`the program's NTRIP connect: ${result.status} ${result.error ?? ''}`);
    },
    async stop() {
      return session.value(async () => {
        await window.__e2eStores.store('rtk').disconnect();
        window.__benchNtripProbe.stopTiming();
        return window.__benchNtripProbe.events;
      });
    },
  };
}

// Run in the page before the first connect. The bridge calls an event's listeners in the order
// they came, so one listener from before the service's and one from after it time its handling.
// events: [epoch ms on arrival, bytes, ms the service's handling took, or -1 when not timed].
async function installProbe() {
  if (window.__benchNtripProbe) return true;
  const probe = {
    events: [],
    pending: null,
    removeAfter: null,
    reset() { this.events = []; },
    async timeHandling() {
      this.removeAfter = await window.__PELLAN__.listen('ntrip:data', (payload) => {
        const entry = this.pending;
        if (entry && entry.payload === payload) entry.row[2] = performance.now() - entry.t0;
        this.pending = null;
      });
    },
    stopTiming() {
      this.removeAfter?.();
      this.removeAfter = null;
    },
  };
  await window.__PELLAN__.listen('ntrip:data', (payload) => {
    const t0 = performance.now();
    const row = [performance.timeOrigin + t0, payload?.data?.length ?? 0, -1];
    probe.events.push(row);
    probe.pending = { payload, t0, row };
  });
  window.__benchNtripProbe = probe;
  return true;
}

// The window with its vehicle link on the test vehicle (TCP) and the store "rtk" present.
async function openProgram(link) {
  const { STORE_HELPERS, launch, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const app = await launch();
  try {
    const { session } = app;
    await session.executeScript(STORE_HELPERS);
    await session.value(installProbe);
    const status = await session.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port);
    if (status !== 'connected') throw new Error(`the vehicle link did not connect: ${status}`);
    await link.waitForFrame('HEARTBEAT', { timeoutMs: READY_TIMEOUT_MS });
    await until('the store "rtk"', () => session.value(() => {
      try {
        return Boolean(window.__e2eStores.store('rtk'));
      } catch {
        window.__e2eStores.router.push('/rtk');
        return false;
      }
    }), READY_TIMEOUT_MS);
    return app;
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    await app.close();
    throw err;
  }
}

function withTimeout(promise, ms, what) {
  let timer;
  return Promise.race([
    promise.finally(() => clearTimeout(timer)),
    new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${what}: no answer in ${ms} ms`)), ms); }),
  ]);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function count(text, fallback) {
  const value = Number(text);
  return Number.isInteger(value) && value > 0 ? value : fallback;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  ntripFigures({ referenceOnly: process.argv[2] === 'reference' }).catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
