// The Sensors page in the real window against the test vehicle and its calibration peer.
// (a) Frames per calibration: each flow driven from the page by clicks (ArduPilot accelerometer,
// level, barometer, two-compass calibration and CompassMot; PX4 accelerometer and compass), the
// calibration frames the vehicle received counted, against the same flow driven by a page script
// that sends each step once with an untracked _sendCommand (no time-outs, no resends), same run.
// (b) Page open with 1,200 parameters: the route change to the Compass tab's fields painted,
// against the same fields built without logic (a bare table and inputs) in the same window.
// Standalone: node bench/sensors_page.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { connectForParams, openRounds } from './page_open.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const OPEN_REPS = 7;
const SETTLE_MS = 1500;
// After a flow: a resend or a repeated ending still on its way is counted too.
const TAIL_MS = 1200;
const PEER_LIFETIME_MS = 15 * 60 * 1000;
const FLOW_TIMEOUT_MS = 30_000;
const WINDOW = { width: 1280, height: 800 };
const QUICK = {
  accel: { requestMs: 100, sampleMs: 150 },
  level: { ms: 800 },
  baro: { ms: 800 },
  compasses: [{ speed: 20 }, { speed: 16 }],
  compass: { tickMs: 60 },
  compassMot: { hz: 10, rampMs: 1500 },
  px4: { tickMs: 40, sideTicks: 2 },
};
const COMPASSMOT_SAMPLES = 10;

// MAV_CMD and the messages a calibration sends.
const CMD = { PREFLIGHT_CALIBRATION: 241, DO_START_MAG_CAL: 42424, ACCELCAL_VEHICLE_POS: 42429 };
const CALIBRATION_COMMANDS = new Set([241, 42006, 42424, 42425, 42426, 42429]);
const isCalibrationFrame = (r) => ((r.name === 'COMMAND_LONG' || r.name === 'COMMAND_INT') && CALIBRATION_COMMANDS.has(r.fields.command))
  || (r.name === 'COMMAND_ACK' && r.fields.command === CMD.PREFLIGHT_CALIBRATION);

export async function sensorsFigures() {
  const { STORE_HELPERS, launch, until, sleep, noOverlay, answerDialog } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addCalibration } = await import(join(REPO, 'tests/peers/vehicle/calibration.mjs'));
  const app = await launch();
  const session = app.session;
  const tools = { session, until, sleep, noOverlay, answerDialog };
  try {
    await session.setWindowRect(WINDOW);
    await session.executeScript(STORE_HELPERS + PAGE_HELPERS);
    for (const { identity, set, flows } of VEHICLES) {
      const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
      try {
        const vehicle = link.addVehicle({ systemId: 1, identity });
        const server = addParamServer(vehicle, { set });
        const cal = addCalibration(vehicle, QUICK);
        await connectForParams(tools, session, link.address.port, server.params().length);
        if (identity === 'arducopter') await openFigures(tools);
        for (const flow of flows) {
          await session.value(() => window.__benchSensors.leave());
          await sleep(SETTLE_MS);
          const reference = await counted(tools, vehicle, () => flow.reference({ ...tools, cal }));
          await session.value(() => window.__benchSensors.openPage());
          await session.waitFor('[data-test=sensors-page]');
          const ours = await counted(tools, vehicle, () => flow.ours({ ...tools, cal }));
          report(`calibration_${flow.name}_frames`, ours.length, reference.length, 'frames', 0);
          if (ours.length > reference.length * 1.2) console.log(`bench: calibration_${flow.name}_frames split: ours ${describe(ours)}; reference ${describe(reference)}`);
        }
        await session.value(() => window.__benchSensors.leave());
        await session.value(() => window.__e2eStores.disconnect());
      } finally {
        await link.close();
      }
    }
  } finally {
    await app.close();
  }
}

// The calibration frames the vehicle received from the program while run() ran, and just after.
async function counted({ sleep }, vehicle, run) {
  const mark = vehicle.mark();
  await run();
  await sleep(TAIL_MS);
  return vehicle.frames(undefined, { since: mark }).filter((r) => r.sysid === 255 && isCalibrationFrame(r));
}

function describe(frames) {
  const counts = new Map();
  for (const r of frames) {
    const key = `${r.name} ${r.fields.command}`;
    counts.set(key, (counts.get(key) ?? 0) + 1);
  }
  return [...counts].map(([key, n]) => `${n} × ${key}`).join(', ');
}

// ---------------------------------------------------------------- the flows --

const send = (session, command, params) => session.value((c, p) => window.__benchSensors.send(c, p), command, params);
const ended = ({ until, cal }, kind) => until(`the ${kind} run's end`, () => ['success', 'failed'].includes(cal.last(kind)?.outcome), FLOW_TIMEOUT_MS);
const pageState = ({ session, until }, member) => until(`${member} success`, () => session.value((m) => window.__e2eStores.store('calibration')[m] === 'success', member), FLOW_TIMEOUT_MS);

