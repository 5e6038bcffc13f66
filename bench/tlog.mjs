// Telemetry logs in the real window. Recording: the test vehicle floods the program's UDP link,
// the recorder writes the log, and the log's records are matched against the frames the vehicle
// sent. Reading: a 100 MB log through tlog_read_file into the page, against Node's fs.readFile of
// the same file in this run, with a page timer's lateness meanwhile. Standalone: node bench/tlog.mjs
import { readFileSync } from 'node:fs';
import { readFile, rm, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { OFFERED_HZ, connectUdp, floodTelemetry, received, udpReceiveBufferDrops } from './mavlink_pipeline.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const SETTLE_MS = 500;
const TIMER_MS = 50;
const VEHICLE_SYSID = 1;
const BIG_LOG_BYTES = 100 * 1000 * 1000;
const BIG_LOG_NAME = 'bench-100MB.tlog';
const READ_REPS = 3;
const READ_TIMEOUT_MS = 60_000;
// How far past a lost frame the next recorded one is looked for among the sent frames.
const MATCH_WINDOW = 20_000;
const TICKS_PER_SECOND = 100;
const WEB_PROCESSES = ['WebKitWebProcess', 'WebKitNetworkProcess'];

export async function tlogFigures() {
  const { STORE_HELPERS, findProgramPid, freeUdpPort, launch, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const app = await launch();
  let link;
  try {
    const session = app.session;
    await session.executeScript(STORE_HELPERS);
    const programPort = await freeUdpPort();
    link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: programPort }, maxLifetimeMs: 120_000 });
    const sent = keepSent(link);
    const vehicle = link.addVehicle({ systemId: VEHICLE_SYSID });
    await connectUdp(session, programPort, link.address.port);
    const logPath = await until('the recorder on', async () => (await recorder(session)).filePath, 10_000);
    await until('frames from the vehicle', async () => (await received(session)) > 0, 10_000);

    const receivedBefore = await received(session);
    const kernelDropsBefore = udpReceiveBufferDrops();
    const flood = await floodVehicle(vehicle, sent, sleep);
    await sleep(SETTLE_MS);
    const pageGot = (await received(session)) - receivedBefore;
    const kernelDrops = udpReceiveBufferDrops() - kernelDropsBefore;
    await session.value(() => window.__e2eStores.disconnect());
    await until('the recorder off', async () => !(await recorder(session)).recording, 10_000);
    // The log commands run in order: this answer comes after the last append.
    const listed = await invokeOk(session, 'tlog_list');
    const log = await readFile(logPath);
    if (!listed.some((f) => f.path === logPath && f.size === log.length)) throw new Error(`the log ${logPath} is not listed with its size`);

    const recorded = vehicleFrames(log);
    const { lost, unmatched } = matchFlood(sent.frames, recorded, flood.first, flood.end);
    const floodSent = flood.end - flood.first;
    const seconds = flood.ms / 1000;
    report(`tlog recording of a ${OFFERED_HZ} frames/s UDP flood (reference: frames sent)`,
      (floodSent - lost) / seconds, floodSent / seconds, 'frames/s', 0);
    console.log(`bench: tlog recording: ${lost} of ${floodSent} flood frames lost, ${unmatched} recorded frames not sent; ` +
      `the MAVLink service counted ${pageGot} vehicle frames meanwhile, the kernel dropped ${kernelDrops} UDP datagrams ` +
      `for full receive buffers (all sockets); log ${(log.length / 1e6).toFixed(1)} MB`);

    const pids = { program: app.pid };
    for (const exe of WEB_PROCESSES) pids[exe] = findProgramPid(app.home.marker, exe);
    await readFigures(session, dirname(logPath), sent.frames, pids);
  } finally {
    link?.close();
    await app.close();
  }
}

// The flood's frames among those handed to the socket: [first, end).
async function floodVehicle(vehicle, sent, sleep) {
  const first = sent.frames.length;
  const { ms } = await floodTelemetry(vehicle, sleep);
  return { first, end: sent.frames.length, ms };
}

// Every frame the link handed to its socket, in order.
function keepSent(link) {
  const frames = [];
  const send = link._send.bind(link);
  link._send = (frame) => {
    const before = link.stats().bytesSent;
    send(frame);
    if (link.stats().bytesSent > before) frames.push(frame);
  };
  return { frames };
}

// The vehicle's frames of a log, in order, strictly as records: an 8-byte stamp, then one frame.
function vehicleFrames(log) {
  const frames = [];
  let pos = 0;
  while (pos < log.length) {
    const start = pos + 8;
    if (start + 3 > log.length) throw new Error(`a record cut short at ${pos}`);
    const stx = log[start];
    if (stx !== 0xfd && stx !== 0xfe) throw new Error(`no frame start after the stamp at ${pos}`);
    const length = stx === 0xfd ? 12 + log[start + 1] + (log[start + 2] & 1 ? 13 : 0) : 8 + log[start + 1];
    if (start + length > log.length) throw new Error(`the frame at ${start} runs past the end of the log`);
    const frame = log.subarray(start, start + length);
    if (frame[stx === 0xfd ? 5 : 3] === VEHICLE_SYSID) frames.push(frame);
    pos = start + length;
  }
  return frames;
}

