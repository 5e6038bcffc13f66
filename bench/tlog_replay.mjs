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
const REPS = Number(process.env.BENCH_TLOG_REPS) || 3;
const REFERENCE_REPS = 3;
const TIMER_MS = 50;
const MEMORY_SAMPLE_MS = 20;
const OPEN_TIMEOUT_MS = 120_000;
const AIM = { speedRatio: 3, memoryRatio: 1.5, lateRatio: 1, recentRatio: 1.5 };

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
    // Away from the replay page (its playback stops) for the worker on its own.
    await session.value(() => { location.hash = '#/'; });
    await sleep(2000);
    const direct = await directWorker(session, path);

    if (viaPage) {
      const speed = mb / (median(viaPage.ms) / 1000);
      const late = Math.max(...viaPage.lateMs);
      report('tlog parse, 100 MB log in the worker (reference: node-mavlink on the same file)', speed, referenceMBs, 'MB/s', 1);
      report('tlog parse peak memory (reference: file size)', viaPage.peakGrowthMB, mb, 'MB', 1);
      report('page timer lateness during the parse (reference: the 100 ms aim)', late, 100, 'ms', 1);
      const misses = [
        speed / referenceMBs < AIM.speedRatio && `the speed misses its aim (ratio ${AIM.speedRatio} or more)`,
        viaPage.peakGrowthMB / mb > AIM.memoryRatio && `the memory misses its aim (ratio ${AIM.memoryRatio} or less)`,
        late / 100 > AIM.lateRatio && `the timer lateness misses its aim (ratio ${AIM.lateRatio} or less)`,
      ].filter(Boolean);
      if (misses.length) console.log(`bench: tlog_parse: ${misses.join('; ')}: see where the time and the memory go below`);
    } else {
      console.log('bench: tlog_parse: the replay page does not open logs here; the worker alone stands in for it');
      report('tlog parse, 100 MB log in the worker (reference: node-mavlink on the same file)',
        mb / (median(direct.parseMs) / 1000), referenceMBs, 'MB/s', 1);
      report('page timer lateness during the parse (reference: the 100 ms aim)', Math.max(...direct.lateMs), 100, 'ms', 1);
    }
    const openMs = viaPage ? median(viaPage.ms) : NaN;
    if (viaPage) {
      const recentMs = median(viaPage.recentMs);
      const recentLate = Math.max(...viaPage.recentLateMs);
      report('tlog open from "Recent Logs" to "Packets" shown (reference: the file chooser, same file; memory not sampled)',
        recentMs, median(viaPage.plainMs), 'ms', 0);
      report('page timer lateness throughout the "Recent Logs" opens (reference: the 100 ms aim)', recentLate, 100, 'ms', 0);
      const misses = [
        recentMs / median(viaPage.plainMs) > AIM.recentRatio && `"Recent Logs" misses its aim (ratio ${AIM.recentRatio} or less)`,
        recentLate / 100 > AIM.lateRatio && `the timer lateness from "Recent Logs" misses its aim (ratio ${AIM.lateRatio} or less)`,
      ].filter(Boolean);
      if (misses.length) console.log(`bench: tlog_parse: ${misses.join('; ')}: see the "Recent Logs" opens below`);
      console.log(`bench: tlog_parse: from "Recent Logs" (tlog_read_file): ${recentMs.toFixed(0)} ms to "Packets" shown, ` +
        `${(mb / (recentMs / 1000)).toFixed(1)} MB/s, worst timer lateness ${recentLate.toFixed(0)} ms`);
    }
    console.log(`bench: tlog_parse: where the time goes: tlog_read_file ${median(direct.readMs).toFixed(0)} ms, ` +
      `worker parse ${median(direct.parseMs).toFixed(0)} ms (${(mb / (median(direct.parseMs) / 1000)).toFixed(1)} MB/s, ` +
      `${direct.packets} packets, ${direct.snapshots} snapshots), open to "Packets" shown ${openMs.toFixed(0)} ms; ` +
      `node-mavlink ${median(reference).toFixed(0)} ms; worst timer lateness during the read alone ${Math.max(...direct.readLateMs).toFixed(0)} ms, ` +
      `during the worker's parse alone ${Math.max(...direct.lateMs).toFixed(0)} ms`);
    if (viaPage) {
      const phase = (key) => median(viaPage.phases.map((p) => p[key])).toFixed(0);
      const phaseLine = (label, p) => console.log(`bench: tlog_parse: ${label}: progress ${p.firstProgressMs.toFixed(0)} ms, answer ${p.doneMs.toFixed(0)} ms, ` +
        `shown ${p.ms.toFixed(0)} ms; page stalls over 100 ms [at, late]: ${JSON.stringify(p.stalls)}`);
      viaPage.phases.forEach((p, i) => phaseLine(`open ${i + 1}`, p));
      viaPage.plainPhases.forEach((p, i) => phaseLine(`file chooser open ${i + 1}, memory not sampled`, p));
      viaPage.recentPhases.forEach((p, i) => phaseLine(`"Recent Logs" open ${i + 1}`, p));
      console.log(`bench: tlog_parse: in the page, from the file chosen: worker's first progress after ${phase('firstProgressMs')} ms ` +
        `(the bytes read and sent), its answer after ${phase('doneMs')} ms, "Packets" shown after ${phase('ms')} ms (the page drawing the result)`);
      console.log(`bench: tlog_parse: web process PSS before ${viaPage.baseMB.toFixed(0)} MB, peak ${(viaPage.baseMB + viaPage.peakGrowthMB).toFixed(0)} MB, ` +
        `after ${viaPage.afterMB.toFixed(0)} MB; peak growth while the bytes are read ${viaPage.growth.read.toFixed(0)} MB, ` +
        `while the worker parses ${viaPage.growth.worker.toFixed(0)} MB, while the page draws ${viaPage.growth.draw.toFixed(0)} MB`);
    }
    rmSync(path, { force: true });
  } finally {
    await app.close();
  }
}

