// Bluetooth LE link figures in the real window, on the stand-in BlueZ (tests/peers/ble/mock.py):
// - ble write: bytes per second from the page through ble_write into the device's write
//   characteristic, in the profile's 182- and 20-byte pieces, against a bare libdbus-1 client
//   (bench/ble_write_ref.c) writing the same pieces to the same characteristic;
// - ble notify: the device sends 10,000 notifications as fast as the mock can; bytes per second
//   reaching the page's listener against the mock's own send rate, with every one counted and its
//   order checked.
// Standalone: node bench/ble.mjs
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { buildCReference } from './cReference.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const REF_SOURCE = join(REPO, 'bench/ble_write_ref.c');
const REF = join(REPO, 'build/bench/ble_write_ref');
const ROUNDS = 5;
// Blocks as the transports send them: several pieces per write call.
const BLOCK_BYTES = 1820;
const WRITE_BYTES = { 182: 182 * 400, 20: 20 * 1000 };
const NOTIFICATIONS = 10_000;
const NOTIFY_BYTES = 20;
// Within the page call's own 15 s limit.
const ARRIVAL_TIMEOUT_MS = 12_000;

export async function bleFigures() {
  const { bleMockMissing, startBleBus } = await import(join(REPO, 'tests/peers/ble/bus.mjs'));
  const missing = bleMockMissing();
  if (missing) {
    console.log(`bench: ble: skipped (${missing})`);
    return;
  }
  buildCReference(REF_SOURCE, REF, ['dbus-1']);
  const { launch } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const bus = await startBleBus();
  let app;
  try {
    await bus.addAdapter();
    const devices = {
      182: await bus.addDevice({ address: 'BE:BC:00:00:00:01', name: 'bench nordic', profile: 'nordic' }),
      20: await bus.addDevice({ address: 'BE:BC:00:00:00:02', name: 'bench cc2541', profile: 'cc2541' }),
    };
    app = await launch({ env: bus.env });
    const { session } = app;
    await session.executeScript(PAGE_SCRIPT);
    for (const piece of [182, 20]) await writeFigures(session, bus, devices[piece], piece);
    await notifyFigures(session, bus, devices[20]);
  } catch (err) {
    if (app) err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app?.close();
    await bus.stop();
  }
}

async function writeFigures(session, bus, device, piece) {
  const total = WRITE_BYTES[piece];
  const characteristic = await writeCharacteristic(bus, device, session);
  const rates = { ours: [], reference: [] };
  // Taking turns, so that drift on the machine hits both alike; the first round warms up.
  for (let i = 0; i <= ROUNDS; i++) {
    const before = (await bus.writes(device)).length;
    const ours = await session.value((t, b) => window.__benchBle.write(t, b), total, BLOCK_BYTES);
    const written = (await bus.writes(device)).slice(before);
    const bytes = written.reduce((n, w) => n + w.data.length, 0);
    if (bytes !== total || written.some((w) => w.data.length > piece)) {
      throw new Error(`ble write ${piece}: the device got ${bytes} of ${total} bytes in ${written.length} pieces`);
    }
    const reference = referenceRate(bus.address, characteristic, piece, total);
    if (i > 0) {
      rates.ours.push(total / ours.ms * 1000);
      rates.reference.push(reference);
    }
  }
  await session.value(() => window.__benchBle.close());
  report(`ble write, ${piece}-byte pieces`, median(rates.ours) / 1000, median(rates.reference) / 1000, 'kB/s', 1);
}

// Connects the page to the device and finds the characteristic its writes reach, for the reference.
async function writeCharacteristic(bus, device, session) {
  await session.value((path) => window.__benchBle.connect(path), device);
  await session.value(() => window.__benchBle.write(1, 1));
  const [last] = (await bus.writes(device)).slice(-1);
  if (!last) throw new Error('the probe write reached no characteristic');
  const paths = await bus.command('characteristics', { path: device });
  const found = paths.find((c) => c.uuid === last.uuid);
  if (!found) throw new Error(`no characteristic ${last.uuid} on ${device}`);
  return found.path;
}

