// Start-up and bridge benchmarks: our binary against a bare WebKitGTK window (ref_window.c)
// serving the same built files, both measured in this run, then the other groups' modules.
// Ratios are ours / reference.
//
// BENCH_ONLY=bridge,links,...   runs only the named groups (see GROUPS); all of them by default.
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import {
  EVENT_SIZE, READY, eventPayload, eventsScript, inFlightScript, sequentialScript, setupScript,
} from './bridge.mjs';
import { makeHome, makeTempRoot, startDisplay } from './display.mjs';
import { bleFigures } from './ble.mjs';
import { buildCReference } from './cReference.mjs';
import { connectUiFigures } from './connect_ui.mjs';
import { flightDataFigures } from './flight_data.mjs';
import { fuzzFigures } from './fuzz.mjs';
import { inavPagesFigures } from './inav_pages.mjs';
import { inspectorFigures } from './inspector.mjs';
import { linkFigures } from './links.mjs';
import { mapsFigures } from './maps.mjs';
import { missionFigures } from './missions.mjs';
import { missionPageFigures } from './mission_page.mjs';
import { globeFigures } from './globe.mjs';
import { mavlinkFigures } from './mavlink.mjs';
import { mavlinkFloodFigures } from './mavlink_flood.mjs';
import { mspFigures } from './msp.mjs';
import { mspLoadFigures } from './msp_load.mjs';
import { mspPtyFigures } from './msp_pty.mjs';
import { ntripFigures } from './ntrip.mjs';
import { paramFigures } from './params.mjs';
import { recoveryFigures } from './recovery.mjs';
import { paramsPageFigures } from './params_page.mjs';
import { setupPageFigures } from './sensors.mjs';
import { ridDecodeFigures } from './rid_decode.mjs';
import { ridPageFigures, ridSoakFigures } from './rid_page.mjs';
import { sitlFigures } from './sitl.mjs';
import { tlogFigures } from './tlog.mjs';
import { tuningFigures } from './tuning.mjs';
import { osdMotorsFigures } from './osd_motors.mjs';
import { logsFigures } from './logs.mjs';
import { tlogReplayFigures } from './tlog_replay.mjs';
import { updatesFigures } from './updates.mjs';
import { cloudFigures } from './cloud.mjs';
import { measureStartup, sleep } from './startup.mjs';
import { median, report } from './report.mjs';

const REPO = join(dirname(fileURLToPath(import.meta.url)), '..');
const OURS = join(REPO, 'build/native/orvane-pellan');
const DIST = join(REPO, 'build/dist');
const REF_SOURCE = join(REPO, 'bench/ref_window.c');
const REF = join(REPO, 'build/bench/ref_window');

const STARTUPS = 7;
const BRIDGE_REPS = 7;
const SEQUENTIAL_CALLS = 500;
const IN_FLIGHT_CALLS = 5000;
const IN_FLIGHT_WIDTH = 100;
const EVENTS = 2000;
const PAYLOAD = eventPayload();
const KINDS = ['ours', 'reference'];
const READY_TIMEOUT_MS = 30_000;
const SCRIPT_TIMEOUT_MS = 60_000;
const SESSION_TIMEOUT_MS = 30_000;

// The groups in the order they run. startup and bridge share the reference window.
const GROUPS = {
  startup: ({ programs }) => withDisplay((display) => startupFigures(programs, display)),
  // The driver brings its own display, window manager and session bus.
  bridge: ({ programs, driverModule }) => bridgeFigures(programs, driverModule),
  links: ({ driverModule }) => linkFigures(driverModule),
  mavlink: () => mavlinkFigures(),
  flood: () => mavlinkFloodFigures(),
  fuzz: () => fuzzFigures(),
  params: () => paramFigures(),
  params_page: () => paramsPageFigures(),
  missions: () => missionFigures(),
  mission_page: () => missionPageFigures(),
  flight_data: () => flightDataFigures(),
  sensors: () => setupPageFigures(),
  tuning: () => tuningFigures(),
  osd_motors: () => osdMotorsFigures(),
  logs: () => logsFigures(),
  msp: () => mspFigures(),
  msp_pty: () => mspPtyFigures(),
  msp_load: () => mspLoadFigures(),
  inav_pages: () => inavPagesFigures(),
  tlog: () => tlogFigures(),
  tlog_parse: () => tlogReplayFigures(),
  connect_ui: () => connectUiFigures(),
  maps: () => mapsFigures(),
  globe: () => globeFigures(),
  inspector: () => inspectorFigures(),
  ble: () => bleFigures(),
  rid_decode: () => ridDecodeFigures(),
  rid_page: () => ridPageFigures(),
  ntrip: () => ntripFigures(),
  updates: () => updatesFigures(),
  cloud: () => cloudFigures(),
  sitl: () => sitlFigures(),
  recovery: () => recoveryFigures(),
  // Ten minutes on its own.
  rid_soak: () => ridSoakFigures(),
};
const NEEDS_REFERENCE = new Set(['startup', 'bridge']);

