// Loading every INAV configuration page through the real window: the page loads of the MSP service
// one after another from the test flight controller over loopback TCP, against a bare node client
// that sends the same requests (codes and payloads as the controller heard them, in the same order,
// one in flight) on a socket of its own. Where the program's time goes is printed beside the figure.
// Standalone: node bench/msp_load.mjs
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { MSP_SESSION_HELPERS, openBareClient, quiet } from './msp.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
// The first rep of each side warms caches and lazy loads and is not counted.
const REPS = 5;
const PEER_LIFETIME_MS = 10 * 60 * 1000;
const CONNECT_TIMEOUT_MS = 15_000;

// What the configuration pages load when they open; together every load operation that reads the
// controller's configuration.
const PAGE_LOADS = [
  ['loadConfigurationData'], ['loadAccTrim'], ['loadCalibrationData'], ['loadSensorConfig'], ['loadGpsConfig'],
  ['loadMixerData'], ['loadOutputsData'], ['loadMagnetometerData'], ['loadFailsafeConfig'], ['loadOnboardLogging'],
  ['loadPidTuningData'], ['loadAdvancedTuningSettings'], ['loadReceiverData'], ['loadAuxiliaryData'],
  ['loadAdjustmentsData'], ['loadProgrammingData'], ['loadOsdData'], ['loadLedStripData'], ['loadWaypoints'],
  ['loadMissionData', true],
];

// Something in the lists that are read entry by entry, as on a configured aircraft.
function seed({ LIMITS, POLYGON }) {
  const times = (n, make) => Array.from({ length: n }, (_, i) => make(i));
  const empty = { type: 0, shape: 0, minAltitude: 0, maxAltitude: 0, isSeaLevelRef: 0, fenceAction: 0, vertexCount: 0, vertices: [] };
  return {
    mission: {
      waypoints: times(12, (i) => ({
        action: 1, lat: 473977418 + 1000 * i, lon: 85455938, alt: 3000, p1: 0, p2: 0, p3: 0, flag: i === 11 ? 0xa5 : 0,
      })),
    },
    logicConditions: times(LIMITS.logicConditions, (i) => ({
      enabled: i < 8 ? 1 : 0, activatorId: -1, operation: i < 8 ? 1 : 0, operandAType: 0, operandAValue: i, operandBType: 0,
      operandBValue: 0, flags: 0,
    })),
    safehomes: times(LIMITS.safehomes, (i) => (i < 2 ? { enabled: 1, lat: 473977418 + i, lon: 85455938 } : { enabled: 0, lat: 0, lon: 0 })),
    geozones: times(LIMITS.geozones, (i) => (i < 2
      ? { type: 1, shape: POLYGON, minAltitude: 0, maxAltitude: 10000, isSeaLevelRef: 0, fenceAction: 1, vertexCount: 4,
        vertices: times(4, (v) => ({ lat: 473970000 + 1000 * v, lon: 85450000 + 1000 * i })) }
      : structuredClone(empty))),
  };
}

