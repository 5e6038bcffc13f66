// The bare relay the NTRIP benchmark measures the program against: a plain Node process that
// sends the program's NTRIP 2.0 request, reads the reply header, decodes the chunked body, finds
// the RTCM 3 frames (CRC-24Q checked, byte by byte) and writes each frame as GPS_RTCM_DATA
// messages (MAVLink 2) to the vehicle over TCP, as the program's vehicle link does.
//
//   node bench/ntrip_ref.mjs --caster 127.0.0.1:PORT --mount NAME --vehicle PORT
// prints {"event":"connected"} once the caster accepted, then relays until the caster closes.
import { connect } from 'node:net';
import { fileURLToPath } from 'node:url';
import { parseArgs } from 'node:util';

const PIECE = 180;
const MAX_PIECES = 4;
const GPS_RTCM_DATA = 233;
const GPS_RTCM_DATA_CRC_EXTRA = 35;
const SYSTEM_ID = 255;
const COMPONENT_ID = 190;
const HEADER_LIMIT = 16 * 1024;

export class RtcmFramer {
  #frame = Buffer.alloc(1029);
  #at = 0;
  #need = 3;

  // Calls onFrame(Buffer view, valid only during the call) for every frame with a good CRC.
  push(bytes, onFrame) {
    for (let i = 0; i < bytes.length; i++) {
      const b = bytes[i];
      if (this.#at === 0) {
        if (b !== 0xd3) continue;
        this.#need = 3;
      }
      this.#frame[this.#at++] = b;
      if (this.#at === 3) this.#need = (((this.#frame[1] & 3) << 8) | this.#frame[2]) + 6;
      if (this.#at < this.#need) continue;
      const end = this.#need;
      this.#at = 0;
      const f = this.#frame;
      if (crc24q(f, end - 3) === ((f[end - 3] << 16) | (f[end - 2] << 8) | f[end - 1])) onFrame(f.subarray(0, end));
      else this.#rescan(end, onFrame);
    }
  }

  // A false preamble: look again from the byte after it.
  #rescan(end, onFrame) {
    const rest = Buffer.from(this.#frame.subarray(1, end));
    this.push(rest, onFrame);
  }
}

// HTTP/1.1 chunked transfer decoding across reads.
export class Dechunker {
  #state = 'size';
  #line = '';
  #left = 0;

  push(bytes, onData) {
    let i = 0;
    while (i < bytes.length) {
      if (this.#state === 'data') {
        const n = Math.min(this.#left, bytes.length - i);
        onData(bytes.subarray(i, i + n));
        i += n;
        this.#left -= n;
        if (this.#left === 0) this.#state = 'crlf';
        continue;
      }
      const b = bytes[i++];
      if (b !== 0x0a) {
        if (b !== 0x0d) this.#line += String.fromCharCode(b);
        continue;
      }
      if (this.#state === 'crlf') {
        this.#state = 'size';
        this.#line = '';
        continue;
      }
      const size = parseInt(this.#line.split(';')[0], 16);
      this.#line = '';
      if (!Number.isFinite(size)) throw new Error('bad chunk size');
      if (size === 0) return false;
      this.#left = size;
      this.#state = 'data';
    }
    return true;
  }
}

// GPS_RTCM_DATA frames for one RTCM frame (none above four pieces). A frame that fills its last
// piece gets an empty one after it, so that the receiver sees where it ends.
export function rtcmMessages(frame, sequence, out) {
  const seq = (sequence & 31) << 3;
  if (frame.length <= PIECE) {
    out.push(mavlinkFrame(seq, frame));
    return true;
  }
  const count = Math.ceil(frame.length / PIECE);
  if (count > MAX_PIECES) return false;
  for (let i = 0; i < count; i++) out.push(mavlinkFrame(1 | (i << 1) | seq, frame.subarray(i * PIECE, (i + 1) * PIECE)));
  if (frame.length % PIECE === 0 && count < MAX_PIECES) out.push(mavlinkFrame(1 | (count << 1) | seq, frame.subarray(0, 0)));
  return true;
}

let mavSeq = 0;
// MAVLink 2, unsigned; trailing zero bytes of the payload cut as the protocol asks.
function mavlinkFrame(flags, data) {
  let length = 2 + data.length;
  const payload = Buffer.alloc(2 + PIECE);
  payload[0] = flags;
  payload[1] = data.length;
  data.copy(payload, 2);
  while (length > 1 && payload[length - 1] === 0) length--;
  const frame = Buffer.alloc(10 + length + 2);
  frame[0] = 0xfd;
  frame[1] = length;
  frame[4] = mavSeq;
  mavSeq = (mavSeq + 1) & 255;
  frame[5] = SYSTEM_ID;
  frame[6] = COMPONENT_ID;
  frame[7] = GPS_RTCM_DATA;
  payload.copy(frame, 10, 0, length);
  let crc = 0xffff;
  for (let i = 1; i < 10 + length; i++) crc = x25(crc, frame[i]);
  crc = x25(crc, GPS_RTCM_DATA_CRC_EXTRA);
  frame.writeUInt16LE(crc, 10 + length);
  return frame;
}

function x25(crc, byte) {
  let tmp = byte ^ (crc & 0xff);
  tmp = (tmp ^ (tmp << 4)) & 0xff;
  return ((crc >> 8) ^ (tmp << 8) ^ (tmp << 3) ^ (tmp >> 4)) & 0xffff;
}

const CRC_TABLE = (() => {
  const table = new Int32Array(256);
  for (let i = 0; i < 256; i++) {
    let crc = i << 16;
    for (let bit = 0; bit < 8; bit++) {
      crc <<= 1;
      if (crc & 0x1000000) crc ^= 0x1864cfb;
    }
    table[i] = crc & 0xffffff;
  }
  return table;
})();

function crc24q(bytes, length) {
  let crc = 0;
  for (let i = 0; i < length; i++) crc = ((crc << 8) & 0xffffff) ^ CRC_TABLE[((crc >>> 16) ^ bytes[i]) & 0xff];
  return crc;
}

// Relays until the caster closes; resolves to { frames, notRelayed }.
export async function relay({ casterHost, casterPort, mount, vehiclePort, onConnected = () => {} }) {
  const vehicle = connect(vehiclePort, '127.0.0.1');
  vehicle.setNoDelay(true);
  await new Promise((resolve, reject) => { vehicle.once('connect', resolve); vehicle.once('error', reject); });
  vehicle.on('data', () => {});
  const caster = connect(casterPort, casterHost);
  caster.setNoDelay(true);
  caster.write(`GET /${mount} HTTP/1.1\r\nHost: ${casterHost}:${casterPort}\r\nNtrip-Version: Ntrip/2.0\r\n` +
    'User-Agent: NTRIP ArduPilotPellan/1.0\r\nConnection: close\r\n\r\n');
  const framer = new RtcmFramer();
  const dechunker = new Dechunker();
  const counts = { frames: 0, notRelayed: 0 };
  let head = Buffer.alloc(0);
  let chunked = false;
  let sequence = 0;
  const out = [];
  const onFrame = (frame) => {
    counts.frames++;
    if (rtcmMessages(frame, sequence, out)) sequence = (sequence + 1) & 31;
    else counts.notRelayed++;
  };
  const body = (bytes) => {
    if (chunked) dechunker.push(bytes, (data) => framer.push(data, onFrame));
    else framer.push(bytes, onFrame);
    if (out.length) vehicle.write(out.length === 1 ? out[0] : Buffer.concat(out));
    out.length = 0;
  };
  return new Promise((resolve, reject) => {
    caster.on('error', reject);
    caster.on('data', (data) => {
      if (head === null) return body(data);
      head = Buffer.concat([head, data]);
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) {
        if (head.length > HEADER_LIMIT) reject(new Error('NTRIP response header too large'));
        return undefined;
      }
      const text = head.subarray(0, end).toString('latin1');
      const status = text.split('\r\n')[0];
      if (!/^(ICY|HTTP\/1\.[01]) 200\b/.test(status) || /gnss\/sourcetable/i.test(text)) {
        reject(new Error(`Bad NTRIP response: ${status}`));
        caster.destroy();
        return undefined;
      }
      chunked = /\r\ntransfer-encoding:\s*chunked/i.test(text);
      const rest = head.subarray(end + 4);
      head = null;
      onConnected();
      if (rest.length) body(rest);
      return undefined;
    });
    caster.on('close', () => {
      vehicle.end();
      resolve(counts);
    });
  });
}

async function main() {
  const { values } = parseArgs({ options: { caster: { type: 'string' }, mount: { type: 'string' }, vehicle: { type: 'string' } } });
  const [host, port] = values.caster.split(':');
  const counts = await relay({
    casterHost: host, casterPort: Number(port), mount: values.mount, vehiclePort: Number(values.vehicle),
    onConnected: () => process.stdout.write(`${JSON.stringify({ event: 'connected' })}\n`),
  });
  process.stdout.write(`${JSON.stringify({ event: 'closed', ...counts })}\n`);
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  main().catch((error) => {
    process.stderr.write(`${error?.stack ?? error}\n`);
    process.exit(1);
  });
}
