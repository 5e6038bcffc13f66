// Parameter download through a 57,600-baud radio link with loss: the real program against the
// test vehicle behind the seeded relay, by the packed file over MAVLink FTP (ArduPilot identity)
// and by the list (PX4 identity). Each time is printed against the ideal: the bytes the vehicle
// must send (the PARAM_VALUE frames, or the pack file in its FTP frames) at the link's rate.
// Standalone: node bench/params.mjs
import { join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { mavlinkTableJson } from '../tools/gen_mavlink.mjs';
import { createMavlinkCodec } from '../web/services/mavlink/codec.js';
import { report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const DIALECT = fileURLToPath(new URL('../definitions/mavlink/ardupilotmega.xml', import.meta.url));
const BAUD = 57600;
const BYTES_PER_SECOND = BAUD / 10;
const SEED = 'params-bench-1';
// The chunk the program asks a burst for, and what one FILE_TRANSFER_PROTOCOL answer costs around it:
// MAVLink 2 header and checksum, the three target bytes and the FTP header.
const FTP_CHUNK = 110;
const FTP_FRAME_OVERHEAD = 10 + 2 + 3 + 12;
// The vehicle sends no faster than the radio carries, as a flight controller does.
const BURST_TICK_MS = Math.ceil(((FTP_CHUNK + FTP_FRAME_OVERHEAD) / BYTES_PER_SECOND) * 1000);
const LIST_PACE = { batch: 4, intervalMs: 26 };
const CASE_LIMIT_MS = 240_000;

// [method, loss, parameters]: the list's recovery asks ten indices per four-second silence, so the
// lossier list runs carry fewer parameters to keep the whole run near ten minutes. At 50 % loss
// the pack run may find no MAVLink FTP (its session reset is sent twice) and fall back to the list.
const CASES = [
  ['pack', 0, 1200], ['pack', 0.05, 1200], ['pack', 0.2, 1200], ['pack', 0.5, 300],
  ['list', 0, 1200], ['list', 0.05, 1200], ['list', 0.2, 300], ['list', 0.5, 150],
];

export async function paramFigures() {
  const { STORE_HELPERS, launch, freeUdpPort, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer, packParams } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addFtpServer } = await import(join(REPO, 'tests/peers/vehicle/ftp.mjs'));
  const { startRelay } = await import(join(REPO, 'tests/peers/relay/relay.mjs'));
  const table = JSON.parse(mavlinkTableJson(DIALECT).json);
  const app = await launch();
  try {
    await app.session.executeScript(STORE_HELPERS);
    for (const [method, loss, count] of CASES) {
      const link = await openLink({ transport: 'udp', maxLifetimeMs: CASE_LIMIT_MS + 60_000 });
      const relay = await startRelay({
        transport: 'udp', target: { port: link.address.port }, seed: `${SEED}-${method}-${loss}`,
        impair: { drop: loss, baud: BAUD }, maxLifetimeMs: CASE_LIMIT_MS + 60_000,
      });
      try {
        const vehicle = link.addVehicle({ systemId: 1, identity: method === 'pack' ? 'arducopter' : 'px4' });
        // Telemetry would share the radio: the figures are for the parameters alone.
        for (const name of ['REQUEST_DATA_STREAM', 'SET_MESSAGE_INTERVAL']) vehicle.handle(name, () => {});
        const ftp = method === 'pack' ? addFtpServer(vehicle, { burstChunksPerTick: 1, burstTickMs: BURST_TICK_MS }) : null;
        const server = addParamServer(vehicle, { set: method === 'pack' ? 'ardupilot' : 'px4', count, ftp, pace: LIST_PACE });
        const idealBytes = method === 'pack'
          ? packFrameBytes(packParams(server.params(), { withDefaults: true }).length)
          : listFrameBytes(table, server.params());

        const localPort = await freeUdpPort();
        const status = await app.session.value(async (port, remotePort) => {
          const { pinia, connect } = window.__e2eStores;
          const status = await connect('udp', { localPort: port, remoteHost: '127.0.0.1', remotePort });
          // The page notes the moment the set is complete; polling it through the driver would add its latency.
          window.__benchDone = null;
          const timer = setInterval(() => {
            const params = pinia._s.get('parameters');
            if (params?.isComplete && !params.loading) {
              window.__benchDone = Date.now();
              clearInterval(timer);
            }
          }, 5);
          return status;
        }, localPort, relay.port);
        if (status !== 'connected') throw new Error(`the UDP link did not connect: ${status}`);

        const doneAt = await until(`${method} download at ${loss * 100} % loss`,
          () => app.session.value(() => window.__benchDone), CASE_LIMIT_MS).catch(() => null);
        const first = link.frames(method === 'pack' ? { name: 'FILE_TRANSFER_PROTOCOL' } : { name: 'PARAM_REQUEST_LIST' })[0];
        const used = link.frames({ name: 'PARAM_REQUEST_LIST' }).length > 0 && method === 'pack' ? ' (fell back to the list)' : '';
        const label = `parameter download by ${method}, ${count} parameters, ${loss * 100} % loss${used}`;
        const idealSeconds = idealBytes / BYTES_PER_SECOND;
        if (!doneAt || !first) {
          console.log(`bench: ${label}: did not complete within ${CASE_LIMIT_MS / 1000} s`);
        } else {
          const missing = await missingValues(app.session, server.values());
          report(`${label}${missing ? `, ${missing} values wrong or missing` : ', every value arrived'} (reference: ideal)`,
            (doneAt - first.time) / 1000, idealSeconds, 's', 2);
        }
        await app.session.value(() => window.__e2eStores.disconnect());
        await sleep(200);
      } finally {
        relay.close();
        await link.close();
      }
    }
  } finally {
    await app.close();
  }
}

async function missingValues(session, expected) {
  const values = await session.value(() =>
    Object.fromEntries(window.__e2eStores.store('parameters').params.map((r) => [r.name, r.value])));
  return Object.entries(expected).filter(([name, value]) => Math.fround(values[name]) !== Math.fround(value)).length;
}

// The pack file as the burst carries it: FTP_CHUNK bytes per answer, each in its own frame.
function packFrameBytes(fileBytes) {
  const chunks = Math.ceil(fileBytes / FTP_CHUNK);
  return fileBytes + chunks * FTP_FRAME_OVERHEAD;
}

function listFrameBytes(table, params) {
  const codec = createMavlinkCodec({ systemId: 1, componentId: 1, table });
  let bytes = 0;
  params.forEach((p, i) => {
    bytes += codec.encode('PARAM_VALUE', {
      param_id: p.name, param_value: p.value, param_type: p.type, param_count: params.length, param_index: i,
    }).length;
  });
  return bytes;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  paramFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
