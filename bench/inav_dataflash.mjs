// The onboard logging page's file transfers, measured in the INAV pages group's window
// (bench/inav_pages.mjs runs them; each gets its { app, session, fc, e2e }):
//
// - streamed save: the save stream of web/services/fileDownload.js (the dialog answered by the
//   stand-in, then writes of 1 MiB at their offsets and the close that keeps the file) for 1 MiB and
//   16 MiB, from the writer in hand to the file in place, against cp of a file holding the same bytes,
//   same run, rounds taking turns.
// - dataflash download: the program connected as a serial port to a second test controller on a
//   pseudo-terminal that carries its replies no faster than a 921600-baud UART, 1 MiB of flash: from
//   the click on Download to the dialog's done phase, in payload bytes per second, against the link's
//   limit for the same exchange (every request and reply frame of the reads at the line's byte rate).
//   Beside it, once, a bare client on a second such line in front of a second controller, doing the
//   same 4 KiB reads one in flight.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';

import { openBarePtyClient } from './msp.mjs';
import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const MiB = 1 << 20;
// The byte at each flash address, as the test controller answers it.
const flashByte = (address) => (7 * address + 3) & 0xff;

// ---------------------------------------------------------------- streamed save --

const SAVE_SIZES = [1, 16];
const SAVE_REPS = 5;
const SAVE_TIMEOUT_MS = 60_000;

