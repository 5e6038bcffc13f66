// The INAV pages in the real window against the test flight controller over loopback TCP, one window
// and one controller for every measurement of the group (MEASUREMENTS, run in order):
//
// - page open: calibration, magnetometer, ports and configuration, from the click on the navigation
//   entry to the first animation frame after the controller's values are on the page, against the
//   page's load operations alone through the MSP service, same window, rounds taking turns.
// - sensors: the live sensors page with every graph shown, at the default periods and with the IMU at
//   10 ms: the median time between animation frames over 10 s against the same page with every graph
//   off, same run, rounds taking turns; and the IMU replies the page drew per second against those it
//   asked for (one MSP request in flight on the link). Beside them: the share of long frames and the
//   script time of animation-frame callbacks, where the charts draw.
//
// Standalone: node bench/inav_pages.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { MSP_SESSION_HELPERS } from './msp.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const PEER_LIFETIME_MS = 15 * 60 * 1000;
const CONNECT_TIMEOUT_MS = 15_000;
const WINDOW = { width: 1280, height: 800 };
// Every active-sensor bit, so that no graph is held off for a missing sensor.
const ALL_SENSORS = 0xff;

// Each gets { app, session, fc, e2e } (e2e: tests/e2e/webdriver.mjs) with the program in INAV mode and
// connected with a valid handshake.
const MEASUREMENTS = [
  ['page open', pageOpen],
  ['sensors', sensorsFrameTime],
];

export async function inavPagesFigures() {
  const e2e = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const fc = await startFc({
    transport: 'tcp', waves: true, state: { status: { activeSensors: ALL_SENSORS } }, maxLifetimeMs: PEER_LIFETIME_MS,
  });
  const app = await e2e.launch();
  try {
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await session.executeScript(e2e.STORE_HELPERS + e2e.EXPOSED_HELPER + MSP_SESSION_HELPERS + PAGE_HELPERS + OPEN_HELPERS);
    await session.value(() => window.__benchMspSession.setMode('inav'));
    await session.value((port, ms) => window.__benchMspSession.connect('tcp', { host: '127.0.0.1', port }, ms),
      fc.address.port, CONNECT_TIMEOUT_MS);
    for (const [, measure] of MEASUREMENTS) await measure({ app, session, fc, e2e });
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app.close();
    await fc.close();
  }
}

// ---------------------------------------------------------------- page open --

const OPEN_REPS = 7;
const OPEN_SETTLE_MS = 800;
const OPEN_TIMEOUT_MS = 15_000;
// Route, the load operations of the page in order (the reference), and what shows once its values are in.
const OPEN_PAGES = [
  ['calibration', 'inav.calibration', ['loadSensorConfig', 'loadCalibrationData']],
  ['magnetometer', 'inav.magnetometer', ['loadMagnetometerData']],
  ['ports', 'inav.ports', ['loadSerialPorts']],
  ['configuration', 'inav.configuration', ['loadConfigurationData']],
];

// Each round runs the page's load operations alone through the service, then opens the page by its
// navigation entry from the status page; both end at the first animation frame after the values are in.
async function pageOpen({ session, e2e }) {
  for (const [name, route, loads] of OPEN_PAGES) {
    const ours = [];
    const reference = [];
    for (let i = 0; i <= OPEN_REPS; i++) {
      await session.value(() => window.__benchInavOpen.home());
      await e2e.sleep(OPEN_SETTLE_MS);
      const bare = await session.value((ops) => window.__benchInavOpen.loadsAlone(ops), loads);
      await e2e.sleep(OPEN_SETTLE_MS);
      const mine = await session.value((r, ms) => window.__benchInavOpen.open(r, ms), route, OPEN_TIMEOUT_MS);
      if (i === 0) continue;
      ours.push(mine);
      reference.push(bare);
    }
    report(`INAV page open ${name}`, median(ours), median(reference), 'ms', 1);
  }
}

const OPEN_HELPERS = `
if (!window.__benchInavOpen) {
  const { store, router } = window.__e2eStores
  const shown = (el) => Boolean(el && el.getClientRects().length)
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const msp = () => store('connection').msp
  window.__benchInavOpen = {
    async home() {
      if (router.currentRoute.value.name !== 'inav.status') await router.push({ name: 'inav.status' })
      await frame()
      return true
    },
    async loadsAlone(ops) {
      const start = performance.now()
      for (const op of ops) await msp()[op]()
      await frame()
      return performance.now() - start
    },
    // From the click on the navigation entry to the frame after the page shows its values (its Save
    // button, no loading state).
    async open(route, ms) {
      const start = performance.now()
      document.querySelector('.sidebar [data-nav="' + route + '"]').click()
      for (;;) {
        await frame()
        const main = document.querySelector('.app-main')
        const ready = router.currentRoute.value.name === route && !shown(main.querySelector('.ils-loading'))
          && shown(main.querySelector('[data-test="inav-page-save"]'))
        if (ready) break
        if (performance.now() - start > ms) throw new Error(route + ' did not show its values within ' + ms + ' ms')
      }
      await frame()
      return performance.now() - start
    },
  }
}
`;

// ------------------------------------------------------------------ sensors --

const SENSOR_ROUNDS = 3;
const FRAMES_MS = 10_000;
const SETTLE_MS = 1500;
const DEFAULT_IMU_MS = 50;
// The page's stored choices in each state: the eight toggles and the periods laid over the defaults.
const SENSOR_STATES = {
  off: { enabled: Array(8).fill(false), rates: {} },
  defaults: { enabled: Array(8).fill(true), rates: {} },
  imu10: { enabled: Array(8).fill(true), rates: { gyro: 10, accel: 10, mag: 10 } },
};
const SHOWN_STATES = [['defaults', 'defaults', DEFAULT_IMU_MS], ['imu10', 'IMU 10 ms', 10]];

