// The parameters page in the real window with 1,200 and 10,000 parameters from the test vehicle:
// navigation to the first painted frame with rows, and a key typed into the search field to the next
// painted frame; each against a bare HTML table of the same rows built (and filtered by a plain input
// handler) by a page script in the same window. Where our time goes is printed beside the figures.
// Standalone: node bench/params_page.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { connectForParams, openRounds } from './page_open.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const SIZES = [1200, 10000];
// The test vehicle's generated sets of those sizes.
const SETS = { 1200: 'ardupilot', 10000: 'large' };
const OPEN_REPS = 7;
const SEARCH_ROUNDS = 3;
// Typed one key at a time, then taken back: each key narrows or widens the rows shown.
const KEYS = ['R', 'C', '1', '\uE003', '\uE003', '\uE003'];
// Long enough for the collector to clear what the last run left behind.
const SETTLE_MS = 1500;
const PEER_LIFETIME_MS = 15 * 60 * 1000;
const WINDOW = { width: 1280, height: 800 };

export async function paramsPageFigures() {
  const e2e = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { STORE_HELPERS, launch, sleep } = e2e;
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addFtpServer } = await import(join(REPO, 'tests/peers/vehicle/ftp.mjs'));
  const app = await launch();
  const session = app.session;
  try {
    await session.setWindowRect(WINDOW);
    await session.executeScript(STORE_HELPERS + PAGE_HELPERS);
    for (const size of SIZES) {
      const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
      try {
        const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
        const ftp = addFtpServer(vehicle, {});
        addParamServer(vehicle, { set: SETS[size], ftp });
        await connectForParams(e2e, session, link.address.port, size);

        const open = await openRounds(e2e, session, {
          reps: OPEN_REPS, settleMs: SETTLE_MS,
          bare: () => window.__benchParams.openBare(), removeBare: () => window.__benchParams.removeBare(),
          ours: () => window.__benchParams.openOurs(), leave: () => window.__benchParams.leave(),
        });

        const search = { ours: [], reference: [], parts: [] };
        await session.value(() => window.__benchParams.openOurs());
        await sleep(SETTLE_MS);
        for (let round = 0; round < SEARCH_ROUNDS; round++) {
          search.parts.push(...await typeKeys(session, sleep, '[data-test=param-search] input'));
          await session.value(() => window.__benchParams.openBare());
          await sleep(SETTLE_MS);
          search.reference.push(...(await typeKeys(session, sleep, '#bench-bare-search')).map((k) => k.paintedMs));
          await session.value(() => window.__benchParams.removeBare());
          await sleep(SETTLE_MS);
        }
        search.ours = search.parts.map((k) => k.paintedMs);
        await session.value(() => window.__benchParams.leave());

        report(`parameters page open, ${size} parameters (reference: bare table)`, median(open.ours), median(open.reference), 'ms', 1);
        printOpenSplit(size, open.parts);
        report(`parameters search keystroke, ${size} parameters (reference: bare table)`, median(search.ours), median(search.reference), 'ms', 1);
        printSearchSplit(size, search.parts);
        await session.value(() => window.__e2eStores.disconnect());
      } finally {
        await link.close();
      }
    }
  } finally {
    await app.close();
  }
}

// Sends each key to the field through WebDriver; the page notes when the key went down and when the
// frame after it was painted.
async function typeKeys(session, sleep, selector) {
  const field = await session.findElement(selector);
  await session.value(() => window.__benchParams.startKeys());
  for (const [i, key] of KEYS.entries()) {
    await session.sendKeys(field, key);
    await session.value((n) => window.__benchParams.keyDone(n), i + 1);
    await sleep(100);
  }
  return session.value(() => window.__benchParams.keys());
}

// Means of the parts of our open: router (guards and route resolution), the frame's transition
// (the previous page fading out), the page's set-up and first render, then style, layout and paint.
function printOpenSplit(size, parts) {
  const mean = (key) => parts.reduce((sum, p) => sum + p[key], 0) / parts.length;
  console.log(`bench: parameters page open split, ${size} parameters, mean: router ${mean('routerMs').toFixed(1)} ms, ` +
    `the frame fading the previous page out ${mean('leaveMs').toFixed(1)} ms, page set-up and render ${mean('renderMs').toFixed(1)} ms, ` +
    `style, layout and paint ${mean('paintMs').toFixed(1)} ms; rows rendered ${mean('rows').toFixed(0)}`);
}

