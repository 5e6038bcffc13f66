// MAVLink figures: frames per second our codec decodes to field objects, against node-mavlink's
// splitter, parser and message classes on the same bytes in the same run; then the UDP flood
// through the running program (mavlink_pipeline.mjs).
// Standalone: node bench/mavlink.mjs
import { fileURLToPath, pathToFileURL } from 'node:url';

import nodeMavlink from 'node-mavlink';

import { mavlinkPipelineFigures } from './mavlink_pipeline.mjs';
import { mavlinkTableJson } from '../tools/gen_mavlink.mjs';
import { BAD_DATA, createMavlinkCodec } from '../web/services/mavlink/codec.js';
import { median, report } from './report.mjs';

const { MavLinkPacketSplitter, MavLinkPacketParser, minimal, standard, common, ardupilotmega } = nodeMavlink;

const DIALECT = fileURLToPath(new URL('../definitions/mavlink/ardupilotmega.xml', import.meta.url));
const FRAMES = 100_000;
// Bytes per read, about what a UDP datagram or a serial read hands the decoder.
const CHUNK = 1024;
const REPS = 7;
const REGISTRY = { ...minimal.REGISTRY, ...standard.REGISTRY, ...common.REGISTRY, ...ardupilotmega.REGISTRY };

// A flight controller's stream: relative counts per message, with fields that change frame to frame.
const MIX = [
  [10, 'ATTITUDE', (i) => ({ time_boot_ms: i * 10, roll: Math.sin(i) / 3, pitch: Math.cos(i) / 4, yaw: i % 6, rollspeed: 0.01, pitchspeed: -0.02, yawspeed: 0.03 })],
  [5, 'GLOBAL_POSITION_INT', (i) => ({ time_boot_ms: i * 10, lat: 473977420 + i, lon: 85455940 - i, alt: 488000 + (i % 500), relative_alt: i % 50000, vx: i % 300, vy: -(i % 200), vz: 5, hdg: i % 36000 })],
  [5, 'VFR_HUD', (i) => ({ airspeed: 14.5 + (i % 10) / 10, groundspeed: 13.9, heading: i % 360, throttle: 55, alt: 120.5, climb: 0.3 })],
  [4, 'RC_CHANNELS', (i) => ({ time_boot_ms: i * 10, chancount: 16, ...channels('chan', 18, 1000 + (i % 1000)), rssi: 200 })],
  [4, 'SERVO_OUTPUT_RAW', (i) => ({ time_usec: i * 1000, port: 0, ...channels('servo', 16, 1100 + (i % 800), '_raw') })],
  [2, 'GPS_RAW_INT', (i) => ({ time_usec: BigInt(i) * 1000n, fix_type: 3, lat: 473977420, lon: 85455940, alt: 488000, eph: 121, epv: 200, vel: 1390, cog: i % 36000, satellites_visible: 12 })],
  [2, 'SYS_STATUS', (i) => ({ onboard_control_sensors_present: 0x3fffff, onboard_control_sensors_enabled: 0x2fffff, onboard_control_sensors_health: 0x3fffff, load: 450, voltage_battery: 12100 - (i % 100), current_battery: 1520, battery_remaining: 76 })],
  [1, 'HEARTBEAT', () => ({ type: 1, autopilot: 3, base_mode: 0x59, custom_mode: 10, system_status: 4, mavlink_version: 3 })],
  [1, 'PARAM_VALUE', (i) => ({ param_id: `PARAM_${i % 900}`, param_value: i / 7, param_type: 9, param_count: 900, param_index: i % 900 })],
  [1, 'STATUSTEXT', (i) => ({ severity: 6, text: `EKF3 IMU${i % 2} is using GPS`, id: 0, chunk_seq: 0 })],
];

export async function mavlinkFigures() {
  const table = JSON.parse(mavlinkTableJson(DIALECT).json);
  const chunks = recordMix(table);
  const rates = { ours: [], reference: [] };
  // Alternating reps so that drift on the machine hits both alike; the first warms the JIT.
  for (let i = 0; i <= REPS; i++) {
    const ours = timeDecode(() => decodeOurs(table, chunks));
    const reference = await timeDecodeAsync(() => decodeReference(chunks));
    if (i > 0) {
      rates.ours.push(ours);
      rates.reference.push(reference);
    }
  }
  report(`MAVLink decode, ${FRAMES} telemetry frames`, median(rates.ours), median(rates.reference), 'frames/s', 0);
  await mavlinkPipelineFigures();
}

function recordMix(table) {
  const codec = createMavlinkCodec({ systemId: 1, componentId: 1, table });
  const cycle = MIX.flatMap(([count, name, fields]) => Array(count).fill([name, fields]));
  const frames = [];
  for (let i = 0; i < FRAMES; i++) {
    const [name, fields] = cycle[(i * 7) % cycle.length];
    frames.push(codec.encode(name, fields(i)));
  }
  const all = Buffer.concat(frames);
  const chunks = [];
  for (let at = 0; at < all.length; at += CHUNK) chunks.push(new Uint8Array(all.subarray(at, at + CHUNK)));
  return chunks;
}

function decodeOurs(table, chunks) {
  const codec = createMavlinkCodec({ table });
  let frames = 0;
  for (const chunk of chunks) {
    for (const item of codec.parse(chunk)) if (item.name !== BAD_DATA) frames++;
  }
  return frames;
}

function decodeReference(chunks) {
  return new Promise((resolve, reject) => {
    const splitter = new MavLinkPacketSplitter({}, { onCrcError: () => reject(new Error('node-mavlink: bad CRC')) });
    const parser = splitter.pipe(new MavLinkPacketParser());
    let frames = 0;
    parser.on('data', (packet) => {
      const clazz = REGISTRY[packet.header.msgid];
      if (clazz && packet.protocol.data(packet.payload, clazz)) frames++;
    });
    parser.on('end', () => resolve(frames));
    parser.on('error', reject);
    for (const chunk of chunks) splitter.write(Buffer.from(chunk.buffer, chunk.byteOffset, chunk.length));
    splitter.end();
  });
}

function timeDecode(decode) {
  const t0 = process.hrtime.bigint();
  const frames = decode();
  return rate(frames, t0);
}

async function timeDecodeAsync(decode) {
  const t0 = process.hrtime.bigint();
  const frames = await decode();
  return rate(frames, t0);
}

function rate(frames, t0) {
  if (frames !== FRAMES) throw new Error(`${frames} frames decoded, wanted ${FRAMES}`);
  return frames / (Number(process.hrtime.bigint() - t0) / 1e9);
}

function channels(prefix, count, value, suffix = '_raw') {
  const out = {};
  for (let n = 1; n <= count; n++) out[`${prefix}${n}${suffix}`] = value + n;
  return out;
}



if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mavlinkFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
