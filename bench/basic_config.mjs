// The Basic configuration page in the real window with the test vehicle's set-up copter (1,200
// parameters, sixteen servo outputs with motors on the first four): from the route change to the
// Servo tab's fields painted (the page opens on its Serial tab and the Servo tab is chosen at
// once), against the same sixteen rows of fields (function button, three number inputs, a check
// box and a bar) built by a page script in the same window. Where our time goes is printed beside
// the figure.
// Standalone: node bench/basic_config.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { connectForParams, openRounds } from './page_open.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const PARAMS = 1200;
const OPEN_REPS = 9;
// Long enough for the collector to clear what the last run left behind.
const SETTLE_MS = 1500;
const PEER_LIFETIME_MS = 15 * 60 * 1000;
const WINDOW = { width: 1280, height: 800 };
const AIM = 1.5;

export async function basicConfigFigures() {
  const e2e = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { STORE_HELPERS, launch } = e2e;
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addFtpServer } = await import(join(REPO, 'tests/peers/vehicle/ftp.mjs'));
  const app = await launch();
  const session = app.session;
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
  try {
    await session.setWindowRect(WINDOW);
    await session.executeScript(STORE_HELPERS + PAGE_HELPERS);
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    addParamServer(vehicle, { set: 'copter', ftp: addFtpServer(vehicle, {}) });
    await connectForParams(e2e, session, link.address.port, PARAMS);

    const open = await openRounds(e2e, session, {
      reps: OPEN_REPS, settleMs: SETTLE_MS,
      bare: () => window.__benchBasic.openBare(), removeBare: () => window.__benchBasic.removeBare(),
      ours: () => window.__benchBasic.openOurs(), leave: () => window.__benchBasic.leave(),
    });
    const ours = median(open.ours);
    const reference = median(open.reference);
    report('basic_config_open', ours, reference, 'ms', 1);
    printSplit(open.parts, reference, ours / reference > AIM);
    await session.value(() => window.__e2eStores.disconnect());
  } finally {
    await link.close();
    await app.close();
  }
}

// Means of the parts of our open: the router, the frame's fade of the previous page, the page's
// set-up to its tab strip in the document,
// the choice of the Servo tab to its rows in the document, then style, layout and paint.
function printSplit(parts, reference, missed) {
  const mean = (key) => parts.reduce((sum, p) => sum + p[key], 0) / parts.length;
  const own = median(parts.map((p) => p.paintedMs - p.leaveMs));
  console.log(`bench: basic_config_open split, mean${missed ? ' (aim missed)' : ''}: router ${mean('routerMs').toFixed(1)} ms, ` +
    `the frame fading the previous page out ${mean('leaveMs').toFixed(1)} ms, page set-up to its tabs ${mean('pageMs').toFixed(1)} ms, ` +
    `servo tab rendered ${mean('tabMs').toFixed(1)} ms, style, layout and paint ${mean('paintMs').toFixed(1)} ms; ` +
    `servo rows ${mean('rows').toFixed(0)}; without the fade, median ${own.toFixed(1)} ms, ratio ${(own / reference).toFixed(2)}`);
}

// In the page: our navigation and tab choice, and the bare rows, both timed to the second animation
// frame after their fields are in the document (the first frame that has painted them).
const PAGE_HELPERS = `
if (!window.__benchBasic) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const painted = async () => { await frame(); await frame(); return performance.now() }
  // Checked after every task rather than every frame, so a render is seen when it lands.
  const until = async (test) => {
    const end = performance.now() + 10000
    while (!test()) {
      if (performance.now() > end) throw new Error('the page did not show its fields')
      await new Promise((resolve) => setTimeout(resolve, 0))
    }
  }

  window.__benchBasic = {
    async leave() {
      await window.__e2eStores.router.push('/')
      return true
    },
    async openOurs() {
      const { router } = window.__e2eStores
      const area = document.querySelector('.app-page')
      const leaving = area.firstElementChild
      let faded = null
      const t0 = performance.now()
      // The frame fades the previous page out, removes it and then mounts the next one in the same task.
      area.removeChild = function (child) {
        if (child === leaving) faded = performance.now()
        return Element.prototype.removeChild.call(this, child)
      }
      await router.push('/basic-config')
      const routed = performance.now()
      // The Servo tab is chosen as soon as the strip is there, before the first tab has painted.
      await until(() => document.querySelectorAll('[data-test=basic-config-page] [role=tab]').length > 2)
      const page = performance.now()
      delete area.removeChild
      document.querySelectorAll('[data-test=basic-config-page] [role=tab]')[2].click()
      // The render the click queued runs as a microtask ahead of this one: seen here, not a task later.
      await Promise.resolve()
      await until(() => document.querySelector('[data-test=basic-servo] [data-param=SERVO16_MAX]'))
      const rendered = performance.now()
      const at = await painted()
      const left = Math.max(faded ?? routed, routed)
      return {
        paintedMs: at - t0,
        routerMs: routed - t0,
        leaveMs: left - routed,
        pageMs: page - left,
        tabMs: rendered - page,
        paintMs: at - rendered,
        rows: document.querySelectorAll('[data-test=basic-servo] tr[data-servo]').length,
      }
    },
    async openBare() {
      const params = window.__e2eStores.store('parameters').params
      const value = (name) => params.find((p) => p.name === name)?.value ?? ''
      const t0 = performance.now()
      const host = document.createElement('div')
      host.id = 'bench-bare'
      host.style.cssText = 'position:fixed;inset:0;z-index:99999;overflow:auto;background:#fff;color:#000;font:13px sans-serif'
      const table = document.createElement('table')
      const body = table.createTBody()
      for (let n = 1; n <= 16; n++) {
        const row = body.insertRow()
        row.insertCell().textContent = String(n)
        const fn = document.createElement('button')
        fn.textContent = String(value('SERVO' + n + '_FUNCTION'))
        row.insertCell().appendChild(fn)
        for (const field of ['MIN', 'TRIM', 'MAX']) {
          const input = document.createElement('input')
          input.type = 'number'
          input.value = String(value('SERVO' + n + '_' + field))
          row.insertCell().appendChild(input)
        }
        const box = document.createElement('input')
        box.type = 'checkbox'
        box.checked = value('SERVO' + n + '_REVERSED') === 1
        row.insertCell().appendChild(box)
        const bar = document.createElement('div')
        bar.style.cssText = 'width:120px;height:8px;background:#ddd'
        bar.appendChild(document.createElement('div')).style.cssText = 'width:40%;height:8px;background:#2f7d12'
        row.insertCell().appendChild(bar)
      }
      host.append(table)
      document.body.appendChild(host)
      const at = await painted()
      return { paintedMs: at - t0 }
    },
    removeBare() {
      document.getElementById('bench-bare')?.remove()
      return true
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  basicConfigFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
