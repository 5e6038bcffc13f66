// Connecting by hand: from the click on the dialog's Connect button until the vehicle and its
// firmware are identified, against the connection store's connect() called from a page script, both
// over TCP to the test vehicle in the same window. The vehicle sends heartbeats every few
// milliseconds, so neither path waits on its once-a-second rhythm.
// Standalone: node bench/connect_ui.mjs
import { join } from 'node:path';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const ROUNDS = 15;
const HEARTBEAT_EVERY_MS = 5;

// Page side: notes when the active device has a firmware plugin, polled finely enough for the
// figures and the same for both paths.
const WATCH = `
window.__benchConnect = {
  arm(startAtClick) {
    const state = (window.__benchConnect.state = { start: startAtClick ? null : performance.now(), linked: null, end: null })
    if (startAtClick) {
      const onClick = (e) => {
        if (!e.target.closest('[data-test="connect-submit"]')) return
        state.start = performance.now()
        document.removeEventListener('click', onClick, true)
      }
      document.addEventListener('click', onClick, true)
    }
    const vehicles = window.__e2eStores.store('vehicles')
    const connection = window.__e2eStores.store('connection')
    const timer = setInterval(() => {
      if (state.start !== null && state.linked === null && connection.status === 'connected') state.linked = performance.now()
      if (state.start !== null && vehicles.activeFirmwarePlugin) {
        state.end = performance.now()
        clearInterval(timer)
      }
    }, 1)
  },
  took() {
    const s = window.__benchConnect.state
    return s && s.end !== null ? { total: s.end - s.start, link: s.linked - s.start } : null
  },
}
`;

export async function connectUiFigures() {
  const { STORE_HELPERS, launch, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: 10 * 60_000 });
  const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
  // Parameters and streams are not asked for here; the figure ends at identification.
  for (const name of ['REQUEST_DATA_STREAM', 'SET_MESSAGE_INTERVAL', 'PARAM_REQUEST_LIST', 'FILE_TRANSFER_PROTOCOL']) vehicle.handle(name, () => {});
  const heartbeats = setInterval(() => vehicle.sendTelemetry('HEARTBEAT'), HEARTBEAT_EVERY_MS);
  const app = await launch();
  const disconnect = async () => {
    await app.session.value(() => window.__e2eStores.disconnect());
    await until('disconnected', () => app.session.value(() => window.__e2eStores.store('vehicles').deviceList.length === 0));
  };
  try {
    await app.session.executeScript(STORE_HELPERS);
    await app.session.executeScript(WATCH);
    const ours = [];
    const reference = [];
    for (let round = 0; round < ROUNDS; round++) {
      // By hand: the dialog opened from the top bar, TCP chosen, the port typed, then the click.
      await app.session.value((port) => {
        const c = window.__e2eStores.store('connection');
        c.transportType = 'tcp';
        c.tcpConfig.host = '127.0.0.1';
        c.tcpConfig.port = port;
        c.settingsOpen = true;
      }, link.address.port);
      const submit = await app.session.waitFor('[data-test="connect-submit"]');
      await app.session.value(() => window.__benchConnect.arm(true));
      await app.session.click(submit);
      ours.push(await until('identified from the dialog', () => app.session.value(() => window.__benchConnect.took()), 20_000));
      await disconnect();

      await app.session.value(() => window.__benchConnect.arm(false));
      await app.session.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port);
      reference.push(await until('identified from a page script', () => app.session.value(() => window.__benchConnect.took()), 20_000));
      await disconnect();
    }
    const total = (list) => median(list.map((r) => r.total));
    const linkUp = (list) => median(list.map((r) => r.link));
    report('connect from the dialog to vehicle identified (reference: store-level connect)', total(ours), total(reference), 'ms', 1);
    console.log(`  link up after ${linkUp(ours).toFixed(1)} ms from the dialog, ${linkUp(reference).toFixed(1)} ms from a script; ` +
      `identified ${(total(ours) - linkUp(ours)).toFixed(1)} / ${(total(reference) - linkUp(reference)).toFixed(1)} ms later`);
  } finally {
    clearInterval(heartbeats);
    await app.close();
    await link.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  connectUiFigures().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}
