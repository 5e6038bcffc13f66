// DataFlash log parsing in the real window.
// dataflash_parse: a generated 256 MB log read as a File by the log worker in the page, against
// the plain C reader (bench/dataflash_ref.c: the file read whole, then the same two passes).
// dataflash_1g2: a generated 1.2 GB log opened by the analysis page's Open Local File: peak memory
// growth of the program and its web processes against the bytes of the result's columns, a page
// timer's lateness meanwhile, and the time from the file chosen to the log shown.
//
//   await dataflashFigures(webdriver, app)   // webdriver: tests/e2e/webdriver.mjs; app: launch()'s answer
//   node bench/dataflash.mjs                 (standalone: launches the program itself)
import { execFileSync } from 'node:child_process';
import { readFileSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { buildCReference } from './cReference.mjs';
import { installTimerProbe, stopTimerProbe } from './mavlink_pipeline.mjs';
import { median, report } from './report.mjs';
import { processTree, pssOf } from './startup.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const PARSE_BYTES = 256e6;
const BIG_BYTES = 1.2e9;
const REPS = Number(process.env.BENCH_DATAFLASH_REPS) || 3;
const TIMER_MS = 50;
const MEMORY_SAMPLE_MS = 50;
const PARSE_TIMEOUT_MS = 300_000;
const AIM = { speedRatio: 0.5, memoryRatio: 1.5, lateMs: 100 };

export async function dataflashFigures(webdriver, app) {
  const session = app.session ?? app;
  const { writeDataflash } = await import(join(REPO, 'tests/peers/vehicle/dataflash.mjs'));
  const ref = buildCReference(join(REPO, 'bench/dataflash_ref.c'), join(REPO, 'build/bench/dataflash_ref'));
  const parsePath = `/tmp/pellan-bench-dataflash-${process.pid}-256M.bin`;
  const bigPath = `/tmp/pellan-bench-dataflash-${process.pid}-1g2.bin`;
  try {
    let t0 = performance.now();
    const manifest = writeDataflash({ out: parsePath, size: PARSE_BYTES, seed: 1 });
    console.log(`bench: dataflash_parse: generated ${(manifest.bytes / 1e6).toFixed(1)} MB in ${(performance.now() - t0).toFixed(0)} ms`);
    await parseFigures(session, webdriver, ref, parsePath, manifest);
    rmSync(parsePath, { force: true });

    t0 = performance.now();
    const big = writeDataflash({ out: bigPath, size: BIG_BYTES, seed: 2 });
    console.log(`bench: dataflash_1g2: generated ${(big.bytes / 1e6).toFixed(1)} MB in ${(performance.now() - t0).toFixed(0)} ms`);
    await bigFigures(session, webdriver, app.pid, ref, bigPath, big);
  } finally {
    rmSync(parsePath, { force: true });
    rmSync(bigPath, { force: true });
  }
}

function runReference(ref, path) {
  const line = execFileSync(ref, [path], { encoding: 'utf8' });
  const fields = Object.fromEntries(line.trim().split(' ').map((kv) => kv.split('=')));
  return { ms: Number(fields.read_ms) + Number(fields.parse_ms), parseMs: Number(fields.parse_ms), messages: Number(fields.messages) };
}

async function parseFigures(session, webdriver, ref, path, manifest) {
  const mb = manifest.bytes / 1e6;
  const messages = Object.values(manifest.counts).reduce((a, b) => a + b, 0);
  const reference = [];
  for (let i = 0; i < REPS; i++) reference.push(runReference(ref, path));
  if (reference[0].messages !== messages) throw new Error(`the C reader decoded ${reference[0].messages} of ${messages} messages`);

  const worker = workerAsset();
  await session.value(() => { location.hash = '#/'; });
  await webdriver.sleep(1000);
  const input = await fileInput(session);
  await session.sendKeys(input, path);
  const ours = [];
  let late = 0;
  for (let i = 0; i < REPS; i++) {
    const r = await session.executeAsync(PAGE_WORKER, [worker, TIMER_MS], { timeoutMs: PARSE_TIMEOUT_MS });
    if (!r?.ok) throw new Error(`the worker failed: ${JSON.stringify(r)}`);
    if (r.messages !== messages) throw new Error(`the worker decoded ${r.messages} of ${messages} messages`);
    ours.push(r.ms);
    late = Math.max(late, r.maxLateMs);
  }
  const oursMBs = mb / (median(ours) / 1000);
  const refMBs = mb / (median(reference.map((r) => r.ms)) / 1000);
  report('dataflash_parse: a 256 MB log as a File in the log worker (reference: the C reader, read and two passes)', oursMBs, refMBs, 'MB/s', 1);
  console.log(`bench: dataflash_parse: worker ${median(ours).toFixed(0)} ms; C reader ${median(reference.map((r) => r.ms)).toFixed(0)} ms ` +
    `(of which the passes ${median(reference.map((r) => r.parseMs)).toFixed(0)} ms); ${messages} messages; page timer late at most ${late.toFixed(0)} ms` +
    (oursMBs / refMBs < AIM.speedRatio ? `; misses its aim (ratio ${AIM.speedRatio} or more)` : ''));
}

async function bigFigures(session, webdriver, programPid, ref, path, manifest) {
  const mb = manifest.bytes / 1e6;
  const reference = runReference(ref, path);
  await session.value(() => { location.hash = '#/log-analysis'; });
  const input = await session.waitFor('[data-test="la-file-input"]', { ms: 10_000 }).catch(() => null);
  if (!input) {
    console.log('bench: dataflash_1g2: the analysis page has no file input here; the page\'s log worker stands in');
  }
  const pids = programPid ? processTree(programPid).map((p) => p.pid) : [];
  const names = Object.fromEntries(pids.map((pid) => [pid, processName(pid)]));
  const each = () => pids.map((pid) => pssOf(pid));
  await webdriver.sleep(1000);
  const baseEach = each();
  const baseKiB = baseEach.reduce((a, b) => a + b, 0);
  let peakKiB = baseKiB;
  const peakEach = [...baseEach];
  const sampler = setInterval(() => {
    const now = each();
    now.forEach((kib, i) => { peakEach[i] = Math.max(peakEach[i], kib); });
    peakKiB = Math.max(peakKiB, now.reduce((a, b) => a + b, 0));
  }, MEMORY_SAMPLE_MS);
  let answer;
  try {
    await session.executeScript(`(${installTimerProbe})(${TIMER_MS})`);
    const t0 = performance.now();
    if (input) {
      await session.sendKeys(input, path);
      await webdriver.until('the log shown', async () => (await session.value(() =>
        Boolean(document.querySelector('[data-test="la-msg-count"]')) || Boolean(document.querySelector('[data-test="la-failed"]')))), PARSE_TIMEOUT_MS);
      const shownMs = performance.now() - t0;
      answer = await session.value(() => {
        const log = window.__e2eStores.store('logAnalysis').parsedLog;
        if (!log) return { ok: false, error: document.querySelector('[data-test="la-failed"]')?.innerText };
        let columnBytes = 0;
        for (const record of Object.values(log.messages)) {
          for (const column of Object.values(record)) if (ArrayBuffer.isView(column)) columnBytes += column.byteLength;
        }
        return { ok: true, columnBytes, messages: log.metadata.totalMessages };
      });
      answer.ms = shownMs;
    } else {
      const other = await fileInput(session);
      await session.sendKeys(other, path);
      answer = await session.executeAsync(PAGE_WORKER, [workerAsset(), TIMER_MS], { timeoutMs: PARSE_TIMEOUT_MS });
    }
    answer.maxLateMs = await session.executeScript(`return (${stopTimerProbe})()`);
  } finally {
    clearInterval(sampler);
  }
  if (!answer?.ok) throw new Error(`the 1.2 GB log did not open: ${JSON.stringify(answer)}`);
  const growthMB = ((peakKiB - baseKiB) * 1024) / 1e6;
  const columnMB = answer.columnBytes / 1e6;
  report('dataflash_1g2: peak memory growth of the program and its web processes (reference: the result\'s column bytes)', growthMB, columnMB, 'MB', 0);
  report('dataflash_1g2: page timer lateness during the open (reference: the 100 ms aim)', answer.maxLateMs, AIM.lateMs, 'ms', 0);
  report(`dataflash_1g2: ${input ? 'file chosen to the log shown' : 'worker parse'} (reference: the C reader on the same file)`, answer.ms, reference.ms, 'ms', 0);
  console.log(`bench: dataflash_1g2: ${mb.toFixed(0)} MB, ${answer.messages} messages, ${(mb / (answer.ms / 1000)).toFixed(1)} MB/s; ` +
    `PSS before ${(baseKiB / 1024).toFixed(0)} MiB, peak ${(peakKiB / 1024).toFixed(0)} MiB over ${pids.length} processes ` +
    `(peak growth by process: ${pids.map((pid, i) => `${names[pid]} ${((peakEach[i] - baseEach[i]) / 1024).toFixed(0)} MiB`).join(', ')})` +
    (growthMB / columnMB > AIM.memoryRatio ? `; memory misses its aim (ratio ${AIM.memoryRatio} or less)` : '') +
    (answer.maxLateMs > AIM.lateMs ? '; timer lateness misses its aim' : ''));
}

function processName(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return String(pid);
  }
}

