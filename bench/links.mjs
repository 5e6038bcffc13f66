// Vehicle-link figures in the real window: sustained bytes per second from a pseudo-terminal and
// from a loopback TCP socket into the connection store's data listeners, against a plain node reader
// of the same kind of source in the same run, and the round trip of a ping echoed by the page
// against the same ping echoed by a plain node reader, with where the slowest echo fell.
// Standalone: node bench/links.mjs
import { spawn } from 'node:child_process';
import { constants, openSync, writeSync } from 'node:fs';
import { connect as tcpConnect } from 'node:net';
import { createInterface } from 'node:readline';
import { ReadStream } from 'node:tty';
import { pathToFileURL } from 'node:url';

import { report } from './report.mjs';

const FLOOD_BYTES = 8 << 20;
const ROUNDS = 5;
const PINGS = 300;
const PING_GAP_MS = 10;
// The source's wait for one echo, and the round trip above which an echo counts as late.
const ECHO_WAIT_MS = 1000;
const LATE_ECHO_MS = 100;
const ARRIVAL_TIMEOUT_MS = 12_000;
const SOURCE_ANSWER_MS = 30_000;
// Sources end by themselves after this, whatever happens to the bench.
const SOURCE_LIFETIME_S = 180;
const SIDES = ['ours', 'reference'];

// One source per receiver (the program holds its serial port exclusively), the same bytes for both:
// a raw pseudo-terminal (python3's pty module: node cannot open one without native modules) or a
// loopback TCP server. Every flood has fresh bytes: blocks that repeat came through the page up to
// twice as fast as fresh ones, and real telemetry does not repeat. A source prints the slave's path
// or its port, then answers commands on stdin:
//   flood N SEED  writes N pseudo-random bytes drawn from SEED, answers "sent"
//   ping N GAP WAIT  N times: writes a 4-byte marker (each unique), times the echo; answers per ping its
//                    round trip in ms (null when none came within WAIT ms) and the wall-clock ms of its write
const SOURCE = `
import json, os, pty, random, select, signal, socket, sys, time, tty
kind, lifetime = sys.argv[1], int(sys.argv[2])
signal.alarm(lifetime)
CHUNK = 1 << 14
if kind == 'pty':
    master, slave = pty.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    print(os.ttyname(slave), flush=True)
    link = lambda: master
else:
    server = socket.create_server(('127.0.0.1', 0))
    server.settimeout(10)
    print(server.getsockname()[1], flush=True)
    conn = None
    def link():
        global conn
        if conn is None:
            conn, _ = server.accept()
            conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return conn.fileno()

def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]

def drain(fd):
    while select.select([fd], [], [], 0)[0] and os.read(fd, 65536):
        pass

def flood(fd, n, seed):
    data = random.Random(seed).randbytes(n)
    for at in range(0, n, CHUNK):
        write_all(fd, data[at:at + CHUNK])
    return 'sent'

def ping(fd, count, gap_ms, wait_ms):
    rtts = []
    for i in range(count):
        drain(fd)
        marker = bytes([0xa5, 0x5a, i >> 8 & 255, i & 255])
        got = b''
        wall = time.time()
        t0 = time.perf_counter()
        write_all(fd, marker)
        while marker not in got:
            left = t0 + wait_ms / 1000 - time.perf_counter()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                break
            got += os.read(fd, 65536)
        rtts.append([(time.perf_counter() - t0) * 1000 if marker in got else None, wall * 1000])
        time.sleep(gap_ms / 1000)
    return json.dumps(rtts)

for line in sys.stdin:
    name, *args = line.split()
    answer = {'flood': flood, 'ping': ping}[name](link(), *map(int, args))
    print(answer, flush=True)
`;

export async function linkFigures(driverModule) {
  const { launch } = driverModule ?? await import('../tests/e2e/webdriver.mjs');
  const app = await launch();
  const stops = [];
  try {
    const page = pageReceiver(app.session);
    await page.install();
    await ptyFigures(page, stops);
    await tcpFigures(page, stops);
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    for (const stop of stops.reverse()) await stop();
    await app.close();
  }
}

