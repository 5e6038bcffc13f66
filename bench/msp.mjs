// MSP through the real window: requests per second the page gets answered by the test flight
// controller over loopback TCP, and the time from connect to a valid handshake, each against a bare
// node client that sends the same requests in the same order straight on a socket, one in flight
// (the link's own limit). Where the page's time goes is printed beside the figures.
// Standalone: node bench/msp.mjs
import { constants, openSync } from 'node:fs';
import { connect as tcpConnect } from 'node:net';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { ReadStream, WriteStream } from 'node:tty';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const REQUESTS = 600;
const RATE_REPS = 5;
const HANDSHAKE_REPS = 7;
const LEG_REPS = 300;
const PEER_LIFETIME_MS = 10 * 60 * 1000;
const HANDSHAKE_TIMEOUT_MS = 15_000;
// The controller has to have heard nothing for this long before a request run starts.
const QUIET_MS = 300;
const REQUEST_TIMEOUT_MS = 2000;
// Codes the service polls, with small and larger replies.
const MIX = ['MSP_ATTITUDE', 'MSPV2_INAV_STATUS', 'MSPV2_INAV_ANALOG'];
// The handshake's requests in the order the program sends them up to a valid connection.
const HANDSHAKE = ['MSP_API_VERSION', 'MSP_FC_VARIANT', 'MSP_FC_VERSION', 'MSP_BUILD_INFO', 'MSP_BOARD_INFO', 'MSP_BOXIDS'];

