// Hostile input: bytes per second of pure noise (a fixed seeded buffer in which no start byte begins
// a frame either parser would take) through our MAVLink parser, against node-mavlink's splitter and
// parser on the same bytes in the same run, both fed the same blocks. Noise must not be the slow
// path; the aim is a ratio of 2 or more. Where our time goes is printed when it misses.
// Standalone: node bench/fuzz.mjs
import { fileURLToPath, pathToFileURL } from 'node:url';

import nodeMavlink from 'node-mavlink';

import { mavlinkTableJson } from '../tools/gen_mavlink.mjs';
import { BAD_DATA, createMavlinkCodec } from '../web/services/mavlink/codec.js';
import { mavlinkInput } from '../web/services/mavlink/fuzzFrames.js';
import { median, report } from './report.mjs';

const { MavLinkPacketSplitter, MavLinkPacketParser, MSG_ID_MAGIC_NUMBER, x25crc } = nodeMavlink;

const DIALECT = fileURLToPath(new URL('../definitions/mavlink/ardupilotmega.xml', import.meta.url));
const NOISE_BYTES = 64 * 1024 * 1024;
const SEED = 0x5eed;
// Bytes per read, about what a UDP datagram or a serial read hands the decoder.
const CHUNK = 1024;
const REPS = 5;
const AIM = 2;

export async function fuzzFigures() {
  const table = JSON.parse(mavlinkTableJson(DIALECT).json);
  const noise = seededNoise(table);
  const chunks = [];
  for (let at = 0; at < noise.length; at += CHUNK) chunks.push(noise.subarray(at, at + CHUNK));
  const buffers = chunks.map((c) => Buffer.from(c.buffer, c.byteOffset, c.length));
  const rates = { ours: [], reference: [] };
  let items = null;
  // Alternating reps so that drift on the machine hits both alike; the first warms the JIT.
  for (let i = 0; i <= REPS; i++) {
    const t0 = process.hrtime.bigint();
    items = parseOurs(table, chunks);
    const ours = mbPerS(noise.length, t0);
    const t1 = process.hrtime.bigint();
    const found = await parseReference(buffers);
    const reference = mbPerS(noise.length, t1);
    if (items.frames || found) throw new Error(`the noise holds frames: ours found ${items.frames}, node-mavlink ${found}`);
    if (i > 0) {
      rates.ours.push(ours);
      rates.reference.push(reference);
    }
  }
  const ours = median(rates.ours);
  const reference = median(rates.reference);
  report('fuzz-throughput-mavlink', ours, reference, 'MB/s', 1);
  if (ours / reference < AIM) whereOurTimeGoes(table, chunks, noise, items, ours);
}

// Random bytes, then every start byte that begins a frame either parser would take cleared, from
// the end backwards (a candidate depends only on the bytes at and after its start).
function seededNoise(table) {
  const { frameHolds } = mavlinkInput(table);
  const random = mulberry32(SEED);
  const bytes = new Uint8Array(NOISE_BYTES);
  for (let i = 0; i < bytes.length; i += 4) new DataView(bytes.buffer).setUint32(i, random());
  const buffer = Buffer.from(bytes.buffer);
  for (let pos = bytes.length - 1; pos >= 0; pos--) {
    if ((bytes[pos] === 0xfd || bytes[pos] === 0xfe) && (frameHolds(bytes, pos) || nodeMavlinkTakes(buffer, pos))) bytes[pos] = 0;
  }
  return bytes;
}

// node-mavlink's own test: a known id whose checksum holds, whatever the length.
function nodeMavlinkTakes(buffer, pos) {
  const v2 = buffer[pos] === 0xfd;
  const headerLen = v2 ? 10 : 6;
  if (pos + headerLen > buffer.length) return false;
  const signature = v2 && buffer[pos + 2] & 1 ? 13 : 0;
  const end = pos + headerLen + buffer[pos + 1] + 2 + signature;
  if (end > buffer.length) return false;
  const magic = MSG_ID_MAGIC_NUMBER[v2 ? buffer.readUIntLE(pos + 7, 3) : buffer[pos + 5]];
  if (magic === undefined || magic === null) return false;
  const frame = buffer.subarray(pos, end);
  return frame.readUInt16LE(frame.length - 2 - signature) === x25crc(frame, 1, 2 + signature, magic);
}

function parseOurs(table, chunks) {
  const codec = createMavlinkCodec({ table });
  let frames = 0;
  let bad = 0;
  for (const chunk of chunks) {
    for (const item of codec.parse(chunk)) item.name === BAD_DATA ? bad++ : frames++;
  }
  return { frames, bad };
}

function parseReference(buffers) {
  return new Promise((resolve, reject) => {
    const splitter = new MavLinkPacketSplitter();
    const parser = splitter.pipe(new MavLinkPacketParser());
    let frames = 0;
    parser.on('data', () => frames++);
    parser.on('end', () => resolve(frames));
    parser.on('error', reject);
    for (const buffer of buffers) splitter.write(buffer);
    splitter.end();
  });
}

// Our parse against a bare loop that only finds the start bytes of the same chunks, and the count
// of bad-data items it builds: what is left is the items' making.
function whereOurTimeGoes(table, chunks, noise, items, ours) {
  const scans = [];
  for (let i = 0; i < REPS; i++) {
    const t0 = process.hrtime.bigint();
    let starts = 0;
    for (const chunk of chunks) for (let j = 0; j < chunk.length; j++) if (chunk[j] === 0xfd || chunk[j] === 0xfe) starts++;
    scans.push(mbPerS(noise.length, t0));
    if (!starts) throw new Error('the noise has no start byte');
  }
  const scan = median(scans);
  const perItemNs = ((noise.length / 1e6 / ours - noise.length / 1e6 / scan) * 1e9) / items.bad;
  console.log(`bench: fuzz-throughput-mavlink: below the aim of ${AIM}: a bare start-byte scan runs at ${scan.toFixed(1)} MB/s; `
    + `the parse builds ${items.bad} bad-data items (one per false start and per run of bytes between), about ${perItemNs.toFixed(0)} ns each`);
}

function mbPerS(bytes, t0) {
  return bytes / 1e6 / (Number(process.hrtime.bigint() - t0) / 1e9);
}

// mulberry32: small, seeded, good enough for noise.
function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = Math.imul(a ^ (a >>> 15), 1 | a);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return (t ^ (t >>> 14)) >>> 0;
  };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  fuzzFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