// Walks the recorded frames along the sent ones (each found at or after the previous match);
// the sent frames of [first, end) that no recorded frame matched were lost.
function matchFlood(sentFrames, recorded, first, end) {
  let at = 0;
  let unmatched = 0;
  let matchedInFlood = 0;
  for (const frame of recorded) {
    const limit = Math.min(sentFrames.length, at + MATCH_WINDOW);
    let k = at;
    while (k < limit && !sentFrames[k].equals(frame)) k++;
    if (k === limit) {
      unmatched++;
      continue;
    }
    if (k >= first && k < end) matchedInFlood++;
    at = k + 1;
  }
  return { lost: end - first - matchedInFlood, unmatched };
}

async function readFigures(session, folder, frames, pids) {
  const path = join(folder, BIG_LOG_NAME);
  const bytes = bigLog(frames);
  await writeFile(path, bytes);
  const size = bytes.length;
  try {
    const listed = await invokeOk(session, 'tlog_list');
    if (!listed.some((f) => f.path === path && f.size === size)) throw new Error(`${path} is not listed`);
    // Both read from the page cache: one discarded read fills it.
    await readFile(path);
    const samples = { ours: [], headers: [], reference: [] };
    let maxLateMs = 0;
    let worst = null;
    const cpuBefore = cpuSeconds(pids);
    for (let i = 0; i < READ_REPS; i++) {
      const t0 = performance.now();
      const plain = await readFile(path);
      samples.reference.push(performance.now() - t0);
      if (plain.length !== size) throw new Error(`fs.readFile gave ${plain.length} bytes`);
      const read = await session.executeAsync(PAGE_READ, [path, TIMER_MS], { timeoutMs: READ_TIMEOUT_MS });
      if (!read?.ok) throw new Error(`the page read failed: ${JSON.stringify(read?.error)}`);
      if (!read.isBytes || read.length !== size) throw new Error(`the page got ${JSON.stringify(read)}`);
      samples.ours.push(read.ms);
      samples.headers.push(read.headersMs);
      if (read.maxLateMs > maxLateMs) [maxLateMs, worst] = [read.maxLateMs, read];
    }
    const cpuAfter = cpuSeconds(pids);
    report('tlog_read_file of a 100 MB log into the page (reference: fs.readFile in Node)',
      median(samples.ours), median(samples.reference), 'ms', 1);
    report('page timer lateness during the reads (reference: the 100 ms aim)', maxLateMs, 100, 'ms', 1);
    const cpu = Object.keys(pids).map((name) => `${name} ${((cpuAfter[name] - cpuBefore[name]) / READ_REPS).toFixed(2)} s`);
    console.log(`bench: tlog_read_file: answer headers after ${median(samples.headers).toFixed(1)} ms of ` +
      `${median(samples.ours).toFixed(1)} ms; worst timer stall ended ${worst ? worst.worstAt.toFixed(0) : '-'} ms ` +
      `into a ${worst ? worst.ms.toFixed(0) : '-'} ms read; CPU per read: ${cpu.join(', ')}`);
  } finally {
    await rm(path, { force: true });
  }
}

// Whole records of real frames, one millisecond apart, as many as fit in BIG_LOG_BYTES.
function bigLog(frames) {
  let size = 0;
  let count = 0;
  while (size + 8 + frames[count % frames.length].length <= BIG_LOG_BYTES) size += 8 + frames[count++ % frames.length].length;
  const out = Buffer.allocUnsafe(size);
  let micros = BigInt(Date.now() - 3_600_000) * 1000n;
  let pos = 0;
  for (let i = 0; i < count; i++) {
    out.writeBigUInt64BE(micros, pos);
    pos += 8 + frames[i % frames.length].copy(out, pos + 8);
    micros += 1000n;
  }
  return out;
}

// In the page: the time from the call to having the bytes, split at the answer's headers (the
// back end has read the file and started sending), and how late a timer ran meanwhile.
const PAGE_READ = `
const [path, timerMs, done] = arguments
const t0 = performance.now()
let maxLateMs = 0
let worstAt = NaN
let due = performance.now() + timerMs
const id = setInterval(() => {
  const now = performance.now()
  if (now - due > maxLateMs) {
    maxLateMs = now - due
    worstAt = now - t0
  }
  due = now + timerMs
}, timerMs)
const plainFetch = window.fetch
let headersAt = NaN
window.fetch = async (...args) => {
  const response = await plainFetch(...args)
  headersAt = performance.now()
  return response
}
const finish = (answer) => {
  window.fetch = plainFetch
  // One more tick shows whether taking the bytes in held the page up.
  setTimeout(() => {
    clearInterval(id)
    done({ ...answer, maxLateMs, worstAt })
  }, timerMs)
}
window.desktopAPI.tlogReadFile(path).then((bytes) => {
  const now = performance.now()
  finish({ ok: true, ms: now - t0, headersMs: headersAt - t0, isBytes: bytes instanceof Uint8Array, length: bytes.length })
}, (error) => finish({ ok: false, error: String(error) }))
`;

// CPU seconds used so far by the program and its web-view processes.
function cpuSeconds(pids) {
  const out = {};
  for (const [name, pid] of Object.entries(pids)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      out[name] = (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND;
    } catch {
      out[name] = NaN;
    }
  }
  return out;
}

async function invokeOk(session, command, args) {
  const answer = await session.invoke(command, args);
  if (!answer?.ok) throw new Error(`${command} failed: ${JSON.stringify(answer?.error)}`);
  return answer.value;
}

async function recorder(session) {
  return session.value(() => {
    const { recording, filePath } = window.__e2eStores.store('connection').tlog;
    return { recording, filePath };
  });
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  tlogFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
