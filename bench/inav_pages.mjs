// The INAV pages in the real window against the test flight controller over loopback TCP, one window
// and one controller for every measurement of the group (MEASUREMENTS, run in order):
//
// - page open: calibration, magnetometer, ports, configuration, GPS, receiver, modes, adjustments,
//   outputs, failsafe, mixer, PID tuning, programming, LED strip, onboard logging and advanced tuning,
//   from the click on the navigation entry to the first animation frame after the controller's values
//   are on the page, against the page's load operations alone through the MSP service, same window,
//   rounds taking turns.
// - sensors: the live sensors page with every graph shown, at the default periods and with the IMU at
//   10 ms: the median time between animation frames over 10 s against the same page with every graph
//   off, same run, rounds taking turns; and the IMU replies the page drew per second against those it
//   asked for (one MSP request in flight on the link). Beside them: the share of long frames and the
//   script time of animation-frame callbacks, where the charts draw.
// - receiver: the receiver page while the controller's sticks sweep at 50 Hz (the page asks MSP_RC every
//   25 ms): the frames that showed other channel values than the latest MSP_RC reply (aim: none), the
//   median frame time against the same page with still sticks, same run, rounds taking turns, and the
//   RC replies the page got per second against the 40 it asks for.
// - programming save: all 64 logic conditions in use, one operand edited, from the click on Save to
//   the frame after the page's "EEPROM saved" notice, against the save's operations alone through the
//   MSP service, same window, rounds taking turns.
// - streamed save and dataflash download: see ./inav_dataflash.mjs (the download moves the program to
//   a serial line of its own, so it comes last).
//
// Standalone: node bench/inav_pages.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { TRANSFER_HELPERS, dataflashDownload, streamedSave } from './inav_dataflash.mjs';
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
  ['receiver', receiverSweep],
  ['programming save', programmingSave],
  ['streamed save', streamedSave],
  // Last: it takes the program off this controller for a serial line of its own.
  ['dataflash download', dataflashDownload],
];

