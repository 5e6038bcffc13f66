// The account service in the real window, against its stand-in answering after a fixed 30 ms:
// - cloud-sign-in: the profile page's Sign in click to the user's name painted on it,
//   against a bare page fetch of the same request plus one frame;
// - cloud-config-list-1000: one page of 1,000 configuration records, from the answer read to all
//   cards painted, against a bare DOM list of the same rows and fields built in the same window.
// Medians of 10. Where our time goes is printed beside the figures.
// Standalone: node bench/cloud.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const LATENCY_MS = 30;
const REPS = 10;
const RECORDS = 1000;
const SETTLE_MS = 800;
const PEER_LIFETIME_MS = 15 * 60 * 1000;
const WINDOW = { width: 1280, height: 800 };
const USER = { account: 'pilot', password: 'correct-horse-1' };

export async function cloudFigures() {
  const { STORE_HELPERS, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { startAccountService } = await import(join(REPO, 'tests/peers/account/server.mjs'));
  const { seedConfigs } = await import(join(REPO, 'tests/peers/account/configs.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addFtpServer } = await import(join(REPO, 'tests/peers/vehicle/ftp.mjs'));
  const svc = await startAccountService({ latencyMs: LATENCY_MS });
  let app;
  let link;
  try {
    app = await launch({
      certificates: svc.certificates,
      storage: { 'account-service-url': svc.url, 'account-file-hosts': JSON.stringify([svc.fileHost]) },
    });
    const session = app.session;
    await session.setWindowRect(WINDOW);
    await session.executeScript(STORE_HELPERS + PAGE_HELPERS);

    // ------------------------------------------------------------------ sign-in --
    const signIn = { ours: [], reference: [], parts: [] };
    // The profile page is where the user signs in and sees the name come up.
    await session.value((u) => window.__e2eStores.store('auth').passwordLogin(u.account, u.password).then(() => true), USER);
    await session.clickOn('[data-test=user-avatar]');
    await session.waitFor('[data-test=profile-name]');
    for (let i = 0; i <= REPS; i++) {
      await session.value(() => window.__benchCloud.signOut());
      await session.clickOn('[data-test=profile-sign-in]');
      await session.waitFor('.bm-box');
      const byDialog = await session.value((u) => window.__benchCloud.fillSignIn(u), USER);
      await sleep(SETTLE_MS);
      const ours = await session.value((u) => window.__benchCloud.signInOurs(u), USER);
      signIn.byDialog = byDialog;
      await sleep(SETTLE_MS);
      const reference = await session.value((base, u) => window.__benchCloud.signInBare(base, u), svc.url, USER);
      // The first round loads the dialog's and the store's modules; it is not counted.
      if (i === 0) continue;
      signIn.ours.push(ours.shownMs);
      signIn.parts.push(ours);
      signIn.reference.push(reference.shownMs);
    }
    report('cloud-sign-in', median(signIn.ours), median(signIn.reference), 'ms', 1);
    console.log(`bench: cloud-sign-in: ${signIn.byDialog ? 'from the dialog\'s Sign in click' : 'from the store\'s password sign-in (this build\'s dialog has no form)'} ` +
      `to the profile page's name; ` +
      `ours: request answered after ${median(signIn.parts.map((p) => p.answeredMs)).toFixed(1)} ms, shown ` +
      `${median(signIn.parts.map((p) => p.shownMs - p.answeredMs)).toFixed(1)} ms later`);

    // ----------------------------------------------------------------- the list --
    seedConfigs(svc.db, Array.from({ length: RECORDS }, (_, i) => ({
      userId: 1, title: `Config ${i + 1}`, description: `Tuned set number ${i + 1} for a five-inch quad`, firmwareType: 1 + (i % 3),
      firmwareVersion: `4.${i % 6}.${i % 10}`, deviceName: i % 2 ? 'MatekH743' : '', isShared: i % 4 === 0 ? 1 : 0, status: i % 3, downloadTimes: i,
      url: svc.storeFile(`fc/1/bench-${i}.param`, 'RTL_ALT,1500\n', 'text/plain'),
    })));
    svc.db.configPageSize = RECORDS;
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    addParamServer(vehicle, { set: 'ardupilot', ftp: addFtpServer(vehicle, {}) });
    const status = await session.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port);
    if (status !== 'connected') throw new Error(`the TCP link did not connect: ${status}`);
    await until('the parameters', () => session.value(() => window.__e2eStores.store('parameters').isComplete), 60000);
    await session.value(async () => { await window.__e2eStores.router.push({ name: 'parameters' }); return true });
    await session.waitFor('[data-test=param-my-configs]', { ms: 15000 });

    const list = { ours: [], reference: [], parts: [] };
    for (let i = 0; i <= REPS; i++) {
      const ours = await session.value((n) => window.__benchCloud.listOurs(n), RECORDS);
      await sleep(SETTLE_MS);
      const reference = await session.value((base, n) => window.__benchCloud.listBare(base, n), svc.url, RECORDS);
      await sleep(SETTLE_MS);
      if (i === 0) continue;
      list.ours.push(ours.paintedMs);
      list.parts.push(ours);
      list.reference.push(reference.paintedMs);
    }
    report('cloud-config-list-1000', median(list.ours), median(list.reference), 'ms', 1);
    console.log(`bench: cloud-config-list-1000: ours: cards in the document ${median(list.parts.map((p) => p.builtMs)).toFixed(1)} ms ` +
      `after the answer was read, painted ${median(list.parts.map((p) => p.paintedMs - p.builtMs)).toFixed(1)} ms later`);
  } finally {
    await app?.close();
    await link?.close();
    await svc.stop();
  }
}

// Page side. "Painted": the frame after the change, then the task after that frame.
const PAGE_HELPERS = `
if (!window.__benchCloud) {
  const { store } = window.__e2eStores
  const painted = () => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)))
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const setInput = (css, value) => {
    const el = document.querySelector(css)
    el.value = value
    el.dispatchEvent(new Event('input', { bubbles: true }))
  }
  // Resolves when test() holds after a change of the document.
  const whenDom = (test) => new Promise((resolve) => {
    if (test()) return resolve(performance.now())
    const observer = new MutationObserver(() => {
      if (test()) {
        observer.disconnect()
        resolve(performance.now())
      }
    })
    observer.observe(document.body, { childList: true, subtree: true, characterData: true })
  })
  // The time the body of the next answer to a path was read.
  const answerRead = (pathEnd) => new Promise((resolve) => {
    const original = Response.prototype.text
    Response.prototype.text = function () {
      const url = this.url
      return original.call(this).then((text) => {
        if (url.split('?')[0].endsWith(pathEnd)) {
          Response.prototype.text = original
          resolve(performance.now())
        }
        return text
      })
    }
  })
  window.__benchCloud = {
    async signOut() {
      await store('auth').logout()
      document.querySelectorAll('.bench-bare').forEach((el) => el.remove())
      return true
    },
    // False when the dialog has no sign-in form to fill.
    fillSignIn({ account, password }) {
      if (!document.querySelector('[data-test=auth-submit]')) return false
      setInput('[data-test=auth-account] input', account)
      setInput('[data-test=auth-password] input', password)
      return true
    },
    async signInOurs({ account, password }) {
      const answered = answerRead('/auth/login')
      const submit = document.querySelector('[data-test=auth-submit]')
      const start = performance.now()
      if (submit) submit.click()
      else store('auth').passwordLogin(account, password).then(() => store('auth').closeAuthModal())
      const initial = await whenDom(() => (document.querySelector('[data-test=profile-name]')?.textContent ?? '') !== '')
      await painted()
      const end = performance.now()
      return { shownMs: end - start, answeredMs: (await answered) - start, initialMs: initial - start }
    },
    async signInBare(base, { account, password }) {
      const start = performance.now()
      const response = await fetch(base + '/auth/login', {
        method: 'POST',
        headers: { Accept: 'application/json', 'Content-Type': 'application/json' },
        body: JSON.stringify({ account, password }),
      })
      const answer = JSON.parse(await response.text())
      const shown = document.createElement('span')
      shown.className = 'bench-bare'
      shown.textContent = String(answer?.data?.user?.username ?? '?').slice(0, 1).toUpperCase()
      document.body.appendChild(shown)
      await painted()
      const end = performance.now()
      shown.remove()
      return { shownMs: end - start }
    },
    async listOurs(count) {
      await nextFrame()
      const answered = answerRead('/fc-config')
      document.querySelector('[data-test=param-my-configs]').click()
      const built = await whenDom(() => document.querySelectorAll('.bm-box [data-test=config-card]').length === count)
      await painted()
      const end = performance.now()
      const read = await answered
      const result = { paintedMs: end - read, builtMs: built - read }
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
      await whenDom(() => !document.querySelector('.bm-overlay'))
      return result
    },
    // The same request and the same fields as plain elements in a box over the page.
    async listBare(base, count) {
      const response = await fetch(base + '/fc-config?page=1&size=12', {
        headers: { Accept: 'application/json', Authorization: 'Bearer ' + localStorage.getItem('auth-token') },
      })
      const text = await response.text()
      const read = performance.now()
      const rows = JSON.parse(text).data.list
      const box = document.createElement('div')
      box.className = 'bench-bare'
      box.style.cssText = 'position:fixed;inset:40px;overflow:auto;z-index:6000;background:#fff;display:grid;grid-template-columns:repeat(auto-fill,minmax(280px,1fr));gap:10px;padding:18px'
      const add = (parent, tag, text) => {
        const el = document.createElement(tag)
        el.textContent = text
        parent.appendChild(el)
        return el
      }
      for (const row of rows) {
        const card = add(box, 'article', '')
        card.style.cssText = 'border:1px solid #ccc;border-radius:8px;padding:12px'
        const head = add(card, 'div', '')
        add(head, 'span', String(row.firmwareType))
        add(head, 'span', 'v' + row.firmwareVersion)
        if (row.isShared) add(head, 'span', ['Pending', 'Approved', 'Rejected'][row.status] ?? 'Unknown')
        add(card, 'h4', row.title)
        if (row.description) add(card, 'p', row.description)
        if (row.deviceName) add(card, 'p', 'FC model: ' + row.deviceName)
        const meta = add(card, 'div', '')
        add(meta, 'span', row.downloadTimes + ' downloads')
        add(meta, 'span', 'Updated ' + String(row.updateTime).slice(0, 10))
        add(meta, 'span', row.isShared ? 'Shared' : 'Private')
        const actions = add(card, 'div', '')
        for (const label of ['Import to FC', 'Download', 'Edit', 'Delete']) add(actions, 'button', label)
      }
      document.body.appendChild(box)
      const built = performance.now()
      await painted()
      const end = performance.now()
      if (box.children.length !== count) throw new Error('the bare list has ' + box.children.length + ' rows')
      box.remove()
      return { paintedMs: end - read, builtMs: built - read }
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  cloudFigures().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}