async function press(tools, css) {
  await tools.noOverlay(tools.session);
  await tools.session.clickOn(css);
}
async function tab(tools, id) {
  await tools.noOverlay(tools.session);
  await tools.session.value((t) => window.__benchSensors.tab(t), id);
  await tools.until(`the ${id} tab`, () => tools.session.value((t) => Boolean(document.querySelector(`[data-test=sensors-page] [data-tab=${t}]`)), id));
}
async function closeSuccess(tools) {
  await tools.session.clickOn('[data-test=cal-success-later]');
  await tools.noOverlay(tools.session);
}

// One page flow: the tab, its start button, then what the flow waits for and presses.
function pageFlow(tabId, start, member, between = async () => {}) {
  return async (tools) => {
    await tab(tools, tabId);
    await press(tools, start);
    await between(tools);
    await pageState(tools, member);
    await closeSuccess(tools);
  };
}

const awaitingPosition = ({ until, cal }, pos) => until(`position ${pos} asked for`, () => cal.state.awaitingPosition === pos, FLOW_TIMEOUT_MS);
const enoughSamples = ({ until, cal }) => until('CompassMot samples', () => (cal.current('compassMot')?.samples ?? 0) >= COMPASSMOT_SAMPLES, FLOW_TIMEOUT_MS);

const ARDUPILOT_FLOWS = [
  {
    name: 'ardupilot_accel',
    ours: pageFlow('accel', '[data-test=accel-start]', 'accelState', async (tools) => {
      for (let pos = 1; pos <= 6; pos++) {
        await awaitingPosition(tools, pos);
        await press(tools, '[data-test=accel-confirm]');
      }
    }),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1, 0, 0]);
      for (let pos = 1; pos <= 6; pos++) {
        await awaitingPosition(tools, pos);
        await send(tools.session, CMD.ACCELCAL_VEHICLE_POS, [pos, 0, 0, 0, 0, 0, 0]);
      }
      await ended(tools, 'accel');
    },
  },
  {
    name: 'ardupilot_level',
    ours: pageFlow('level', '[data-test=level-start]', 'levelState'),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 2, 0, 0]);
      await ended(tools, 'level');
    },
  },
  {
    name: 'ardupilot_baro',
    ours: pageFlow('baro', '[data-test=baro-start]', 'baroState'),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 0, 1, 0, 0, 0, 0]);
      await ended(tools, 'baro');
    },
  },
  {
    name: 'ardupilot_compass',
    ours: pageFlow('compass', '[data-test=compass-start]', 'compassState'),
    async reference(tools) {
      await send(tools.session, CMD.DO_START_MAG_CAL, [0, 1, 1, 0, 0, 0, 0]);
      await ended(tools, 'compass');
    },
  },
  {
    name: 'ardupilot_compassmot',
    ours: pageFlow('compassMot', '[data-test=compassmot-toggle]', 'compassMotState', async (tools) => {
      await tools.answerDialog(tools.session, { confirm: true });
      await enoughSamples(tools);
      await press(tools, '[data-test=compassmot-toggle]');
    }),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 1, 0]);
      await enoughSamples(tools);
      await tools.session.value(() => window.__benchSensors.finishCompassMot());
      await ended(tools, 'compassMot');
    },
  },
];

const PX4_FLOWS = [
  {
    name: 'px4_accel',
    ours: pageFlow('accel', '[data-test=accel-start]', 'accelState'),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1, 0, 0]);
      await ended(tools, 'accel');
    },
  },
  {
    name: 'px4_compass',
    ours: pageFlow('compass', '[data-test=compass-start]', 'compassState'),
    async reference(tools) {
      await send(tools.session, CMD.PREFLIGHT_CALIBRATION, [0, 1, 0, 0, 0, 0, 0]);
      await ended(tools, 'compass');
    },
  },
];

const VEHICLES = [
  { identity: 'arducopter', set: 'copter', flows: ARDUPILOT_FLOWS },
  { identity: 'px4', set: 'px4-setup', flows: PX4_FLOWS },
];

// ------------------------------------------------------------ the page open --

async function openFigures({ session, sleep }) {
  // The bare fields take their values from the configuration the page loads.
  await session.value(() => window.__benchSensors.openCompass());
  await session.value(() => window.__benchSensors.leave());
  await sleep(SETTLE_MS);
  const open = await openRounds({ sleep }, session, {
    reps: OPEN_REPS, settleMs: SETTLE_MS,
    bare: () => window.__benchSensors.openBare(), removeBare: () => window.__benchSensors.removeBare(),
    ours: () => window.__benchSensors.openCompass(), leave: () => window.__benchSensors.leave(),
  });
  const reference = median(open.reference);
  report('sensors_open', median(open.ours), reference, 'ms', 1);
  const mean = (key) => open.parts.reduce((sum, p) => sum + p[key], 0) / open.parts.length;
  const own = median(open.parts.map((p) => p.paintedMs - p.leaveMs));
  console.log(`bench: sensors_open split, mean: router ${mean('routerMs').toFixed(1)} ms, the frame fading the previous page out ` +
    `${mean('leaveMs').toFixed(1)} ms, page set-up and first tab ${mean('pageMs').toFixed(1)} ms, tab change to the Compass fields ` +
    `${mean('tabMs').toFixed(1)} ms, style, layout and paint ${mean('paintMs').toFixed(1)} ms; ` +
    `without the fade, median ${own.toFixed(1)} ms, ratio ${(own / reference).toFixed(2)}`);
}