// Opens the log in the replay page REPS times through its file input (the path sent as keys), then
// REPS times more without sampling memory, and REPS times from "Recent Logs" (read through
// tlog_read_file); null when the page has neither.
async function pageFigures(session, { path, manifest, webPid, until, sleep }) {
  await session.value(() => { location.hash = '#/tlog-replay'; });
  let input;
  try {
    input = await session.waitFor('[data-test="tr-recent"]', { ms: 10_000 }).then(() => session.findElement('[data-test="tr-file-input"]'));
  } catch (e) {
    console.log(`bench: tlog_parse: the replay page has no file input or "Recent Logs" (${e.message.split('\n')[0]})`);
    return null;
  }
  const out = {
    ms: [], lateMs: [], phases: [], peakGrowthMB: 0, baseMB: 0, afterMB: 0,
    plainMs: [], plainPhases: [], recentMs: [], recentLateMs: [], recentPhases: [],
  };
  const openOnce = async (start, { sampled = true } = {}) => {
    await session.executeScript(ARM_WATCH, [manifest.frames, TIMER_MS]);
    await sleep(300);
    const base = pssMB(webPid);
    const samples = [];
    const sampler = sampled ? setInterval(() => samples.push([Date.now(), pssMB(webPid)]), MEMORY_SAMPLE_MS) : null;
    try {
      await start();
      const watch = await until('the packet count shown', async () => {
        const w = await session.executeScript('const { start, ...w } = window.__tlogBench; return w');
        return Number.isFinite(w?.ms) ? w : null;
      }, OPEN_TIMEOUT_MS);
      // Peak growth per phase: reading the bytes, the worker, drawing the result.
      const peakIn = (from, to) => Math.max(base, ...samples.filter(([t]) => t >= watch.t0Epoch + from && t < watch.t0Epoch + to).map(([, m]) => m)) - base;
      const growth = {
        read: peakIn(0, watch.firstProgressMs), worker: peakIn(watch.firstProgressMs, watch.doneMs), draw: peakIn(watch.doneMs, watch.ms + 100),
      };
      return { ...watch, growthMB: Math.max(growth.read, growth.worker, growth.draw), growth, baseMB: base };
    } finally {
      if (sampler) clearInterval(sampler);
    }
  };
  for (let i = 0; i < REPS; i++) {
    const opened = await openOnce(() => session.sendKeys(input, path));
    out.ms.push(opened.ms);
    out.lateMs.push(opened.maxLateMs);
    out.phases.push(opened);
    // The first open starts from a page without a result: its growth is the parse's own.
    if (i === 0) Object.assign(out, { peakGrowthMB: opened.growthMB, growth: opened.growth, baseMB: opened.baseMB, afterMB: pssMB(webPid) });
  }
  // "Recent Logs" against the file chooser with no memory sampling: a read of the web process's
  // smaps_rollup holds its memory map, and bytes arriving through the scheme, allocated piece by
  // piece, then open several times slower than they do for the user.
  for (let i = 0; i < REPS; i++) {
    const opened = await openOnce(() => session.sendKeys(input, path), { sampled: false });
    out.plainMs.push(opened.ms);
    out.plainPhases.push(opened);
  }
  for (let i = 0; i < REPS; i++) {
    await session.clickOn('[data-test="tr-recent"]');
    const row = await session.waitFor('[data-test="tr-log-open"]', { ms: 10_000 });
    const recent = await openOnce(() => session.executeScript('window.__tlogBench.start(); arguments[0].click()', [row]), { sampled: false });
    out.recentMs.push(recent.ms);
    out.recentLateMs.push(recent.maxLateMs);
    out.recentPhases.push(recent);
  }
  return out;
}