async function main() {
  const groups = selectedGroups(process.env.BENCH_ONLY);
  for (const [path, what] of [[OURS, 'our binary'], [join(DIST, 'index.html'), 'the built web application']]) {
    if (!existsSync(path)) throw new Error(`${what} is missing: ${path}`);
  }
  if (groups.some((name) => NEEDS_REFERENCE.has(name))) buildCReference(REF_SOURCE, REF, ['webkit2gtk-4.1', 'gtk+-3.0']);
  const driverModule = await importDriver();
  const temp = makeTempRoot();
  try {
    const programs = {
      ours: { binary: OURS, args: [], env: makeHome(temp.root, 'ours'), stamps: ['load-finished', 'frame-ready'] },
      reference: { binary: REF, args: [`--root=${DIST}`], env: makeHome(temp.root, 'reference') },
    };
    for (const name of groups) await GROUPS[name]({ programs, driverModule });
  } finally {
    temp.remove();
  }
}

// BENCH_ONLY's groups in the order of GROUPS; every group when it is unset or empty.
function selectedGroups(only) {
  const all = Object.keys(GROUPS);
  const asked = (only ?? '').split(',').map((name) => name.trim()).filter(Boolean);
  if (!asked.length) return all;
  const unknown = asked.filter((name) => !all.includes(name));
  if (unknown.length) throw new Error(`BENCH_ONLY names no group ${unknown.join(', ')}; the groups are ${all.join(', ')}`);
  return all.filter((name) => asked.includes(name));
}

async function withDisplay(fn) {
  const display = await startDisplay();
  try {
    await fn(display);
  } finally {
    await display.stop();
  }
}

async function startupFigures(programs, display) {
  const samples = { ours: [], reference: [] };
  // One discarded start each warms the file cache and the per-program caches under HOME;
  // then the two alternate so that drift on the machine hits both alike.
  for (let i = 0; i <= STARTUPS; i++) {
    for (const kind of KINDS) {
      const { binary, args, env, stamps } = programs[kind];
      const sample = await measureStartup({ binary, args, stamps, env: { ...process.env, ...display.env, ...env } });
      if (i > 0) samples[kind].push(sample);
    }
  }
  const figure = (kind, key) => median(samples[kind].map((s) => s[key]));
  report('start-up time', figure('ours', 'ms'), figure('reference', 'ms'), 'ms', 1);
  // The frame mounted and idle, against the reference's bare page load.
  report('start-up to frame ready', figure('ours', 'frameMs'), figure('reference', 'ms'), 'ms', 1);
  report('start-up memory (PSS)', figure('ours', 'pssMiB'), figure('reference', 'pssMiB'), 'MiB', 1);
}