export async function inavPagesFigures() {
  const e2e = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const fc = await startFc({
    transport: 'tcp', waves: true, state: { status: { activeSensors: ALL_SENSORS } }, maxLifetimeMs: PEER_LIFETIME_MS,
  });
  const app = await e2e.launch({ saveDialog: true });
  try {
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await session.executeScript(e2e.STORE_HELPERS + e2e.EXPOSED_HELPER + MSP_SESSION_HELPERS + PAGE_HELPERS + OPEN_HELPERS
      + RECEIVER_HELPERS + SAVE_HELPERS + TRANSFER_HELPERS);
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
// The settings the GPS page reads by name after its configuration.
const GPS_SETTINGS = ['gps_ublox_nav_hz', 'gps_ublox_use_galileo', 'gps_ublox_use_beidou', 'gps_ublox_use_glonass', 'tz_offset',
  'tz_automatic_dst'];
// Route, the load operations of the page in order (the reference: a name, or [name, ...arguments]; a
// trailing "?" marks one whose failure the page ignores), and what shows once its values are in (the
// frame's Save button when not named).
const OPEN_PAGES = [
  ['calibration', 'inav.calibration', ['loadSensorConfig', 'loadCalibrationData']],
  ['magnetometer', 'inav.magnetometer', ['loadMagnetometerData']],
  ['ports', 'inav.ports', ['loadSerialPorts']],
  ['configuration', 'inav.configuration', ['loadConfigurationData']],
  ['gps', 'inav.gps', ['loadGpsConfig', ...GPS_SETTINGS.map((name) => ['getSetting', name]), 'loadGpsData?'], '[data-test="gps-receiver"]'],
  ['receiver', 'inav.receiver', ['loadReceiverData'], '[data-test="receiver-bar-value"]'],
  ['auxiliary', 'inav.auxiliary', ['loadMiscV2', 'loadSerialPorts', 'loadAuxiliaryData'], '[data-test="aux-section"], [data-test="aux-empty"]'],
  ['adjustments', 'inav.adjustments', ['loadAdjustmentsData'], '[data-test="adj-table"], [data-test="adj-empty"]'],
  ['outputs', 'inav.outputs', ['loadOutputsData'], '[data-test="outputs-protocol"]'],
  ['failsafe', 'inav.failsafe', ['loadFailsafeConfig'], '[data-test="failsafe-settings"]'],
  ['mixer', 'inav.mixer', ['loadMixerData'], '[data-test="mixer-motors"]'],
  ['pid tuning', 'inav.pidTuning', ['loadPidTuningData'], '[data-test="pid-main-gains"]'],
  ['programming', 'inav.programming', ['loadProgrammingData']],
  ['led strip', 'inav.ledStrip', ['loadLedStripData'], '[data-test="led-grid"]'],
  ['onboard logging', 'inav.onboardLogging', ['loadOnboardLogging'], '[data-test="blackbox-config"]'],
  ['advanced tuning', 'inav.advancedTuning', ['loadMixerConfig', 'loadFeatures', 'loadAdvancedTuningData'], '[data-test="tuning-generic"]'],
];

// Each round runs the page's load operations alone through the service, then opens the page by its
// navigation entry from the status page; both end at the first animation frame after the values are in.
async function pageOpen({ session, e2e }) {
  for (const [name, route, loads, painted = '[data-test="inav-page-save"]'] of OPEN_PAGES) {
    const ours = [];
    const reference = [];
    const parts = [];
    for (let i = 0; i <= OPEN_REPS; i++) {
      await session.value(() => window.__benchInavOpen.home());
      await e2e.sleep(OPEN_SETTLE_MS);
      const bare = await session.value((ops) => window.__benchInavOpen.loadsAlone(ops), loads);
      await e2e.sleep(OPEN_SETTLE_MS);
      const mine = await session.value((r, css, ms) => window.__benchInavOpen.open(r, css, ms), route, painted, OPEN_TIMEOUT_MS);
      if (i === 0) continue;
      ours.push(mine.ms);
      reference.push(bare);
      parts.push(mine);
    }
    report(`INAV page open ${name}`, median(ours), median(reference), 'ms', 1);
    const part = (key) => median(parts.map((p) => p[key])).toFixed(0);
    console.log(`bench: INAV page open ${name}, where the time goes (medians, ms): click to the route change ${part('routeMs')}, ` +
      `to the page's first frame in the document ${part('mountMs')} (the shell lets the old page fade out first), ` +
      `to its values painted ${part('loadMs')}`);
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
      for (const op of ops) {
        const [name, ...args] = Array.isArray(op) ? op : [op]
        const call = msp()[name.replace(/[?]$/, '')](...args)
        await (name.endsWith('?') ? call.catch(() => {}) : call)
      }
      await frame()
      return performance.now() - start
    },
    // From the click on the navigation entry to the frame after the page shows its values (what
    // painted names, no loading state); cut at the route change and at the first frame in which the
    // old page has gone and the new one is in the document.
    async open(route, painted, ms) {
      let routedAt = null
      let mountedAt = null
      const unhook = router.afterEach(() => { routedAt ??= performance.now() })
      const pages = document.querySelector('.app-main .app-page')
      const before = [...pages.children]
      const start = performance.now()
      document.querySelector('.sidebar [data-nav="' + route + '"]').click()
      for (;;) {
        await frame()
        const main = document.querySelector('.app-main')
        if (pages.children.length && before.every((el) => !el.isConnected)) mountedAt ??= performance.now()
        const ready = router.currentRoute.value.name === route && !shown(main.querySelector('.ils-loading'))
          && shown(main.querySelector(painted))
        if (ready) break
        if (performance.now() - start > ms) {
          unhook()
          throw new Error(route + ' did not show its values within ' + ms + ' ms')
        }
      }
      await frame()
      unhook()
      const end = performance.now()
      routedAt ??= start
      mountedAt ??= end
      return { ms: end - start, routeMs: routedAt - start, mountMs: mountedAt - routedAt, loadMs: end - mountedAt }
    },
  }
}
`;

// --------------------------------------------------------- programming save --

const SAVE_REPS = 5;
const SAVE_TIMEOUT_MS = 20_000;
const SAVED_NOTICE = 'EEPROM saved: Programming';
// Every logic condition in use, each comparing two values of its own, so that none is left out.
const ALL_CONDITIONS = Array.from({ length: 64 }, (_, i) => ({
  enabled: 1, activatorId: -1, operation: 1, operandAType: 0, operandAValue: i, operandBType: 0, operandBValue: 100 + i, flags: 0,
}));
// What the page's save sends: the armed check's status read, then the conditions, the controllers
// and the EEPROM write.
const SAVE_REQUESTS = ['MSPV2_INAV_STATUS', 'MSP2_INAV_SET_LOGIC_CONDITIONS', 'MSP2_INAV_SET_PROGRAMMING_PID', 'MSP_EEPROM_WRITE'];

// Each round runs the page's save operations alone through the service from the status page, then
// opens the programming page, edits one operand and clicks Save: both end at the first animation
// frame after the save is done (the page's: after its notice is on screen).
async function programmingSave({ session, fc, e2e }) {
  fc.setState({ logicConditions: ALL_CONDITIONS });
  const ours = [];
  const reference = [];
  const parts = [];
  for (let i = 0; i <= SAVE_REPS; i++) {
    await session.value(() => window.__benchInavOpen.home());
    await e2e.sleep(OPEN_SETTLE_MS);
    const bareSince = fc.mark();
    const bare = await session.value({ timeoutMs: SAVE_TIMEOUT_MS + 10_000 }, () => window.__benchInavSave.alone());
    const bareHeard = fc.requests({ since: bareSince }).length;
    await session.value((ms) => window.__benchInavSave.open(ms), OPEN_TIMEOUT_MS);
    await e2e.sleep(OPEN_SETTLE_MS);
    const since = fc.mark();
    const mine = await session.value({ timeoutMs: SAVE_TIMEOUT_MS + 10_000 }, (notice, ms) => window.__benchInavSave.save(notice, ms),
      SAVED_NOTICE, SAVE_TIMEOUT_MS);
    await session.value(() => window.__benchInavSave.answer());
    const heard = fc.requests({ since }).filter((e) => e.time >= mine.clickAt && e.time <= mine.doneAt);
    const written = heard.filter((e) => e.name === 'MSP2_INAV_SET_LOGIC_CONDITIONS').length;
    if (written !== ALL_CONDITIONS.length) throw new Error(`the page's save wrote ${written} logic conditions, not ${ALL_CONDITIONS.length}`);
    if (i === 0) continue;
    ours.push(mine.ms);
    reference.push(bare);
    parts.push({ ...mine, ...saveSplit(heard, mine), bareHeard });
  }
  await session.value(() => window.__benchInavOpen.home());
  const at = (key) => median(parts.map((p) => p[key]));
  report('INAV programming save', median(ours), median(reference), 'ms', 1);
  console.log(`bench: INAV programming save (${ALL_CONDITIONS.length} logic conditions in use; reference: the save's operations alone), ` +
    `where the time goes (medians, ms, from the controller's log): click to the status read ` +
    `${at('statusMs').toFixed(0)}, to the first logic condition ${at('firstMs').toFixed(0)}, the writes up to the EEPROM write ` +
    `${at('writesMs').toFixed(0)}, to the notice painted ${at('noticeMs').toFixed(0)}; the longest frame meanwhile ${at('longestFrameMs').toFixed(0)}; ` +
    `${at('others').toFixed(0)} other requests heard meanwhile (the page's status reads and the other polls), ` +
    `${at('bareHeard').toFixed(0)} requests in all for the operations alone`);
}

