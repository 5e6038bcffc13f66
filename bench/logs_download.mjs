// Onboard-log downloads by the real program from the test vehicle's log server, into the buffer the
// analysis takes (the save to disk is its own figure):
//   logs_download_921600: a 4 MB log through the relay shaped to a 921,600-baud radio, against the
//     link's ideal (the LOG_DATA frames' bytes at its byte rate); again at 1 % and 5 % loss.
//   logs_download_tcp: a 64 MB log over TCP against the bare client of ./logs_client.mjs on the same
//     vehicle in the same run.
// logsDownloadFigures(webdriver, session): webdriver is tests/e2e/webdriver.mjs, session a launched window's.
import { randomBytes } from 'node:crypto';
import { join } from 'node:path';

import { downloadLog } from './logs_client.mjs';
import { report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const BAUD = 921600;
const BYTES_PER_SECOND = BAUD / 10;
// A LOG_DATA frame: MAVLink 2 header, the 97-byte payload (id, ofs, count, 90 data bytes), checksum.
const FRAME_BYTES = 10 + 97 + 2;
const RADIO_LOG = 4 * 1024 * 1024;
const TCP_LOG = 64 * 1024 * 1024;
const CASE_LIMIT_MS = 600_000;

export async function logsDownloadFigures(webdriver, session) {
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addLogServer } = await import(join(REPO, 'tests/peers/vehicle/logs.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { startRelay } = await import(join(REPO, 'tests/peers/relay/relay.mjs'));
  await session.executeScript(webdriver.STORE_HELPERS);

  async function vehicle(bytes, packetsPerSecond) {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: CASE_LIMIT_MS * 2 });
    const v = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    // Telemetry would share the radio: the figures are for the log alone.
    for (const name of ['REQUEST_DATA_STREAM', 'SET_MESSAGE_INTERVAL']) v.handle(name, () => {});
    addParamServer(v, { count: 40 });
    const server = addLogServer(v, { logs: [{ id: 1, bytes }], packetsPerSecond });
    return { link, server };
  }

  // Connects, lists, downloads log 1 into memory; seconds from the request to the last byte.
  async function programDownload(port, bytes) {
    const status = await session.value((p) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: p }), port);
    if (status !== 'connected') throw new Error(`the TCP link did not connect: ${status}`);
    await webdriver.until('the vehicle known', () => session.value(() => window.__e2eStores.store('vehicles').activeFirmwarePlugin?.id === 'ardupilot'), 15000);
    await session.value(() => {
      const logs = window.__e2eStores.store('logs');
      logs.refreshList();
      window.__benchLog = null;
      return null;
    });
    await webdriver.until('the list', () => session.value(() => window.__e2eStores.store('logs').logFiles.length === 1), 15000);
    await session.value(() => {
      const logs = window.__e2eStores.store('logs');
      const start = performance.now();
      logs.downloadLogToMemory('LOG_0001.bin').then((got) => {
        const view = got ? new Uint8Array(got.bytes) : null;
        let sum = 0;
        if (view) for (let i = 0; i < view.length; i += 4099) sum = (sum * 31 + view[i]) >>> 0;
        window.__benchLog = { seconds: (performance.now() - start) / 1000, length: view?.length ?? 0, sum, partial: got?.partial ?? null };
      });
      return null;
    });
    const got = await webdriver.until('the log downloaded', () => session.value(() => window.__benchLog), CASE_LIMIT_MS);
    await session.value(() => window.__e2eStores.disconnect());
    let sum = 0;
    for (let i = 0; i < bytes.length; i += 4099) sum = (sum * 31 + bytes[i]) >>> 0;
    const whole = got.length === bytes.length && got.sum === sum && !got.partial;
    return { seconds: got.seconds, whole };
  }

  for (const loss of [0, 0.01, 0.05]) {
    const bytes = randomBytes(RADIO_LOG);
    const frames = Math.ceil(bytes.length / 90);
    // The vehicle sends no faster than the radio carries.
    const { link } = await vehicle(bytes, BYTES_PER_SECOND / FRAME_BYTES);
    const relay = await startRelay({
      transport: 'tcp', target: { port: link.address.port }, seed: `logs-bench-${loss}`,
      toProgram: { baud: BAUD, drop: loss }, toPeer: { baud: BAUD }, maxLifetimeMs: CASE_LIMIT_MS * 2,
    });
    try {
      const ours = await programDownload(relay.port, bytes);
      const ideal = (frames * FRAME_BYTES) / BYTES_PER_SECOND;
      const name = loss ? `logs_download_921600_loss_${loss * 100}pct` : 'logs_download_921600';
      report(`${name}${ours.whole ? '' : ' (INCOMPLETE)'} (4 MB; reference: the link's ideal)`, (bytes.length / 1e6) / ours.seconds, (bytes.length / 1e6) / ideal, 'MB/s', 3);
    } finally {
      relay.close();
      await link.close();
    }
  }

  const bytes = randomBytes(TCP_LOG);
  const { link } = await vehicle(bytes, Infinity);
  try {
    const ours = await programDownload(link.address.port, bytes);
    const reference = await downloadLog({ port: link.address.port, id: 1, size: bytes.length });
    if (!reference.bytes.equals(bytes)) throw new Error('the reference client got other bytes');
    report(`logs_download_tcp${ours.whole ? '' : ' (INCOMPLETE)'} (64 MB; reference: bare node-mavlink client)`,
      (bytes.length / 1e6) / ours.seconds, (bytes.length / 1e6) / reference.seconds, 'MB/s', 2);
  } finally {
    await link.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const webdriver = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const app = await webdriver.launch();
  try {
    await logsDownloadFigures(webdriver, app.session);
  } catch (error) {
    console.error(`bench: failed: ${error.stack ?? error}`);
    process.exitCode = 1;
  } finally {
    await app.close();
  }
}