function referenceRate(address, characteristic, piece, total) {
  const out = execFileSync(REF, [characteristic, String(piece), String(total)], {
    env: { ...process.env, DBUS_SYSTEM_BUS_ADDRESS: address },
    encoding: 'utf8',
    timeout: 120_000,
  });
  const { bytes, bytesPerSecond } = JSON.parse(out);
  if (bytes !== total || !(bytesPerSecond > 0)) throw new Error(`ble_write_ref said: ${out}`);
  return bytesPerSecond;
}

async function notifyFigures(session, bus, device) {
  await session.value((path) => window.__benchBle.connect(path), device);
  const pageRates = [];
  const mockRates = [];
  const tally = { sent: 0, arrived: 0, outOfOrder: 0, strayBytes: 0 };
  for (let i = 0; i <= ROUNDS; i++) {
    await session.value((n) => window.__benchBle.expect(n), NOTIFICATIONS);
    const sent = await bus.flood(device, NOTIFICATIONS, NOTIFY_BYTES);
    const got = await session.value((ms) => window.__benchBle.arrived(ms), ARRIVAL_TIMEOUT_MS);
    if (sent.count !== NOTIFICATIONS) throw new Error(`the mock sent ${sent.count} of ${NOTIFICATIONS} notifications`);
    tally.sent += sent.count;
    tally.arrived += got.count;
    tally.outOfOrder += got.outOfOrder;
    tally.strayBytes += got.bytes - got.count * NOTIFY_BYTES;
    if (i > 0 && got.count > 1) {
      // From the first arrival to the last, against the mock's own send time of all of them.
      pageRates.push((got.bytes - NOTIFY_BYTES) / got.spanMs * 1000);
      mockRates.push(sent.count * NOTIFY_BYTES / sent.ms * 1000);
    }
  }
  await session.value(() => window.__benchBle.close());
  report('ble notify', median(pageRates) / 1000, median(mockRates) / 1000, 'kB/s', 1);
  console.log(`bench: ble notify delivery: ${tally.arrived} of ${tally.sent} arrived, ${tally.sent - tally.arrived} lost, ` +
    `${tally.outOfOrder} out of order, ${tally.strayBytes} stray bytes`);
}

// In the page: the back end's Bluetooth commands and events as the desktop transport uses them.
const PAGE_SCRIPT = `
if (!window.__benchBle) {
  const bridge = window.__PELLAN__
  let connId = null
  let meter = null
  // The window may join a link's notifications into one event while the page is busy: the meter
  // reads the bytes as the stream of fixed-size records the device sent.
  bridge.listen('ble:data', (p) => {
    if (!meter || p.connId !== connId) return
    const now = performance.now()
    if (meter.bytes === 0) meter.first = now
    meter.last = now
    for (const byte of p.data) {
      const at = meter.bytes % ${NOTIFY_BYTES}
      if (at < 4) meter.seq = (meter.seq << 8 | byte) >>> 0
      meter.bytes++
      if (at === 3) {
        if (meter.seq !== meter.next) meter.outOfOrder++
        meter.next = meter.seq + 1
        meter.count++
      }
    }
    if (meter.count >= meter.expected && meter.done) meter.done()
  })
  window.__benchBle = {
    async connect(path) {
      if (connId) await bridge.invoke('ble_close', { connId })
      connId = (await bridge.invoke('ble_connect', { preferredDeviceId: path })).connId
      return connId
    },
    async close() {
      if (connId) await bridge.invoke('ble_close', { connId })
      connId = null
    },
    async write(total, block) {
      const data = Array.from({ length: Math.min(block, total) }, (_, i) => i & 255)
      const t0 = performance.now()
      for (let sent = 0; sent < total; sent += data.length) {
        await bridge.invoke('ble_write', { connId, data: sent + data.length > total ? data.slice(0, total - sent) : data })
      }
      return { ms: performance.now() - t0 }
    },
    expect(n) {
      meter = { expected: n, count: 0, bytes: 0, seq: 0, next: 0, outOfOrder: 0, first: 0, last: 0, done: null }
      return true
    },
    arrived(ms) {
      const m = meter
      const result = () => ({ count: m.count, bytes: m.bytes, outOfOrder: m.outOfOrder, spanMs: m.last - m.first })
      if (m.count >= m.expected) return result()
      return new Promise((resolve) => {
        const timer = setTimeout(() => resolve(result()), ms)
        m.done = () => { clearTimeout(timer); resolve(result()) }
      })
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  bleFigures().catch((err) => {
    console.error(err);
    process.exit(1);
  });
}