async function ptyFigures(page, stops) {
  const sources = await startSources('pty', stops);
  const linkUp = {};
  await page.connect('serial', { portPath: sources.ours.address, baudRate: 115200 });
  linkUp.ours = Date.now();
  const reference = ptyReceiver(sources.reference.address);
  linkUp.reference = Date.now();
  stops.push(() => reference.close());
  const receivers = { ours: page, reference };

  const pings = {};
  for (const side of SIDES) pings[side] = await pingRoundTrips(sources[side], receivers[side], linkUp[side]);
  // Round trips both: ours through the page, the reference through a plain node echo. A ping without
  // an echo counts as the 1 s it was waited for.
  const roundTrips = (side) => pings[side].map((p) => p.ms ?? ECHO_WAIT_MS);
  for (const [name, q] of [['median', 0.5], ['p99', 0.99], ['worst', 1]]) {
    report(`pty latency ${name}`, quantile(roundTrips('ours'), q), quantile(roundTrips('reference'), q), 'ms', 2);
  }
  for (const side of SIDES) console.log(`bench: pty latency worst, ${side}: ${describeWorst(pings[side])}`);

  await throughput('pty into the page', sources, receivers);
  await page.disconnect();
}

// Where the slowest echo fell, so that a stall can be placed: its ping, its moment after the link came
// up, and how many others were late.
function describeWorst(pings) {
  let worst = 0;
  pings.forEach((p, i) => { if ((p.ms ?? Infinity) > (pings[worst].ms ?? Infinity)) worst = i; });
  const { ms, at } = pings[worst];
  const what = ms === null ? `no echo within ${ECHO_WAIT_MS / 1000} s` : `${ms.toFixed(1)} ms`;
  const late = pings.filter((p) => (p.ms ?? Infinity) > LATE_ECHO_MS).length;
  const lost = pings.filter((p) => p.ms === null).length;
  return `${what} at ping ${worst} of ${pings.length}, written ${(at / 1000).toFixed(2)} s after the link came up; ` +
    `${late} echoes over ${LATE_ECHO_MS} ms, ${lost} not echoed within ${ECHO_WAIT_MS / 1000} s`;
}

async function tcpFigures(page, stops) {
  const sources = await startSources('tcp', stops);
  await page.connect('tcp', { host: '127.0.0.1', port: Number(sources.ours.address) });
  const reference = await tcpReceiver(Number(sources.reference.address));
  stops.push(() => reference.close());
  await throughput('tcp into the page', sources, { ours: page, reference });
  await page.disconnect();
}

async function startSources(kind, stops) {
  const sources = {};
  for (const side of SIDES) {
    sources[side] = await startSource(kind);
    stops.push(() => sources[side].stop());
  }
  return sources;
}

// The two sides take turns, so that drift on the machine hits both alike; the first round warms
// the JIT and the links' lazy parts and is not counted.
async function throughput(name, sources, receivers) {
  const rates = { ours: [], reference: [] };
  for (let i = 0; i <= ROUNDS; i++) {
    for (const side of SIDES) {
      const rate = await floodRound(sources[side], receivers[side], i, `${name}, ${side}`);
      if (i > 0) rates[side].push(rate);
    }
  }
  report(name, quantile(rates.ours, 0.5), quantile(rates.reference, 0.5), 'MB/s', 2);
}

// MB/s at the receiver, from its first block to its last (the first block's bytes left out).
async function floodRound(source, receiver, seed, what) {
  await receiver.reset({ echo: false });
  const [, got] = await Promise.all([source.command(`flood ${FLOOD_BYTES} ${seed}`), receiver.until(FLOOD_BYTES)]);
  if (got.bytes !== FLOOD_BYTES) throw new Error(`${what}: ${got.bytes} of ${FLOOD_BYTES} bytes arrived`);
  return (got.bytes - got.firstBytes) / (got.last - got.first) / 1000;
}

// Each ping's round trip in ms (null: no echo within ECHO_WAIT_MS) and the ms after linkUp it was written.
async function pingRoundTrips(source, receiver, linkUp) {
  await receiver.reset({ echo: true });
  const pings = JSON.parse(await source.command(`ping ${PINGS} ${PING_GAP_MS} ${ECHO_WAIT_MS}`));
  await receiver.reset({ echo: false });
  return pings.map(([ms, wall]) => ({ ms, at: wall - linkUp }));
}

function startSource(kind) {
  const child = spawn('python3', ['-c', SOURCE, kind, String(SOURCE_LIFETIME_S)], { stdio: ['pipe', 'pipe', 'inherit'] });
  // A python3 that cannot start reports an error and no exit.
  const exited = new Promise((resolve) => { child.once('exit', resolve); child.once('error', resolve); });
  const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
  const nextLine = async (what) => {
    let timer;
    const late = new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`the ${kind} source did not answer ${what} within ${SOURCE_ANSWER_MS} ms`)),
        SOURCE_ANSWER_MS);
    });
    try {
      const { value, done } = await Promise.race([lines.next(), late]);
      if (done) throw new Error(`the ${kind} source ended while answering ${what}`);
      return value.trim();
    } finally {
      clearTimeout(timer);
    }
  };
  const stop = async () => {
    child.stdin.end();
    const inTime = await Promise.race([exited.then(() => true), new Promise((r) => setTimeout(r, 2000, false))]);
    if (!inTime) child.kill('SIGKILL');
    await exited;
  };
  return new Promise((resolve, reject) => {
    child.once('error', reject);
    nextLine('its address').then((address) => resolve({
      address,
      command: (line) => {
        child.stdin.write(`${line}\n`);
        return nextLine(line);
      },
      stop,
    }), (err) => stop().then(() => reject(err)));
  });
}