async function bridgeFigures(programs, { startDriver, createSession }) {
  // The client's own session start waits for our bridge, which the reference does not have.
  const open = { ours: createSession, reference: createBareSession };
  const windows = {};
  try {
    for (const kind of KINDS) {
      const { binary, args, env } = programs[kind];
      const driver = await startDriver({ env });
      windows[kind] = { driver };
      windows[kind].session = await open[kind](driver, { binary, args: ['--automation', ...args] });
      await waitForPage(windows[kind].session, kind);
      await run(windows[kind].session, setupScript(kind));
    }
    const rates = { ours: newRates(), reference: newRates() };
    // Both windows stay open and take turns, so that drift on the machine hits both alike;
    // the first round warms the JIT and the bridges' lazy parts and is not counted.
    for (let i = 0; i <= BRIDGE_REPS; i++) {
      for (const kind of KINDS) {
        const round = await bridgeRound(windows[kind].session, kind);
        if (i > 0) for (const key of Object.keys(round)) rates[kind][key].push(round[key]);
      }
    }
    const figure = (kind, key) => median(rates[kind][key]);
    for (const [key, name, unit, digits] of [
      ['sequential', 'round trips, one at a time', 'calls/s', 0],
      ['inFlight', `round trips, ${IN_FLIGHT_WIDTH} in flight`, 'calls/s', 0],
      ['events', `event payload, ${EVENT_SIZE}-byte serial:data`, 'MB/s', 2],
    ]) report(name, figure('ours', key), figure('reference', key), unit, digits);
    // The same runtime_info round trips of ours, against the reference's bare postMessage echo.
    report('round trips, one at a time (reference: bare script-message echo)',
      figure('ours', 'sequential'), figure('reference', 'scriptMessage'), 'calls/s', 0);
  } catch (err) {
    for (const [kind, { driver }] of Object.entries(windows)) {
      err.message += `\n--- ${kind} driver log ---\n${driver.log().slice(-4000)}`;
    }
    throw err;
  } finally {
    for (const { driver, session } of Object.values(windows)) {
      await session?.deleteSession({ timeoutMs: 5000 }).catch(() => {});
      await driver.stop();
    }
  }
}

const newRates = () => ({ sequential: [], inFlight: [], events: [], scriptMessage: [] });

async function bridgeRound(session, kind) {
  const seq = await run(session, sequentialScript, [SEQUENTIAL_CALLS]);
  const par = await run(session, inFlightScript, [IN_FLIGHT_CALLS, IN_FLIGHT_WIDTH]);
  const ev = await run(session, eventsScript, [EVENTS, PAYLOAD]);
  if (ev.bytes !== EVENTS * EVENT_SIZE) {
    throw new Error(`${kind}: ${ev.bytes} event bytes arrived, wanted ${EVENTS * EVENT_SIZE}`);
  }
  const rates = {
    sequential: seq.calls / (seq.ms / 1000),
    inFlight: par.calls / (par.ms / 1000),
    events: ev.bytes / 1e6 / (ev.ms / 1000),
  };
  if (kind === 'reference') {
    const message = await run(session, sequentialScript, [SEQUENTIAL_CALLS, 'message']);
    rates.scriptMessage = message.calls / (message.ms / 1000);
  }
  return rates;
}

async function run(session, script, args = []) {
  const answer = await session.executeAsync(script, args, { timeoutMs: SCRIPT_TIMEOUT_MS });
  if (!answer || answer.error || answer.result?.error) {
    throw new Error(`page script failed: ${answer?.error ?? answer?.result?.error ?? JSON.stringify(answer)}`);
  }
  return answer.result;
}

async function waitForPage(session, kind) {
  const deadline = Date.now() + READY_TIMEOUT_MS;
  const probe = `const done = arguments[arguments.length - 1]; done((() => { ${READY[kind]} })());`;
  while (!(await session.executeAsync(probe, [], { timeoutMs: 3000 }).catch(() => false))) {
    if (Date.now() > deadline) throw new Error(`${kind}: the page was not ready within ${READY_TIMEOUT_MS} ms`);
    await sleep(100);
  }
}

// A session on the driver with just what the bench calls: script runs and the session's end.
async function createBareSession(driver, { binary, args }) {
  const call = async (method, path, body, timeoutMs) => {
    const res = await fetch(driver.url + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    });
    const answer = await res.json();
    if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(answer.value)}`);
    return answer.value;
  };
  const { sessionId } = await call('POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
  }, SESSION_TIMEOUT_MS);
  const base = `/session/${sessionId}`;
  return {
    executeAsync: (script, args = [], { timeoutMs = SCRIPT_TIMEOUT_MS } = {}) =>
      call('POST', `${base}/execute/async`, { script, args }, timeoutMs),
    deleteSession: ({ timeoutMs = 5000 } = {}) => call('DELETE', base, undefined, timeoutMs),
  };
}

async function importDriver() {
  const path = join(REPO, 'tests/e2e/webdriver.mjs');
  if (!existsSync(path)) throw new Error(`the WebDriver client is missing: ${path}`);
  return import(path);
}



main().catch((err) => {
  console.error(`bench: failed: ${err.stack ?? err}`);
  process.exit(1);
});