// The page's save cut at the requests the controller heard (its log and the page share the clock).
function saveSplit(heard, { clickAt, doneAt }) {
  const time = (name) => heard.find((e) => e.name === name)?.time;
  const status = time('MSPV2_INAV_STATUS') ?? clickAt;
  const first = time('MSP2_INAV_SET_LOGIC_CONDITIONS');
  const eeprom = time('MSP_EEPROM_WRITE');
  const own = heard.filter((e) => SAVE_REQUESTS.includes(e.name)).length;
  return { statusMs: status - clickAt, firstMs: first - status, writesMs: eeprom - first, noticeMs: doneAt - eeprom, others: heard.length - own };
}

const SAVE_HELPERS = `
if (!window.__benchInavSave) {
  const { store, router } = window.__e2eStores
  const shown = (el) => Boolean(el && el.getClientRects().length)
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const msp = () => store('connection').msp
  const saveButton = () => document.querySelector('.app-main [data-test="inav-page-save"]')
  window.__benchInavSave = {
    async alone() {
      const start = performance.now()
      await msp().loadStatus()
      await msp().saveProgramming()
      await frame()
      return performance.now() - start
    },
    async open(ms) {
      await router.push({ name: 'inav.programming' })
      const start = performance.now()
      const fc = store('inavFc')
      while (!(shown(saveButton()) && !document.querySelector('.app-main .ils-loading') && fc.LOGIC_CONDITIONS.length === 64)) {
        if (performance.now() - start > ms) throw new Error('the programming page did not load within ' + ms + ' ms')
        await frame()
      }
      return true
    },
    // One operand changed as the table changes it (a new list in the store), then the click on Save;
    // Date.now() at both ends for the controller's request times.
    async save(notice, ms) {
      const fc = store('inavFc')
      fc.LOGIC_CONDITIONS = fc.LOGIC_CONDITIONS.map((c, i) => (i === 0 ? { ...c, operandBValue: c.operandBValue === 100 ? 101 : 100 } : c))
      await frame()
      const button = saveButton()
      if (button.disabled) throw new Error('the Save button is disabled after the edit')
      const clickAt = Date.now()
      const start = performance.now()
      let last = start
      let longestFrameMs = 0
      button.click()
      for (;;) {
        await frame()
        const now = performance.now()
        longestFrameMs = Math.max(longestFrameMs, now - last)
        last = now
        const box = document.querySelector('.gd-box')
        if (shown(box) && box.textContent.includes(notice)) break
        if (now - start > ms) throw new Error('no notice "' + notice + '" within ' + ms + ' ms (dialog: ' + (box?.textContent.trim() ?? 'none') + ')')
      }
      await frame()
      return { ms: performance.now() - start, clickAt, doneAt: Date.now(), longestFrameMs }
    },
    async answer() {
      document.querySelector('.gd-box .gd-confirm').click()
      while (shown(document.querySelector('.gd-box'))) await frame()
      return true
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

// ----------------------------------------------------------------- receiver --

const RX_ROUNDS = 3;
const RX_FRAMES_MS = 6000;
const RX_SETTLE_MS = 1000;
const RX_SWEEP_HZ = 50;
// The page asks MSP_RC every 25 ms.
const RX_ASKED_PER_S = 40;

async function receiverSweep({ session, fc, e2e }) {
  await session.value((ms) => window.__benchInavReceiver.open(ms), OPEN_TIMEOUT_MS);
  // sweepHidden: the same sweep with the channel bars out of the layout, so the page still takes and
  // patches every reply but draws no bar; it tells drawing from the rest.
  const rounds = { still: [], sweep: [], sweepHidden: [] };
  try {
    for (let round = 0; round < RX_ROUNDS; round++) {
      for (const state of Object.keys(rounds)) {
        const stop = state === 'still' ? null : fc.sweepRc({ hz: RX_SWEEP_HZ });
        await session.value((hide) => window.__benchInavReceiver.hideBars(hide), state === 'sweepHidden');
        try {
          await e2e.sleep(RX_SETTLE_MS);
          const since = fc.mark();
          const frames = await session.value({ timeoutMs: RX_FRAMES_MS + 30_000 }, (ms) => window.__benchInavReceiver.frames(ms), RX_FRAMES_MS);
          frames.askedPerS = fc.requests({ code: 'MSP_RC', since }).length / (frames.ms / 1000);
          rounds[state].push(frames);
        } finally {
          stop?.();
        }
      }
    }
  } finally {
    await session.value(() => window.__benchInavReceiver.hideBars(false));
    await session.value(() => window.__benchInavPages.leave());
  }
  const at = (state, key) => median(rounds[state].map((r) => r[key]));
  const total = (state, key) => rounds[state].reduce((sum, r) => sum + r[key], 0);
  report(`INAV receiver frame time at ${RX_SWEEP_HZ} Hz RC`, at('sweep', 'median'), at('still', 'median'), 'ms', 2);
  console.log(`bench: INAV receiver frame time at ${RX_SWEEP_HZ} Hz RC, where the time goes: with the channel bars out of the layout ` +
    `${at('sweepHidden', 'median').toFixed(2)} ms (the replies taken and patched, nothing drawn), so drawing the moving bars adds ` +
    `${(at('sweep', 'median') - at('sweepHidden', 'median')).toFixed(2)} ms`);
  console.log(`bench: INAV receiver stale frames: ours ${total('sweep', 'stale')} of ${total('sweep', 'checked')} frames after an MSP_RC reply ` +
    `at ${RX_SWEEP_HZ} Hz RC (still sticks: ${total('still', 'stale')} of ${total('still', 'checked')}), aim 0`);
  report(`INAV receiver RC replies at ${RX_SWEEP_HZ} Hz RC (reference: asked every 25 ms)`, at('sweep', 'repliesPerS'), RX_ASKED_PER_S, 'replies/s', 1);
  for (const state of Object.keys(rounds)) {
    console.log(`bench: INAV receiver (${state} sticks), medians over ${RX_ROUNDS} rounds of ${RX_FRAMES_MS / 1000} s: ` +
      `${at(state, 'count').toFixed(0)} frames, p95 ${at(state, 'p95').toFixed(1)} ms, ${(at(state, 'longShare') * 100).toFixed(1)} % over 20 ms; ` +
      `MSP_RC at the controller ${at(state, 'askedPerS').toFixed(1)}/s, replies on the page ${at(state, 'repliesPerS').toFixed(1)}/s; ` +
      `script in animation-frame callbacks ${at(state, 'frameScriptMs').toFixed(2)} ms a frame`);
  }
}

// What a frame shows is read where the browser has run the frame's animation-frame callbacks and
// its layout, just before it paints: a ResizeObserver on a probe whose width changes every frame. The
// MSP_RC replies are seen as they land in the store (a synchronous watcher), before anything draws.
const RECEIVER_HELPERS = `
if (!window.__benchInavReceiver) {
  const { store, router } = window.__e2eStores
  // The root component, for its $watch.
  const root = document.querySelector('#app')._vnode.component.proxy
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const shown = (el) => Boolean(el && el.getClientRects().length)
  const bars = () => [...document.querySelectorAll('[data-test="receiver-channels"] [data-test="receiver-bar-value"]')]
  window.__benchInavReceiver = {
    async open(ms) {
      await window.__benchInavPages.leave()
      await router.push({ name: 'inav.receiver' })
      const start = performance.now()
      while (!(shown(bars()[3]) && !document.querySelector('.app-main .ils-loading'))) {
        if (performance.now() - start > ms) throw new Error('the receiver page showed no channels within ' + ms + ' ms')
        await frame()
      }
      return true
    },
    hideBars(hide) {
      document.getElementById('bench-hide-bars')?.remove()
      if (hide) {
        const style = document.createElement('style')
        style.id = 'bench-hide-bars'
        style.textContent = '[data-test="receiver-channels"] ul { display: none !important }'
        document.head.append(style)
      }
      return hide
    },
    frames(ms) {
      const fc = store('inavFc')
      let latest = null
      let replies = 0
      const unwatch = root.$watch(() => fc.RC, (rc) => {
        latest = rc.channels.slice(0, 4)
        replies++
      }, { flush: 'sync' })
      const probe = document.createElement('div')
      probe.style.cssText = 'position:fixed;left:-20px;top:0;height:1px;width:1px;pointer-events:none'
      document.body.append(probe)
      let checked = 0
      let stale = 0
      const observer = new ResizeObserver(() => {
        if (!latest) return
        const values = bars().slice(0, 4).map((el) => Number(el.textContent.trim()))
        checked++
        if (values.length < 4 || values.some((v, i) => v !== latest[i])) stale++
      })
      observer.observe(probe)
      const scriptStart = window.__benchFrameScriptMs?.() ?? 0
      return new Promise((resolve) => {
        const deltas = []
        let first = null
        let last = null
        const tick = (now) => {
          probe.style.width = probe.style.width === '1px' ? '2px' : '1px'
          if (last !== null) deltas.push(now - last)
          first ??= now
          last = now
          if (now - first < ms) return requestAnimationFrame(tick)
          observer.disconnect()
          unwatch()
          probe.remove()
          deltas.sort((a, b) => a - b)
          resolve({
            ms: last - first, count: deltas.length, median: deltas[deltas.length >> 1], p95: deltas[Math.floor(deltas.length * 0.95)],
            longShare: deltas.filter((d) => d > 20).length / deltas.length, checked, stale, repliesPerS: replies / ((last - first) / 1000),
            frameScriptMs: ((window.__benchFrameScriptMs?.() ?? 0) - scriptStart) / deltas.length,
          })
        }
        requestAnimationFrame(tick)
      })
    },
  }
}
`;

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
  window.__benchFrameScriptMs = () => frameScript.ms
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