export async function mspLoadFigures() {
  const { STORE_HELPERS, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const state = await import(join(REPO, 'tests/peers/fc/state.mjs'));
  const framing = await import(join(REPO, 'tests/peers/fc/framing.mjs'));
  const fc = await startFc({ transport: 'tcp', state: seed(state), maxLifetimeMs: PEER_LIFETIME_MS });
  const port = fc.address.port;
  const app = await launch();
  try {
    await app.session.executeScript(STORE_HELPERS + MSP_SESSION_HELPERS + PAGE_HELPERS);
    await app.session.value(() => window.__benchMspSession.setMode('inav'));
    const samples = { ours: [], reference: [] };
    const parts = [];
    let requestCount = 0;
    for (let i = 0; i <= REPS; i++) {
      // A fresh connection each rep, so that every rep asks for the settings' descriptions again.
      await app.session.value((port, ms) => window.__benchMspSession.connect('tcp', { host: '127.0.0.1', port }, ms),
        port, CONNECT_TIMEOUT_MS);
      await app.session.value(() => window.__benchMspSession.stopPolling());
      await quiet(fc, until, sleep);
      const since = fc.mark();
      const ours = await app.session.value((ops) => window.__benchMspLoad.loadAll(ops), PAGE_LOADS);
      const heard = fc.requests({ since });
      if (heard.length !== ours.writes) {
        throw new Error(`the controller heard ${heard.length} requests while the page wrote ${ours.writes}: is polling still on?`);
      }
      // The same requests once more through mspService.send alone: the program's link without the operations.
      const sends = heard.map((e) => [e.code, [...e.payload]]);
      ours.sendMs = await app.session.value((list) => window.__benchMspLoad.sendAll(list), sends);
      await app.session.value(() => window.__benchMspSession.disconnect());
      const refused = heard.filter((e) => e.answer !== 'reply');
      if (refused.length) throw new Error(`requests not answered normally: ${refused.map((e) => e.name).join(', ')}`);
      const referenceMs = await bareReplay(framing, port, heard);
      if (i === 0) continue;
      samples.ours.push(ours.totalMs);
      samples.reference.push(referenceMs);
      parts.push(ours);
      requestCount = heard.length;
    }
    report(`MSP load of every INAV configuration page, ${requestCount} requests one in flight (reference: bare node client, same requests)`,
      median(samples.ours), median(samples.reference), 'ms', 1);
    printProfile(parts, median(samples.reference), requestCount);
  } finally {
    await app.close();
    await fc.close();
  }
}

// The program's time split at its link: from a request written until its reply is in the page (the
// native side, loopback, the controller and the event back), and from a reply in the page until the
// next request is written (decoding, the operation's own steps, the queue and the bridge call).
function printProfile(parts, referenceMs, requests) {
  const per = (key) => (median(parts.map((p) => p[key])) * 1000) / requests;
  console.log(`bench: MSP page loads, median per request: write to reply in page ${per('linkMs').toFixed(1)} µs, ` +
    `reply to next write ${per('pageMs').toFixed(1)} µs (bare client's whole round trip ${((referenceMs * 1000) / requests).toFixed(1)} µs); ` +
    `blocks per reply ${median(parts.map((p) => p.arrivals / p.writes)).toFixed(2)}; the same requests through mspService.send ` +
    `alone ${median(parts.map((p) => p.sendMs)).toFixed(1)} ms in all`);
  const slowest = [...parts.at(-1).byOperation].sort((a, b) => b.ms - a.ms).slice(0, 5);
  console.log(`bench: MSP page loads, slowest operations of the last rep: ${slowest.map((o) => `${o.name} ${o.ms.toFixed(1)} ms`).join(', ')}`);
}

// ------------------------------------------------------------- bare client --

// The logged requests again on a socket of its own, each written when the previous reply is complete;
// timed from the first write.
async function bareReplay(framing, port, entries) {
  const client = await openBareClient(framing, port);
  try {
    const t0 = performance.now();
    for (const { code, version, payload } of entries) await client.request(code, { version, payload });
    return performance.now() - t0;
  } finally {
    client.close();
  }
}

// --------------------------------------------------------------- the page --

// The link hooks go on before the first connect, so that an arrival is stamped before the codec parses it.
const PAGE_HELPERS = `
if (!window.__benchMspLoad) {
  const connection = window.__e2eStores.store('connection')
  // While a load runs: every write and arrival as ['w' | 'r', time].
  let moments = null
  connection.onSend(() => moments?.push(['w', performance.now()]))
  connection.onData(() => moments?.push(['r', performance.now()]))
  window.__benchMspLoad = {
    async sendAll(list) {
      const msp = connection.msp
      const t0 = performance.now()
      for (const [code, payload] of list) await msp.send(code, payload.length ? payload : null)
      return performance.now() - t0
    },
    // The operations one after another; a write waits for the reply before it unless a step sends
    // without one. From a write to the next moment the time is the link's; from an arrival to the
    // next write, the page's.
    async loadAll(ops) {
      const msp = connection.msp
      const byOperation = []
      moments = []
      const t0 = performance.now()
      for (const [name, ...args] of ops) {
        const start = performance.now()
        await msp[name](...args)
        byOperation.push({ name, ms: performance.now() - start })
      }
      const end = performance.now()
      const seen = moments
      moments = null
      let linkMs = 0
      for (let i = 0; i < seen.length; i++) {
        const next = i + 1 < seen.length ? seen[i + 1][1] : end
        if (seen[i][0] === 'w' || (i + 1 < seen.length && seen[i + 1][0] === 'r')) linkMs += next - seen[i][1]
      }
      const totalMs = end - t0
      return {
        totalMs, linkMs, pageMs: totalMs - linkMs, byOperation,
        writes: seen.filter(([kind]) => kind === 'w').length, arrivals: seen.filter(([kind]) => kind === 'r').length,
      }
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mspLoadFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