// The built log worker, as the page loads it.
function workerAsset() {
  const assets = join(REPO, 'build/dist/assets');
  const file = readdirSync(assets).find((name) => /^logParser\.worker-.*\.js$/.test(name));
  if (!file) throw new Error('the built log worker is missing from build/dist/assets (make build)');
  return `/assets/${file}`;
}

// A file input of the bench's own in the page, for a path sent as keys.
async function fileInput(session) {
  await session.executeScript(`
    let input = document.getElementById('bench-dataflash-file')
    if (!input) {
      input = document.createElement('input')
      input.type = 'file'
      input.id = 'bench-dataflash-file'
      input.style.cssText = 'position:fixed;left:0;top:0;width:200px;height:30px;z-index:99999'
      document.body.appendChild(input)
    }
    input.value = ''`);
  return session.findElement('#bench-dataflash-file');
}

// In the page: the chosen file parsed by a fresh log worker; its time, message count, the column
// bytes and a timer's lateness meanwhile.
const PAGE_WORKER = `
const [url, timerMs, done] = arguments
const file = document.getElementById('bench-dataflash-file').files[0]
let maxLateMs = 0
let due = performance.now() + timerMs
const timer = setInterval(() => {
  const now = performance.now()
  maxLateMs = Math.max(maxLateMs, now - due)
  due = now + timerMs
}, timerMs)
const finish = (answer) => { clearInterval(timer); done({ ...answer, maxLateMs }) }
const worker = new Worker(url, { type: 'module' })
const t0 = performance.now()
worker.onmessage = ({ data }) => {
  if (data.type === 'progress') return
  const ms = performance.now() - t0
  worker.terminate()
  if (data.type !== 'done') return finish({ ok: false, error: data.message })
  let columnBytes = 0
  for (const record of Object.values(data.result.messages)) {
    for (const column of Object.values(record)) if (ArrayBuffer.isView(column)) columnBytes += column.byteLength
  }
  finish({ ok: true, ms, messages: data.result.metadata.totalMessages, columnBytes })
}
worker.onerror = (e) => finish({ ok: false, error: e.message || 'worker error' })
worker.postMessage({ command: 'parse', file })
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  (async () => {
    const webdriver = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
    const app = await webdriver.launch();
    try {
      await app.session.executeScript(webdriver.STORE_HELPERS);
      await dataflashFigures(webdriver, app);
    } finally {
      await app.close();
    }
  })().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