// In the page: the page's own open to the Compass tab painted, the bare fields, and the reference's
// steps. Timed to the second animation frame after the fields are in the document.
const PAGE_HELPERS = `
if (!window.__benchSensors) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const painted = async () => { await frame(); await frame(); return performance.now() }
  const until = async (test) => { while (!test()) await frame() }
  const { store } = window.__e2eStores
  const service = () => store('connection').mavlink

  window.__benchSensors = {
    async leave() {
      await window.__e2eStores.router.push('/')
      return true
    },
    async openPage() {
      await window.__e2eStores.router.push('/sensors')
      return true
    },
    tab(id) {
      const tabs = [...document.querySelectorAll('[data-test=sensors-page] [role=tab]')]
      // The window runs in English.
      const labels = { accel: 'Accelerometer', level: 'Level', compass: 'Compass', baro: 'Barometer', compassMot: 'CompassMot' }
      tabs.find((t) => t.innerText.trim() === labels[id])?.click()
      return true
    },
    async openCompass() {
      const area = document.querySelector('.app-page')
      const leaving = area.firstElementChild
      const marks = {}
      // The frame fades the previous page out, removes it and then mounts the next one.
      area.removeChild = function (child) {
        if (child === leaving) marks.faded = performance.now()
        return Element.prototype.removeChild.call(this, child)
      }
      const t0 = performance.now()
      await window.__e2eStores.router.push('/sensors')
      marks.routed = performance.now()
      await until(() => document.querySelector('[data-test=sensors-page] [role=tab]'))
      const paged = performance.now()
      delete area.removeChild
      window.__benchSensors.tab('compass')
      await until(() => document.querySelector('[data-test=compass-table] tbody tr') && document.querySelector('[data-test=compass-settings]'))
      const fields = performance.now()
      const at = await painted()
      const faded = Math.max(marks.faded ?? marks.routed, marks.routed)
      return {
        paintedMs: at - t0, routerMs: marks.routed - t0, leaveMs: faded - marks.routed, pageMs: paged - faded,
        tabMs: fields - paged, paintMs: at - fields,
      }
    },
    // The Compass tab's fields as plain elements: the three slots' table, the priority list and the
    // settings, from the same values.
    async openBare() {
      const config = store('calibration').compassConfig
      const t0 = performance.now()
      const host = document.createElement('div')
      host.id = 'bench-bare'
      host.style.cssText = 'position:fixed;inset:0;z-index:99999;overflow:auto;background:#fff;color:#000;font:13px sans-serif'
      const table = document.createElement('table')
      const head = table.createTHead().insertRow()
      for (const title of ['#', 'DevID', 'Bus', 'DevType', 'Enable', 'External', 'Orientation', 'Offsets', '']) head.appendChild(document.createElement('th')).textContent = title
      const body = table.createTBody()
      config.compasses.forEach((c, i) => {
        const row = body.insertRow()
        for (const text of [i + 1, c.devId, c.busType + ':' + c.bus, c.devType]) row.insertCell().textContent = String(text)
        const use = document.createElement('input')
        use.type = 'checkbox'
        use.checked = c.use
        row.insertCell().appendChild(use)
        row.insertCell().textContent = c.external ? 'EXT' : 'INT'
        const orient = document.createElement('select')
        orient.appendChild(new Option(String(c.orient), String(c.orient)))
        row.insertCell().appendChild(orient)
        row.insertCell().textContent = 'X=' + Math.round(c.ofsX) + ' Y=' + Math.round(c.ofsY) + ' Z=' + Math.round(c.ofsZ)
        row.insertCell().textContent = '●'
      })
      const list = document.createElement('ol')
      for (const slot of store('calibration').compassPriority) {
        const item = list.appendChild(document.createElement('li'))
        item.textContent = 'Compass ' + (slot + 1)
        item.append(document.createElement('button'), document.createElement('button'))
      }
      const settings = document.createElement('div')
      for (const label of ['Auto Declination', 'Auto-learn Offsets']) {
        const box = document.createElement('input')
        box.type = 'checkbox'
        settings.append(box, label)
      }
      const fit = document.createElement('select')
      fit.appendChild(new Option(String(config.calFit), String(config.calFit)))
      settings.append(fit)
      for (const value of [config.decDeg, config.decMin]) {
        const field = document.createElement('input')
        field.value = String(value)
        settings.append(field)
      }
      host.append(table, list, settings)
      document.body.appendChild(host)
      const at = await painted()
      return { paintedMs: at - t0 }
    },
    removeBare() {
      document.getElementById('bench-bare')?.remove()
      return true
    },
    // The reference: each step once, untracked.
    send(command, params) {
      service()._sendCommand(command, ...params)
      return true
    },
    finishCompassMot() {
      service()._send({ name: 'COMMAND_ACK', ...service()._target(), command: 241, result: 0, progress: 0, result_param2: 0 })
      return true
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  sensorsFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