// The receiving end in the page: a data listener on the application's connection store.
function pageReceiver(session) {
  return {
    async install() {
      const script = `const done = arguments[arguments.length - 1];
        try { (${installPageMeter})(${makeMeter}); done(null); } catch (e) { done(String(e && e.stack || e)); }`;
      const failure = await session.executeAsync(script);
      if (failure) throw new Error(`the page meter did not install: ${failure}`);
    },
    async connect(type, config) {
      const status = await session.value((t, c) => window.__benchLinks.connect(t, c), type, config);
      if (status !== 'connected') throw new Error(`the page's ${type} link is ${status}`);
    },
    disconnect: () => session.value(() => window.__benchLinks.disconnect()),
    reset: ({ echo }) => session.value((e) => window.__benchLinks.meter.reset(e), echo),
    until: (bytes) => session.value((b, ms) => window.__benchLinks.meter.until(b, ms), bytes, ARRIVAL_TIMEOUT_MS),
  };
}

// Runs in the page; installs window.__benchLinks once.
function installPageMeter(meterFor) {
  if (window.__benchLinks) return;
  const pinia = document.querySelector('#app').__vue_app__.config.globalProperties.$pinia;
  const store = pinia._s.get('connection');
  if (!store) throw new Error('the page has no connection store');
  const meter = meterFor((block) => store.send(block).catch(() => {}));
  store.onData(meter.onBlock);
  window.__benchLinks = {
    meter,
    async connect(type, config) {
      store.transportType = type;
      Object.assign(store.activeConfig, config);
      await store.connect();
      return store.status;
    },
    async disconnect() {
      await store.disconnect();
      return store.status;
    },
  };
}

// Counts received blocks and stamps the first and last; while echo is on, hands each block to echoBlock.
// Self-contained: the page gets it by its source.
function makeMeter(echoBlock) {
  const meter = {};
  let waiter = null;
  const reset = (echo) => Object.assign(meter, { bytes: 0, blocks: 0, firstBytes: 0, first: 0, last: 0, echo });
  reset(false);
  return {
    onBlock(block) {
      const now = performance.now();
      if (meter.echo) echoBlock(block);
      if (!meter.blocks) Object.assign(meter, { first: now, firstBytes: block.length });
      meter.blocks += 1;
      meter.bytes += block.length;
      meter.last = now;
      if (waiter && meter.bytes >= waiter.bytes) waiter.done();
    },
    reset,
    // The meter once bytes have arrived, or as it is after ms.
    until: (bytes, ms) => new Promise((resolve) => {
      const settle = () => { clearTimeout(timer); waiter = null; resolve({ ...meter }); };
      const timer = setTimeout(settle, ms);
      waiter = { bytes, done: settle };
      if (meter.bytes >= bytes) settle();
    }),
  };
}

// The plain node readers: the same meter on the stream's data events.
function nodeReceiver(stream, echoBlock, close) {
  const meter = makeMeter(echoBlock);
  stream.on('data', meter.onBlock);
  return {
    reset: async ({ echo }) => meter.reset(echo),
    until: (bytes) => meter.until(bytes, ARRIVAL_TIMEOUT_MS),
    close,
  };
}

function ptyReceiver(path) {
  const fd = openSync(path, constants.O_RDWR | constants.O_NOCTTY);
  const stream = new ReadStream(fd);
  stream.setRawMode(true);
  // libuv has put its own non-blocking handle under fd; a 4-byte echo always fits.
  return nodeReceiver(stream, (block) => writeSync(fd, block), () => stream.destroy());
}

function tcpReceiver(port) {
  return new Promise((resolve, reject) => {
    const socket = tcpConnect({ host: '127.0.0.1', port }, () => {
      socket.off('error', reject);
      resolve(nodeReceiver(socket, (block) => socket.write(block), () => socket.destroy()));
    });
    socket.once('error', reject);
  });
}

// Nearest rank.
function quantile(values, q) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(q * sorted.length) - 1)];
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  linkFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