export async function mspFigures() {
  const { STORE_HELPERS, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { MSP, startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const framing = await import(join(REPO, 'tests/peers/fc/framing.mjs'));
  const sequence = Array.from({ length: REQUESTS }, (_, i) => MSP[MIX[i % MIX.length]]);
  const handshake = HANDSHAKE.map((name) => MSP[name]);
  const fc = await startFc({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
  const port = fc.address.port;
  const app = await launch();
  try {
    await app.session.executeScript(STORE_HELPERS + MSP_SESSION_HELPERS + PAGE_HELPERS);
    await app.session.value(() => window.__benchMspSession.setMode('inav'));

    // Handshakes first, on a fresh link each; the first of each side warms caches and lazy loads.
    const handshakes = { ours: [], reference: [] };
    const handshakeParts = [];
    for (let i = 0; i <= HANDSHAKE_REPS; i++) {
      const ours = await app.session.value((p, ms) => window.__benchMsp.timedConnect(p, ms), port, HANDSHAKE_TIMEOUT_MS);
      await app.session.value(() => window.__benchMspSession.disconnect());
      const reference = await bareHandshake(framing, port, handshake);
      if (i === 0) continue;
      handshakes.ours.push(ours.totalMs);
      handshakes.reference.push(reference);
      handshakeParts.push(ours);
    }

    // Request runs on one link, polling stopped: pauseFeeding resets the codec and stops the
    // pollers, resumeFeeding feeds the codec again, and polling stays off until the next handshake.
    await app.session.value((p, ms) => window.__benchMsp.timedConnect(p, ms), port, HANDSHAKE_TIMEOUT_MS);
    await app.session.value(() => window.__benchMspSession.stopPolling());
    await quiet(fc, until, sleep);
    const rates = { ours: [], reference: [] };
    const runParts = [];
    const bare = await openBareClient(framing, port);
    try {
      for (let i = 0; i <= RATE_REPS; i++) {
        const since = fc.mark();
        const ours = await app.session.value((codes) => window.__benchMsp.requestRun(codes), sequence);
        const extra = fc.requests({ since }).length - sequence.length;
        if (extra !== 0) throw new Error(`${extra} requests besides the run reached the controller: is polling still on?`);
        const referenceMs = await bareRun(bare, sequence);
        if (i === 0) continue;
        rates.ours.push(sequence.length / (ours.totalMs / 1000));
        rates.reference.push(sequence.length / (referenceMs / 1000));
        runParts.push(ours);
      }
    } finally {
      bare.close();
    }
    const legs = await app.session.value((frame, n) => window.__benchMsp.linkLegs(frame, n),
      [...framing.encodeFrame({ version: 2, direction: framing.REQUEST, code: MSP.MSP_ATTITUDE })], LEG_REPS);
    await app.session.value(() => window.__benchMspSession.disconnect());

    report(`MSP requests through mspService.send, one in flight, polling paused (reference: bare node client)`,
      median(rates.ours), median(rates.reference), 'requests/s', 0);
    report('MSP connect to valid handshake (reference: bare node client, same requests)',
      median(handshakes.ours), median(handshakes.reference), 'ms', 2);
    printRequestProfile(runParts, rates.reference);
    printHandshakeProfile(handshakeParts);
    console.log(`bench: MSP link legs, mean: bridge command round trip ${legs.invokeUs.toFixed(0)} µs, native event into the page ` +
      `${legs.eventUs.toFixed(0)} µs (with the command that asks for it), store send of a request ${legs.writeUs.toFixed(0)} µs, ` +
      `request written to reply in the page ${legs.roundTripUs.toFixed(0)} µs`);
  } finally {
    await app.close();
    await fc.close();
  }
}

// Per request of a run: the page's share before the bytes leave (queue, codec, store send, the
// bridge call's start), the link's share (native write, loopback, controller, native read, the
// event into the page) and the page's share after the reply arrived (parse, decode, resolve).
function printRequestProfile(runs, referenceRates) {
  const per = (key) => median(runs.map((r) => r[key]));
  const bareUs = 1e6 / median(referenceRates);
  console.log(`bench: MSP request time split, median per request: page before write ${per('beforeWriteUs').toFixed(1)} µs, ` +
    `write to reply in page ${per('linkUs').toFixed(1)} µs (bare client's whole round trip ${bareUs.toFixed(1)} µs), ` +
    `page after reply ${per('afterReplyUs').toFixed(1)} µs; blocks per reply ${per('blocksPerReply').toFixed(2)}`);
}

// Means: the page's clock has whole milliseconds only.
function printHandshakeProfile(parts) {
  const mean = (key) => parts.reduce((sum, p) => sum + p[key], 0) / parts.length;
  console.log(`bench: MSP handshake split, mean: connect() until the link is up ${mean('linkUpMs').toFixed(2)} ms, ` +
    `link up to the first request written ${mean('firstRequestMs').toFixed(2)} ms, ` +
    `first request to valid ${mean('requestsMs').toFixed(2)} ms (${mean('writes').toFixed(1)} writes: ` +
    `write to reply in page ${mean('requestsLinkMs').toFixed(2)} ms, reply to next write ${mean('requestsPageMs').toFixed(2)} ms)`);
}

// Until the controller has heard nothing for QUIET_MS: the handshake's and the pollers' last requests
// have been answered.
export async function quiet(fc, until, sleep) {
  await until('a quiet link', async () => {
    const before = fc.mark();
    await sleep(QUIET_MS);
    return fc.mark() === before;
  }, 10_000);
}

// ------------------------------------------------------------- bare client --

// A plain client on a socket of its own: one request in flight, the next written when the reply is complete.
export async function openBareClient(framing, port) {
  const socket = tcpConnect({ host: '127.0.0.1', port });
  socket.setNoDelay(true);
  await new Promise((resolve, reject) => {
    socket.once('connect', resolve);
    socket.once('error', reject);
  });
  return bareClient(framing, {
    write: (bytes) => socket.write(bytes),
    onData: (fn) => socket.on('data', fn),
    close: () => socket.destroy(),
  });
}

// The same client on a serial line: the slave side of a pseudo-terminal, raw.
export function openBarePtyClient(framing, path) {
  const open = () => openSync(path, constants.O_RDWR | constants.O_NOCTTY);
  const input = new ReadStream(open());
  input.setRawMode(true);
  const output = new WriteStream(open());
  return bareClient(framing, {
    write: (bytes) => output.write(bytes),
    onData: (fn) => input.on('data', fn),
    close: () => {
      input.destroy();
      output.destroy();
    },
  });
}

function bareClient({ FrameParser, encodeFrame, REQUEST }, link) {
  let waiting = null;
  const parser = new FrameParser((frame) => {
    if (!waiting || frame.code !== waiting.code) return;
    const { resolve, reject, timer } = waiting;
    waiting = null;
    clearTimeout(timer);
    if (frame.ok) resolve(frame);
    else reject(new Error(`bad checksum in the reply to ${frame.code}`));
  });
  link.onData((bytes) => parser.push(bytes));
  const encoded = new Map();
  return {
    // Frames without payload are encoded once, so the timing holds the round trips alone.
    request(code, { version = 2, payload } = {}) {
      const key = `${version}:${code}`;
      const bytes = payload?.length ? encodeFrame({ version, direction: REQUEST, code, payload })
        : encoded.get(key) ?? encoded.set(key, encodeFrame({ version, direction: REQUEST, code })).get(key);
      return new Promise((resolve, reject) => {
        const timer = setTimeout(() => reject(new Error(`no reply to ${code} within ${REQUEST_TIMEOUT_MS} ms`)), REQUEST_TIMEOUT_MS);
        waiting = { code, resolve, reject, timer };
        link.write(bytes);
      });
    },
    close: link.close,
  };
}

async function bareRun(client, codes) {
  const t0 = performance.now();
  for (const code of codes) await client.request(code);
  return performance.now() - t0;
}

// From the start of the socket's connect to the last handshake reply.
async function bareHandshake(framing, port, codes) {
  const t0 = performance.now();
  const client = await openBareClient(framing, port);
  try {
    for (const code of codes) await client.request(code);
    return performance.now() - t0;
  } finally {
    client.close();
  }
}

// --------------------------------------------------------------- the page --

// Page helpers every MSP benchmark shares; put after STORE_HELPERS. window.__benchMspSession then has
// setMode(mode), connect(type, config, ms) until the INAV session is valid, disconnect() and
// stopPolling(): pauseFeeding stops the pollers and resets the codec, resumeFeeding feeds it again,
// and polling stays off until the next handshake.
export const MSP_SESSION_HELPERS = `
if (!window.__benchMspSession) {
  const { store, pinia, connect, disconnect } = window.__e2eStores
  const connection = store('connection')
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))
  window.__benchMspSession = {
    async setMode(mode) {
      await store('app').setMode(mode)
      return store('app').mode
    },
    async connect(type, config, ms) {
      await connect(type, config)
      const end = performance.now() + ms
      while (pinia._s.get('inavSession')?.connectionValid !== true) {
        if (performance.now() > end) throw new Error('no valid MSP connection within ' + ms + ' ms (link ' + connection.status + ')')
        await nextTurn()
      }
      return connection.status
    },
    disconnect,
    stopPolling() {
      connection.msp.pauseFeeding()
      connection.msp.resumeFeeding()
      return true
    },
  }
}
`;


// The link probe's hooks go on before the first connect, so that they run ahead of the service's data
// handler: an arrival is stamped before the codec parses it.
const PAGE_HELPERS = `
if (!window.__benchMsp) {
  const { store, pinia } = window.__e2eStores
  // moments: while a handshake is timed, every write and arrival as ['w' | 'r', time].
  const probe = { firstWrite: null, lastWrite: 0, lastArrival: 0, blocks: 0, wake: null, moments: null }
  const connection = store('connection')
  connection.onSend(() => {
    probe.lastWrite = performance.now()
    probe.firstWrite ??= probe.lastWrite
    probe.moments?.push(['w', probe.lastWrite])
  })
  connection.onData(() => {
    probe.lastArrival = performance.now()
    probe.blocks++
    probe.moments?.push(['r', probe.lastArrival])
    probe.wake?.()
  })
  // Time from each write to the next arrival is the link's; from an arrival to the next write the page's.
  const shares = (moments, end) => {
    let link = 0
    let pageMs = 0
    for (let i = 0; i < moments.length; i++) {
      const [kind, at] = moments[i]
      const next = i + 1 < moments.length ? moments[i + 1][1] : end
      if (kind === 'w') link += next - at
      else pageMs += next - at
    }
    return { link, page: pageMs }
  }
  const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0))
  // Resolves with the moment of the change that makes test() true, seen synchronously; the store
  // is only made at the first INAV connection.
  const whenStore = async (id, test, ms) => {
    const end = performance.now() + ms
    while (!pinia._s.get(id)) {
      if (performance.now() > end) throw new Error('no store ' + id + ' within ' + ms + ' ms')
      await nextTurn()
    }
    const s = pinia._s.get(id)
    if (test(s)) return performance.now()
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => { stop(); reject(new Error(id + ' did not change as awaited within ' + ms + ' ms')) }, ms)
      const stop = s.$subscribe(() => {
        if (!test(s)) return
        const at = performance.now()
        clearTimeout(timer)
        stop()
        resolve(at)
      }, { flush: 'sync', detached: true })
    })
  }
  window.__benchMsp = {
    // connect() of the connection store until inavSession.connectionValid, with the moments between.
    async timedConnect(port, ms) {
      connection.transportType = 'tcp'
      Object.assign(connection.activeConfig, { host: '127.0.0.1', port })
      probe.firstWrite = null
      probe.moments = []
      const t0 = performance.now()
      const valid = whenStore('inavSession', (x) => x.connectionValid === true, ms)
      await connection.connect()
      const up = performance.now()
      const t1 = await valid
      const moments = probe.moments
      probe.moments = null
      const first = probe.firstWrite
      const split = shares(moments.filter(([, at]) => at <= t1), t1)
      return {
        totalMs: t1 - t0, linkUpMs: up - t0, firstRequestMs: first - up, requestsMs: t1 - first,
        requestsLinkMs: split.link, requestsPageMs: split.page, writes: moments.filter(([k, at]) => k === 'w' && at <= t1).length,
      }
    },
    // The codes through mspService.send one after another, each awaited, with where the time went.
    async requestRun(codes) {
      const msp = connection.msp
      let beforeWrite = 0
      let link = 0
      let afterReply = 0
      const blocks = probe.blocks
      const t0 = performance.now()
      let last = t0
      for (const code of codes) {
        await msp.send(code)
        const done = performance.now()
        beforeWrite += probe.lastWrite - last
        link += probe.lastArrival - probe.lastWrite
        afterReply += done - probe.lastArrival
        last = done
      }
      const totalMs = performance.now() - t0
      const us = (x) => (x * 1000) / codes.length
      return {
        totalMs, beforeWriteUs: us(beforeWrite), linkUs: us(link), afterReplyUs: us(afterReply),
        blocksPerReply: (probe.blocks - blocks) / codes.length,
      }
    },
    // The legs of the link without the service: a bridge command that does nothing, an event pushed
    // from the native side, and a request frame written with the store's send until its reply is in.
    // Means over n, as the page's clock only has whole milliseconds.
    async linkLegs(frame, n) {
      const mean = async (once) => {
        const t0 = performance.now()
        for (let i = 0; i < n; i++) await once()
        return ((performance.now() - t0) * 1000) / n
      }
      const invokeUs = await mean(() => window.__PELLAN__.invoke('runtime_info', {}))
      let arrived = null
      const remove = await window.__PELLAN__.listen('bench:msp-leg', () => arrived?.())
      const eventUs = await mean(() => new Promise((resolve) => {
        arrived = resolve
        window.__PELLAN__.invoke('plugin:automation|emit', { event: 'bench:msp-leg', payload: null, count: 1 })
      }))
      await remove()
      const bytes = new Uint8Array(frame)
      let writeUs = 0
      const roundTripUs = await mean(async () => {
        const reply = new Promise((resolve) => { probe.wake = resolve })
        const t0 = performance.now()
        await connection.send(bytes)
        writeUs += performance.now() - t0
        await reply
        probe.wake = null
      })
      return { invokeUs, eventUs, writeUs: (writeUs * 1000) / n, roundTripUs }
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mspFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
