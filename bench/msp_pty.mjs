// MSP over a serial line: the test flight controller on a pseudo-terminal, its replies carried no
// faster than a 115200-baud UART does (11,520 bytes/s), and our program connected to it as a serial
// port; requests per second the page gets answered through mspService.send, one in flight, against a
// bare node client on a second such line in front of a second controller, sending the same frames.
// Standalone: node bench/msp_pty.mjs
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { MSP_SESSION_HELPERS, openBarePtyClient, quiet } from './msp.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const BAUD = 115200;
const BYTES_PER_SECOND = BAUD / 10;
const REQUESTS = 600;
// The first rep of each side warms caches and lazy loads and is not counted.
const REPS = 5;
const PEER_LIFETIME_MS = 10 * 60 * 1000;
const CONNECT_TIMEOUT_MS = 30_000;
// As bench/msp.mjs: codes the service polls, with small and larger replies.
const MIX = ['MSP_ATTITUDE', 'MSPV2_INAV_STATUS', 'MSPV2_INAV_ANALOG'];

export async function mspPtyFigures() {
  const { STORE_HELPERS, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { MSP, startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const framing = await import(join(REPO, 'tests/peers/fc/framing.mjs'));
  const { hasPtyBridge } = await import(join(REPO, 'tests/peers/relay/pty.mjs'));
  if (!hasPtyBridge()) throw new Error('python3 with its pty module is needed for the serial line');
  const codes = Array.from({ length: REQUESTS }, (_, i) => MSP[MIX[i % MIX.length]]);
  // One controller per side: the program holds its serial port exclusively.
  const line = { transport: 'pty', bytesPerSecond: BYTES_PER_SECOND, maxLifetimeMs: PEER_LIFETIME_MS };
  const fcs = {};
  let app;
  let bare;
  try {
    fcs.ours = await startFc(line);
    fcs.reference = await startFc(line);
    app = await launch();
    await app.session.executeScript(STORE_HELPERS + MSP_SESSION_HELPERS + PAGE_HELPERS);
    await app.session.value(() => window.__benchMspSession.setMode('inav'));
    await app.session.value((portPath, baudRate, ms) => window.__benchMspSession.connect('serial', { portPath, baudRate }, ms),
      fcs.ours.path, BAUD, CONNECT_TIMEOUT_MS);
    await app.session.value(() => window.__benchMspSession.stopPolling());
    await quiet(fcs.ours, until, sleep);
    bare = openBarePtyClient(framing, fcs.reference.path);

    const rates = { ours: [], reference: [] };
    let frames = null;
    let replyBytes = 0;
    for (let i = 0; i <= REPS; i++) {
      const since = fcs.ours.mark();
      const sentBefore = fcs.ours.stats().bytesSent;
      const oursMs = await app.session.value((list) => window.__benchMspPty.requestRun(list), codes);
      const heard = fcs.ours.requests({ since });
      if (heard.length !== codes.length) {
        throw new Error(`the controller heard ${heard.length} requests for a run of ${codes.length}: is polling still on?`);
      }
      const refused = heard.filter((e) => e.answer !== 'reply');
      if (refused.length) throw new Error(`requests not answered normally: ${refused.map((e) => e.name).join(', ')}`);
      // The bare client sends the frames the program sent, in the version it chose.
      frames ??= heard.map(({ code, version, payload }) => ({ code, version, payload }));
      replyBytes = (fcs.ours.stats().bytesSent - sentBefore) / codes.length;
      const t0 = performance.now();
      for (const { code, version, payload } of frames) await bare.request(code, { version, payload });
      const referenceMs = performance.now() - t0;
      if (i === 0) continue;
      rates.ours.push(codes.length / (oursMs / 1000));
      rates.reference.push(codes.length / (referenceMs / 1000));
    }
    await app.session.value(() => window.__benchMspSession.disconnect());

    report(`MSP requests over a pseudo-terminal at ${BAUD} baud`, median(rates.ours), median(rates.reference), 'requests/s', 0);
    console.log(`bench: MSP over the ${BAUD}-baud pseudo-terminal: replies of ${replyBytes.toFixed(1)} bytes on average; ` +
      `the line alone carries ${(BYTES_PER_SECOND / replyBytes).toFixed(0)} of them a second`);
  } catch (err) {
    if (app) err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    bare?.close();
    await app?.close();
    for (const fc of Object.values(fcs)) await fc.close();
  }
}

const PAGE_HELPERS = `
if (!window.__benchMspPty) {
  const connection = window.__e2eStores.store('connection')
  window.__benchMspPty = {
    async requestRun(codes) {
      const msp = connection.msp
      const t0 = performance.now()
      for (const code of codes) await msp.send(code)
      return performance.now() - t0
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mspPtyFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