export async function streamedSave({ app, session }) {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-bench-save-'));
  try {
    for (const mib of SAVE_SIZES) {
      const bytes = mib * MiB;
      const source = join(dir, `source-${mib}.bin`);
      writeFileSync(source, patterned(bytes));
      const ours = [];
      const reference = [];
      const parts = [];
      for (let i = 0; i <= SAVE_REPS; i++) {
        const path = join(dir, `ours-${mib}-${i}.bin`);
        app.saveDialog.answer(path);
        const mine = await session.value({ timeoutMs: SAVE_TIMEOUT_MS }, (n) => window.__benchInavTransfer.streamedSave(n), bytes);
        if (!mine.saved) throw new Error('the save dialog stand-in gave no file');
        const saved = statSync(path).size;
        if (saved !== bytes) throw new Error(`the streamed save left ${saved} bytes of ${bytes} in ${path}`);
        rmSync(path);
        const copy = join(dir, `cp-${mib}-${i}.bin`);
        const t0 = performance.now();
        execFileSync('cp', [source, copy]);
        const cpMs = performance.now() - t0;
        rmSync(copy);
        if (i === 0) continue;
        ours.push(mine.writeMs);
        reference.push(cpMs);
        parts.push(mine);
      }
      rmSync(source);
      report(`INAV streamed save ${mib} MiB`, median(ours), median(reference), 'ms', 2);
      const part = (key) => median(parts.map((p) => p[key])).toFixed(1);
      console.log(`bench: INAV streamed save ${mib} MiB (reference: cp of the same bytes), where the time goes (medians, ms): ` +
        `the ${mib} writes of 1 MiB ${part('writesMs')}, ` +
        `the close ${part('closeMs')} (${(bytes / MiB / (median(ours) / 1000)).toFixed(0)} MiB/s; cp ` +
        `${(bytes / MiB / (median(reference) / 1000)).toFixed(0)} MiB/s); the save dialog stand-in answered in ${part('openMs')} before that (not counted)`);
    }
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

function patterned(bytes) {
  const data = Buffer.alloc(bytes);
  for (let i = 0; i < bytes; i++) data[i] = flashByte(i);
  return data;
}

// ---------------------------------------------------------- dataflash download --

const BAUD = 921600;
const BYTES_PER_SECOND = BAUD / 10;
const FLASH_BYTES = MiB;
const CHUNK = 4096;
const DOWNLOAD_REPS = 2;
const PEER_LIFETIME_MS = 10 * 60 * 1000;
const CONNECT_TIMEOUT_MS = 30_000;
const DOWNLOAD_TIMEOUT_MS = 60_000;
const BLACKBOX_FEATURE = 1 << 19;
const AIM = 0.9;

export async function dataflashDownload({ app, session }) {
  const { MSP, defaultState, startFc } = await import(join(REPO, 'tests/peers/fc/fc.mjs'));
  const framing = await import(join(REPO, 'tests/peers/fc/framing.mjs'));
  const { hasPtyBridge } = await import(join(REPO, 'tests/peers/relay/pty.mjs'));
  if (!hasPtyBridge()) throw new Error('python3 with its pty module is needed for the serial line');
  // The recorder on, so that the page shows the flash card.
  const line = {
    transport: 'pty', bytesPerSecond: BYTES_PER_SECOND, maxLifetimeMs: PEER_LIFETIME_MS,
    state: { features: (defaultState().features | BLACKBOX_FEATURE) >>> 0 },
  };
  const fcs = {};
  let bare;
  const dir = mkdtempSync(join(tmpdir(), 'pellan-bench-flash-'));
  try {
    fcs.ours = await startFc(line);
    fcs.bare = await startFc(line);
    for (const fc of Object.values(fcs)) fc.setDataflash({ ready: 1, supported: 1, usedSize: FLASH_BYTES });
    await session.value(() => window.__e2eStores.disconnect());
    await session.value((portPath, baudRate, ms) => window.__benchMspSession.connect('serial', { portPath, baudRate }, ms),
      fcs.ours.path, BAUD, CONNECT_TIMEOUT_MS);
    await session.value((ms) => window.__benchInavTransfer.openOnboard(ms), CONNECT_TIMEOUT_MS);
    bare = openBarePtyClient(framing, fcs.bare.path);

    const rounds = [];
    let bareMs = 0;
    for (let i = 0; i < DOWNLOAD_REPS; i++) {
      const path = join(dir, `blackbox-${i}.TXT`);
      app.saveDialog.answer(path);
      const since = fcs.ours.mark();
      const before = fcs.ours.stats();
      const mine = await session.value({ timeoutMs: DOWNLOAD_TIMEOUT_MS + 10_000 }, (ms) => window.__benchInavTransfer.download(ms),
        DOWNLOAD_TIMEOUT_MS);
      await session.value(() => window.__benchInavTransfer.closeDownload());
      checkFile(path);
      rmSync(path);
      const after = fcs.ours.stats();
      const lineBytes = after.bytesSent - before.bytesSent + after.bytesReceived - before.bytesReceived;
      const heard = fcs.ours.requests({ since });
      const reads = heard.filter((e) => e.code === MSP.MSP_DATAFLASH_READ);
      const version = reads[0]?.version ?? 2;
      rounds.push({ ...mine, lineBytes, ...exchange(framing, reads, heard, mine) });
      // The bare client's line is the same every time: once, between the page's rounds.
      if (i > 0) continue;
      const t0 = performance.now();
      for (let address = 0; address < FLASH_BYTES; address += CHUNK) {
        await bare.request(MSP.MSP_DATAFLASH_READ, { version, payload: [...u32(address), ...u16(CHUNK)] });
      }
      bareMs = performance.now() - t0;
    }
    const at = (key) => median(rounds.map((r) => r[key]));
    const kBps = (ms) => FLASH_BYTES / 1000 / (ms / 1000);
    const limit = kBps((at('wireBytes') / BYTES_PER_SECOND) * 1000);
    const ours = kBps(at('ms'));
    report(`INAV dataflash download at ${BAUD} baud`, ours, limit, 'kB/s', 1);
    report(`INAV dataflash download at ${BAUD} baud, bare client on a second such line (reference: the link's limit)`,
      kBps(bareMs), limit, 'kB/s', 1);
    const lineMs = (bytes) => (bytes / BYTES_PER_SECOND) * 1000;
    // The time the line stood idle while the reads went on, shared out over the requests (one in flight).
    const waitMs = (at('readsMs') - lineMs(at('lineBytes'))) / (rounds[0].reads + rounds[0].otherCount);
    const bareWaitMs = (bareMs - lineMs(at('wireBytes'))) / rounds[0].reads;
    const line1 = `bench: INAV dataflash download at ${BAUD} baud, where the time goes (medians, ms): click to the first read ` +
      `${at('beforeMs').toFixed(0)} (the summary read and the save dialog), the reads ${at('readsMs').toFixed(0)} ` +
      `(the line alone carries them in ${lineMs(at('wireBytes')).toFixed(0)}; the line idle ${waitMs.toFixed(1)} ms a request between ` +
      `replies, the bare client's ${bareWaitMs.toFixed(1)} ms a read), the last read to the done phase ` +
      `${at('afterMs').toFixed(0)}; ${rounds[0].reads} reads of ${CHUNK} B, MSP v${rounds[0].version}, ${at('wireBytes').toFixed(0)} wire bytes; ` +
      `other requests while reading: ${rounds.at(-1).others || 'none'}; from the click to the done phase the line carried ` +
      `${at('lineBytes').toFixed(0)} bytes both ways (${lineMs(at('lineBytes')).toFixed(0)} ms of it at its byte rate)`;
    console.log(ours / limit < AIM ? `${line1}; misses its aim (ratio ${AIM} or more)` : line1);
    await session.value(() => window.__e2eStores.disconnect());
  } finally {
    bare?.close();
    for (const fc of Object.values(fcs)) await fc.close();
    rmSync(dir, { recursive: true, force: true });
  }
}

function checkFile(path) {
  const file = readFileSync(path);
  if (file.length !== FLASH_BYTES) throw new Error(`the download saved ${file.length} bytes of ${FLASH_BYTES}`);
  for (let i = 0; i < file.length; i++) {
    if (file[i] !== flashByte(i)) throw new Error(`the downloaded file differs from the flash at byte ${i}`);
  }
}

// The reads' frames as they went over the line (the request each way, the reply with the address
// and the chunk), their times against the page's click and done moments, and the other requests
// the controller heard while the reads went on.
function exchange({ encodeFrame, REQUEST, REPLY }, reads, heard, { clickAt, doneAt }) {
  if (!reads.length) throw new Error('the controller heard no MSP_DATAFLASH_READ');
  let wireBytes = 0;
  for (const { code, version, payload } of reads) {
    const address = payload.readUInt32LE(0);
    const size = Math.max(0, Math.min(CHUNK, FLASH_BYTES - address));
    wireBytes += encodeFrame({ version, direction: REQUEST, code, payload }).length;
    wireBytes += encodeFrame({ version, direction: REPLY, code, payload: Buffer.alloc(4 + size) }).length;
  }
  const first = reads[0].time;
  const last = reads.at(-1).time;
  const counts = {};
  for (const e of heard) if (e.time >= first && e.time <= last && e.code !== reads[0].code) counts[e.name] = (counts[e.name] ?? 0) + 1;
  return {
    wireBytes, reads: reads.length, version: reads[0].version, beforeMs: first - clickAt, readsMs: last - first, afterMs: doneAt - last,
    others: Object.entries(counts).map(([name, n]) => `${name} ${n}`).join(', '), otherCount: Object.values(counts).reduce((a, b) => a + b, 0),
  };
}

const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff];
const u16 = (v) => [v & 0xff, (v >>> 8) & 0xff];

// ------------------------------------------------------------------ the page --

// The save stream is the page's own fileDownload module, found by the chunk that holds it: the
// program's code has loaded it (or the app chunk names it), so the import gives the same instance.
// Put after STORE_HELPERS and MSP_SESSION_HELPERS.
export const TRANSFER_HELPERS = `
if (!window.__benchInavTransfer) {
  const { router } = window.__e2eStores
  const shown = (el) => Boolean(el && el.getClientRects().length)
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve))
  const CHUNK_NAME = /\\/fileDownload-[\\w-]+\\.js$/
  let saveStream = null
  async function findSaveStream() {
    let url = performance.getEntriesByType('resource').map((e) => e.name).find((name) => CHUNK_NAME.test(new URL(name).pathname))
    if (!url) {
      for (const script of document.querySelectorAll('script[type="module"][src]')) {
        const found = (await (await fetch(script.src)).text()).match(/fileDownload-[\\w-]+\\.js/)
        if (found) {
          url = new URL('./' + found[0], script.src).href
          break
        }
      }
    }
    if (!url) throw new Error('no fileDownload chunk among the loaded scripts')
    const module = await import(url)
    const open = Object.values(module).find((v) => typeof v === 'function' && String(v).includes('saveFileOpen'))
    if (!open) throw new Error('the fileDownload chunk ' + url + ' has no save stream')
    return open
  }
  const card = () => document.querySelector('.app-main [data-test="dataflash-card"]')
  const downloadButton = () => card()?.querySelector('[data-test="dataflash-download"]')
  const dialogPhase = () => {
    const el = document.querySelector('[data-test="download-dialog"]')
    return shown(el) ? el.dataset.phase : null
  }
  window.__benchInavTransfer = {
    // 1 MiB blocks of the flash's pattern, written end to end.
    async streamedSave(bytes) {
      saveStream ??= await findSaveStream()
      const block = new Uint8Array(1 << 20)
      for (let i = 0; i < block.length; i++) block[i] = (7 * i + 3) & 0xff
      const t0 = performance.now()
      const writer = await saveStream('bench-save.bin', { type: 'application/octet-stream' })
      if (!writer) return { saved: false }
      const t1 = performance.now()
      for (let offset = 0; offset < bytes; offset += block.length) await writer.write(offset, block.subarray(0, Math.min(block.length, bytes - offset)))
      const t2 = performance.now()
      await writer.close({ keep: true })
      const t3 = performance.now()
      return { saved: true, openMs: t1 - t0, writeMs: t3 - t1, writesMs: t2 - t1, closeMs: t3 - t2 }
    },
    async openOnboard(ms) {
      await router.push({ name: 'inav.onboardLogging' })
      const start = performance.now()
      while (!(shown(downloadButton()) && !downloadButton().disabled && !document.querySelector('.app-main .ils-loading'))) {
        if (performance.now() - start > ms) throw new Error('the onboard logging page showed no download within ' + ms + ' ms')
        await frame()
      }
      return true
    },
    // From the click on Download (the card scrolled into view first) to the first frame after the
    // dialog says done; Date.now() at both ends for the controller's request times.
    async download(ms) {
      card().scrollIntoView({ block: 'center' })
      await frame()
      await frame()
      const clickAt = Date.now()
      const start = performance.now()
      downloadButton().click()
      while (dialogPhase() !== 'done') {
        if (performance.now() - start > ms) throw new Error('the download did not end within ' + ms + ' ms (phase ' + dialogPhase() + ')')
        await frame()
      }
      await frame()
      return { ms: performance.now() - start, clickAt, doneAt: Date.now() }
    },
    async closeDownload() {
      document.querySelector('[data-test="download-ok"]').click()
      while (dialogPhase() !== null) await frame()
      return true
    },
  }
}
`;