function printSearchSplit(size, parts) {
  const mean = (key) => parts.reduce((sum, p) => sum + p[key], 0) / parts.length;
  console.log(`bench: parameters search keystroke split, ${size} parameters, mean: key down to input ${mean('inputMs').toFixed(1)} ms, ` +
    `filter and render ${mean('renderMs').toFixed(1)} ms, style, layout and paint ${mean('paintMs').toFixed(1)} ms`);
}

// In the page: our navigation and the bare table, both timed to the second animation frame after
// their rows are in the document (the first frame that has painted them), and the key probe.
const PAGE_HELPERS = `
if (!window.__benchParams) {
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const painted = async () => { await frame(); await frame(); return performance.now() }
  let probe = null
  let keys = []
  let pending = null

  document.addEventListener('keydown', () => {
    if (probe) pending = { down: performance.now() }
  }, true)
  // Before the field's own handler (capture), then after it and the render its change queued, which
  // runs as a microtask once that handler has returned.
  document.addEventListener('input', () => {
    if (pending) pending.input = performance.now()
  }, true)
  document.addEventListener('input', () => {
    const key = pending
    if (!key) return
    pending = null
    key.rendered = performance.now()
    painted().then((at) => {
      key.painted = at
      keys.push({ inputMs: key.input - key.down, renderMs: key.rendered - key.input, paintMs: key.painted - key.rendered, paintedMs: key.painted - key.down })
    })
  })

  window.__benchParams = {
    async leave() {
      await window.__e2eStores.router.push('/')
      return true
    },
    async openOurs() {
      const { router } = window.__e2eStores
      const area = document.querySelector('.app-page')
      const leaving = area.firstElementChild
      const marks = {}
      const t0 = performance.now()
      // The frame fades the previous page out, removes it and then mounts the next one in the same task.
      area.removeChild = function (child) {
        if (child === leaving) marks.faded = performance.now()
        return Element.prototype.removeChild.call(this, child)
      }
      const observer = new MutationObserver(() => {
        if (!marks.inserted && document.querySelector('[data-test=parameters-page] .pt-row')) marks.inserted = performance.now()
      })
      observer.observe(area, { childList: true, subtree: true })
      await router.push('/parameters')
      marks.routed = performance.now()
      while (!document.querySelector('[data-test=parameters-page] .pt-row')) await frame()
      const at = await painted()
      observer.disconnect()
      delete area.removeChild
      const faded = Math.max(marks.faded ?? marks.routed, marks.routed)
      const inserted = marks.inserted ?? at
      return {
        paintedMs: at - t0,
        routerMs: marks.routed - t0,
        leaveMs: faded - marks.routed,
        renderMs: inserted - faded,
        paintMs: at - inserted,
        rows: document.querySelectorAll('.pt-row').length,
      }
    },
    async openBare() {
      const params = window.__e2eStores.store('parameters').params
      const t0 = performance.now()
      const host = document.createElement('div')
      host.id = 'bench-bare'
      host.style.cssText = 'position:fixed;inset:0;z-index:99999;overflow:auto;background:#fff;color:#000;font:13px sans-serif'
      const search = document.createElement('input')
      search.id = 'bench-bare-search'
      const table = document.createElement('table')
      const head = table.createTHead().insertRow()
      for (const title of ['Name', 'Value', 'Default', 'Description']) head.appendChild(document.createElement('th')).textContent = title
      const body = table.createTBody()
      for (const p of params) {
        const row = body.insertRow()
        row.insertCell().textContent = p.name
        row.insertCell().textContent = String(p.value)
        row.insertCell().textContent = String(p.default)
        row.insertCell().textContent = ''
      }
      const rows = [...body.rows]
      search.addEventListener('input', () => {
        const query = search.value.trim().toLowerCase()
        for (const row of rows) row.style.display = row.cells[0].textContent.toLowerCase().includes(query) ? '' : 'none'
      })
      host.append(search, table)
      document.body.appendChild(host)
      const at = await painted()
      return { paintedMs: at - t0 }
    },
    removeBare() {
      document.getElementById('bench-bare')?.remove()
      return true
    },
    startKeys() {
      probe = {}
      keys = []
      return true
    },
    async keyDone(count) {
      const end = performance.now() + 5000
      while (keys.length < count) {
        if (performance.now() > end) throw new Error('key ' + count + ' was not painted')
        await frame()
      }
      return true
    },
    keys() {
      probe = null
      return keys
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  paramsPageFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