async function sensorsFrameTime({ session, fc, e2e }) {
  const rounds = Object.fromEntries(Object.keys(SENSOR_STATES).map((state) => [state, []]));
  for (let round = 0; round < SENSOR_ROUNDS; round++) {
    for (const [state, choices] of Object.entries(SENSOR_STATES)) {
      await session.value((c) => window.__benchInavPages.openSensors(c), choices);
      await e2e.until(`the sensors page live (${state})`, () => session.value(() => window.__benchInavPages.sensorsLive()), 20_000);
      await e2e.sleep(SETTLE_MS);
      const since = fc.mark();
      const frames = await session.value({ timeoutMs: FRAMES_MS + 30_000 }, (ms) => window.__benchInavPages.frames(ms), FRAMES_MS);
      frames.requestsPerS = fc.requests({ since }).length / (frames.ms / 1000);
      rounds[state].push(frames);
    }
  }
  await session.value(() => window.__benchInavPages.leave());
  const at = (state, key) => median(rounds[state].map((r) => r[key]));
  for (const [state, name, imuMs] of SHOWN_STATES) {
    report(`INAV sensors frame time (${name})`, at(state, 'median'), at('off', 'median'), 'ms', 2);
    report(`INAV sensors IMU replies (${name}; reference: asked, one request in flight)`, at(state, 'imuPerS'), 1000 / imuMs, 'replies/s', 1);
  }
  for (const state of Object.keys(SENSOR_STATES)) {
    console.log(`bench: INAV sensors (${state}), medians over ${SENSOR_ROUNDS} rounds of ${FRAMES_MS / 1000} s: ` +
      `${at(state, 'count').toFixed(0)} frames, ${(at(state, 'longShare') * 100).toFixed(1)} % over 20 ms, ` +
      `p95 ${at(state, 'p95').toFixed(1)} ms; script in animation-frame callbacks (the chart draws) ${at(state, 'frameScriptMs').toFixed(1)} ms a frame; ` +
      `MSP requests at the controller ${at(state, 'requestsPerS').toFixed(0)}/s; ` +
      `samples/s ${Object.entries(rounds[state].at(-1).samplesPerS).map(([id, n]) => `${id} ${n.toFixed(1)}`).join(', ')}`);
  }
}

// ----------------------------------------------------------------- the page --

const PAGE_HELPERS = `
if (!window.__benchInavPages) {
  const { router } = window.__e2eStores
  // A route without a page of its own, so that nothing there polls or draws.
  const IDLE_ROUTE = '/inav/logging'
  // The sample counters of the graphs shown.
  const counters = () => {
    const counts = window.__e2eExposed('SensorsView')?.sampleCounts() ?? {}
    const shown = [...document.querySelectorAll('[data-test^="sensor-group-"]')].map((el) => el.dataset.test.slice('sensor-group-'.length))
    return Object.fromEntries(shown.map((id) => [id, counts[id] ?? 0]))
  }
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()))
  // Script time in animation-frame callbacks (where the charts draw), counted from before the charts load.
  const frameScript = { ms: 0 }
  const raf = window.requestAnimationFrame.bind(window)
  window.requestAnimationFrame = (fn) => raf((time) => {
    const t0 = performance.now()
    try {
      fn(time)
    } finally {
      frameScript.ms += performance.now() - t0
    }
  })
  let opened = null
  window.__benchInavPages = {
    async leave() {
      await router.push(IDLE_ROUTE)
      await nextFrame()
    },
    // The page opened anew on the given stored choices.
    async openSensors({ enabled, rates }) {
      await this.leave()
      localStorage.setItem('inav-graphs-enabled', JSON.stringify(enabled))
      localStorage.setItem('inav-sensor-settings', JSON.stringify({ rates, scales: {} }))
      opened = enabled.some(Boolean)
      await router.push('/inav/sensors')
      return true
    },
    // Live: out of its loading state, and with graphs, every chart has drawn a sample.
    sensorsLive() {
      const page = document.querySelector('[data-test="inav-sensors-page"]')
      if (!page || page.querySelector('[role="status"]')) return false
      const shown = Object.values(counters())
      return opened ? shown.length > 0 && shown.every((n) => n > 0) : shown.length === 0
    },
    frames(ms) {
      return new Promise((resolve) => {
        const deltas = []
        const start = counters()
        const scriptStart = frameScript.ms
        let first = null
        let last = null
        const tick = (now) => {
          if (last !== null) deltas.push(now - last)
          first ??= now
          last = now
          if (now - first < ms) return requestAnimationFrame(tick)
          const seconds = (last - first) / 1000
          const end = counters()
          const samplesPerS = Object.fromEntries(Object.keys(end).map((id) => [id, (end[id] - (start[id] ?? 0)) / seconds]))
          deltas.sort((a, b) => a - b)
          resolve({
            ms: last - first, count: deltas.length, median: deltas[deltas.length >> 1], p95: deltas[Math.floor(deltas.length * 0.95)],
            longShare: deltas.filter((d) => d > 20).length / deltas.length, samplesPerS, imuPerS: samplesPerS.gyro ?? 0,
            frameScriptMs: (frameScript.ms - scriptStart) / deltas.length,
          })
        }
        requestAnimationFrame(tick)
      })
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  inavPagesFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