// In the page: from the file input's change (or a click that sets t0) until the information
// panel's packet count is the expected one; a 50 ms timer's worst lateness meanwhile.
const ARM_WATCH = `
const [packets, timerMs] = arguments
const w = window.__tlogBench = { t0: NaN, ms: NaN, maxLateMs: 0, firstProgressMs: NaN, doneMs: NaN, stalls: [] }
// The page's worker, watched: its first progress (the bytes are read) and its answer.
if (!window.__plainWorker) window.__plainWorker = window.Worker
const PlainWorker = window.__plainWorker
window.Worker = function (...args) {
  const worker = new PlainWorker(...args)
  worker.addEventListener('message', ({ data }) => {
    const at = performance.now() - w.t0
    if (data?.type === 'progress' && Number.isNaN(w.firstProgressMs)) w.firstProgressMs = at
    if (data?.type === 'done') w.doneMs = at
  })
  return worker
}
const counted = () => document.querySelector('[data-test="tr-packets"]')?.textContent.trim()
w.start = () => {
  if (!Number.isNaN(w.t0)) return
  w.t0 = performance.now()
  w.t0Epoch = performance.timeOrigin + w.t0
}
document.addEventListener('change', w.start, { capture: true, once: true })
let due = performance.now() + timerMs
const timer = setInterval(() => {
  const now = performance.now()
  if (!Number.isNaN(w.t0)) {
    w.maxLateMs = Math.max(w.maxLateMs, now - due)
    // Where in the open the page stood still: [ms after the open began, ms late].
    if (now - due > 100) w.stalls.push([Math.round(now - w.t0), Math.round(now - due)])
  }
  due = now + timerMs
}, timerMs)
let overlaySeen = false
const poll = setInterval(() => {
  if (Number.isNaN(w.t0)) return
  // Every open shows the same count: it counts once the parsing overlay has come and gone.
  if (document.body.textContent.includes('Parsing tlog...')) overlaySeen = true
  else if (overlaySeen && counted() === String(packets)) finish()
}, 5)
function finish() {
  w.ms = performance.now() - w.t0
  window.Worker = PlainWorker
  clearInterval(poll)
  clearInterval(timer)
}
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
  due = performance.now() + timerMs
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
