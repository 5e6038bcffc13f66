// Telemetry-log parsing in the real window: a generated 100 MB, one-hour log in the program's log
// folder, opened from the replay page's "Recent Logs" until its "Packets" shows, against
// node-mavlink decoding the same file in Node. Meanwhile the web process's memory and a page
// timer's lateness. The worker is also timed on its own in the page, to show where the time goes.
// Standalone: node bench/tlog_replay.mjs
import { mkdirSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const APP_ID = 'com.orvane.pellan';
const LOG_NAME = 'bench-replay-100MB.tlog';
const LOG_OPTIONS = { seed: 1, vehicle: 'copter', durationS: 3600, targetBytes: 100e6 };
const REPS = 3;
const REFERENCE_REPS = 3;
const TIMER_MS = 50;
const MEMORY_SAMPLE_MS = 20;
const OPEN_TIMEOUT_MS = 120_000;

export async function tlogReplayFigures() {
  const { launch, findProgramPid, until, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { writeTlog } = await import(join(REPO, 'tests/peers/vehicle/tlog.mjs'));
  const app = await launch();
  try {
    const session = app.session;
    const folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs');
    mkdirSync(folder, { recursive: true });
    const path = join(folder, LOG_NAME);
    const t0 = performance.now();
    const manifest = writeTlog(path, LOG_OPTIONS);
    const size = readFileSync(path).length;
    const mb = size / 1e6;
    console.log(`bench: tlog_parse: generated ${mb.toFixed(1)} MB, ${manifest.frames} frames in ${(performance.now() - t0).toFixed(0)} ms`);

    const reference = [];
    for (let i = 0; i < REFERENCE_REPS; i++) reference.push(await nodeMavlinkMs(path));
    const referenceMBs = mb / (median(reference) / 1000);

    const webPid = findProgramPid(app.home.marker, 'WebKitWebProcess');
    const viaPage = await pageFigures(session, { path, manifest, webPid, until, sleep });
    const direct = await directWorker(session, path);

    if (viaPage) {
      report('tlog parse, 100 MB log in the worker (reference: node-mavlink on the same file)',
        mb / (median(viaPage.ms) / 1000), referenceMBs, 'MB/s', 1);
      report('tlog parse peak memory (reference: file size)', viaPage.peakGrowthMB, mb, 'MB', 1);
      report('page timer lateness during the parse (reference: the 100 ms aim)', Math.max(...viaPage.lateMs), 100, 'ms', 1);
    } else {
      console.log('bench: tlog_parse: the replay page does not open logs here; the worker alone stands in for it');
      report('tlog parse, 100 MB log in the worker (reference: node-mavlink on the same file)',
        mb / (median(direct.parseMs) / 1000), referenceMBs, 'MB/s', 1);
      report('page timer lateness during the parse (reference: the 100 ms aim)', Math.max(...direct.lateMs), 100, 'ms', 1);
    }
    const openMs = viaPage ? median(viaPage.ms) : NaN;
    console.log(`bench: tlog_parse: where the time goes: tlog_read_file ${median(direct.readMs).toFixed(0)} ms, ` +
      `worker parse ${median(direct.parseMs).toFixed(0)} ms (${(mb / (median(direct.parseMs) / 1000)).toFixed(1)} MB/s, ` +
      `${direct.packets} packets, ${direct.snapshots} snapshots), open to "Packets" shown ${openMs.toFixed(0)} ms; ` +
      `node-mavlink ${median(reference).toFixed(0)} ms; worst timer lateness during the read alone ${Math.max(...direct.readLateMs).toFixed(0)} ms, ` +
      `during the worker's parse alone ${Math.max(...direct.lateMs).toFixed(0)} ms`);
    if (viaPage) {
      console.log(`bench: tlog_parse: web process PSS before ${viaPage.baseMB.toFixed(0)} MB, peak ${(viaPage.baseMB + viaPage.peakGrowthMB).toFixed(0)} MB, ` +
        `after ${viaPage.afterMB.toFixed(0)} MB`);
    }
    rmSync(path, { force: true });
  } finally {
    await app.close();
  }
}

// Opens the log from the replay page's list of stored logs; null when the page has no such list.
async function pageFigures(session, { path, manifest, webPid, until, sleep }) {
  await session.value(() => { location.hash = '#/tlog-replay'; });
  try {
    await session.clickOn('button', { text: 'Recent Logs', ms: 10_000 });
    await session.waitFor('*', { text: LOG_NAME, ms: 10_000 });
  } catch (e) {
    console.log(`bench: tlog_parse: no "Recent Logs" list with the log (${e.message.split('\n')[0]})`);
    return null;
  }
  await session.pressKeys('\uE00C');
  const out = { ms: [], lateMs: [], peakGrowthMB: 0, baseMB: 0, afterMB: 0 };
  for (let i = 0; i < REPS; i++) {
    await session.clickOn('button', { text: 'Recent Logs' });
    const row = await session.waitFor('*', { text: LOG_NAME });
    await sleep(300);
    const base = pssMB(webPid);
    let peak = base;
    const sampler = setInterval(() => { peak = Math.max(peak, pssMB(webPid)); }, MEMORY_SAMPLE_MS);
    let opened;
    try {
      opened = await session.executeAsync(PAGE_OPEN, [row, manifest.frames, TIMER_MS], { timeoutMs: OPEN_TIMEOUT_MS });
    } finally {
      clearInterval(sampler);
    }
    if (!opened?.ok) throw new Error(`the log did not open: ${JSON.stringify(opened)}`);
    out.ms.push(opened.ms);
    out.lateMs.push(opened.maxLateMs);
    // The first open starts from a page without a result: its growth is the parse's own.
    if (i === 0) Object.assign(out, { peakGrowthMB: peak - base, baseMB: base, afterMB: pssMB(webPid) });
    await until('the parse overlay gone', async () => !(await session.value(() => document.body.textContent.includes('Parsing tlog...'))), 10_000);
  }
  return out;
}

// In the page: clicks the row, then waits for the information panel's packet count; a 50 ms
// timer's worst lateness meanwhile.
const PAGE_OPEN = `
const [row, packets, timerMs, done] = arguments
const wanted = [String(packets), packets.toLocaleString()]
let maxLateMs = 0
let due = performance.now() + timerMs
const timer = setInterval(() => {
  const now = performance.now()
  maxLateMs = Math.max(maxLateMs, now - due)
  due = now + timerMs
}, timerMs)
const t0 = performance.now()
row.click()
const shown = () => {
  const text = document.body.textContent
  return text.includes('Packets') && wanted.some((w) => text.includes(w))
}
const poll = setInterval(() => {
  if (!shown()) return
  const ms = performance.now() - t0
  clearInterval(poll)
  clearInterval(timer)
  done({ ok: true, ms, maxLateMs })
}, 10)
setTimeout(() => { clearInterval(poll); clearInterval(timer); done({ ok: false, error: 'no packet count shown' }) }, ${OPEN_TIMEOUT_MS - 5000})
`;

// The built worker on its own in the page: the read through tlog_read_file, then the parse.
async function directWorker(session, path) {
  const assets = join(REPO, 'build/dist/assets');
  const file = readdirSync(assets).find((name) => /^tlogParser\.worker-.*\.js$/.test(name));
  if (!file) throw new Error('the built worker is missing from build/dist/assets');
  const out = { readMs: [], parseMs: [], lateMs: [], readLateMs: [], packets: 0, snapshots: 0 };
  for (let i = 0; i < REPS; i++) {
    const r = await session.executeAsync(PAGE_WORKER, [path, `/assets/${file}`, TIMER_MS], { timeoutMs: OPEN_TIMEOUT_MS });
    if (!r?.ok) throw new Error(`the worker failed: ${JSON.stringify(r)}`);
    out.readMs.push(r.readMs);
    out.parseMs.push(r.parseMs);
    out.lateMs.push(r.maxLateMs);
    out.readLateMs.push(r.readLateMs);
    Object.assign(out, { packets: r.packets, snapshots: r.snapshots });
  }
  return out;
}

const PAGE_WORKER = `
const [path, url, timerMs, done] = arguments
let maxLateMs = 0
let due = performance.now() + timerMs
const timer = setInterval(() => {
  const now = performance.now()
  maxLateMs = Math.max(maxLateMs, now - due)
  due = now + timerMs
}, timerMs)
const finish = (answer) => { clearInterval(timer); done(answer) }
const t0 = performance.now()
window.desktopAPI.tlogReadFile(path).then((bytes) => {
  const t1 = performance.now()
  const buffer = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer : bytes.slice().buffer
  const readLateMs = maxLateMs
  maxLateMs = 0
  const worker = new Worker(url, { type: 'module' })
  const t2 = performance.now()
  worker.onmessage = ({ data }) => {
    if (data.type === 'progress') return
    worker.terminate()
    if (data.type !== 'done') return finish({ ok: false, error: data.message })
    finish({ ok: true, readMs: t1 - t0, parseMs: performance.now() - t2, packets: data.result.totalPackets, snapshots: data.result.count, maxLateMs, readLateMs })
  }
  worker.onerror = (e) => finish({ ok: false, error: e.message || 'worker error' })
  worker.postMessage({ command: 'parse', buffer }, [buffer])
}, (error) => finish({ ok: false, error: String(error) }))
`;

// node-mavlink's splitter and parser over the same file, every packet's fields decoded: ms.
async function nodeMavlinkMs(path) {
  const { default: nodeMavlink } = await import('node-mavlink');
  const { MavLinkPacketSplitter, MavLinkPacketParser, minimal, standard, common, ardupilotmega } = nodeMavlink;
  const registry = { ...minimal.REGISTRY, ...standard.REGISTRY, ...common.REGISTRY, ...ardupilotmega.REGISTRY };
  const bytes = readFileSync(path);
  const t0 = performance.now();
  await new Promise((resolve, reject) => {
    const splitter = new MavLinkPacketSplitter();
    const parser = splitter.pipe(new MavLinkPacketParser());
    parser.on('data', (packet) => {
      const clazz = registry[packet.header.msgid];
      if (clazz) packet.protocol.data(packet.payload, clazz);
    });
    parser.on('end', resolve);
    parser.on('error', reject);
    for (let i = 0; i < bytes.length; i += 65536) splitter.write(bytes.subarray(i, i + 65536));
    splitter.end();
  });
  return performance.now() - t0;
}

function pssMB(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) / 1000 : NaN;
  } catch {
    return NaN;
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  tlogReplayFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
