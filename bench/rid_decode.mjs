// Remote ID decode: messages per second decodeOdidFrames turns into records, against a bare DataView
// loop here that reads the same fields of the same datagrams (numbers summed, texts scanned to their
// end) without building anything, in the same run. The mix is what a busy field sends: single
// messages of each type, Bluetooth 5 message packs and two-message network datagrams, built with
// the test peers' encoder. Throughput both ways, so higher is better; the aim is a ratio of 0.5 or more.
// Standalone: node bench/rid_decode.mjs
import { fileURLToPath } from 'node:url';

import {
  concat, encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem,
} from '../tests/peers/rid/odid.mjs';
import { decodeOdidFrames } from '../web/services/remoteId/odid.js';
import { median, report } from './report.mjs';

const DATAGRAMS = 50_000;
const REPS = 9;
const AIM = 0.5;

export async function ridDecodeFigures() {
  const { datagrams, messages } = buildMix();
  const rates = { ours: [], reference: [] };
  let checked = false;
  // Alternating reps so that drift on the machine hits both alike; the first warms the JIT.
  for (let i = 0; i <= REPS; i++) {
    const ours = time(() => decodeAll(datagrams));
    const reference = time(() => referenceAll(datagrams));
    if (!checked) {
      if (ours.count !== messages || reference.count !== messages) {
        throw new Error(`rid decode: ${messages} messages sent, ours read ${ours.count}, the reference ${reference.count}`);
      }
      checked = true;
    }
    if (i > 0) {
      rates.ours.push(messages / (ours.ms / 1000));
      rates.reference.push(messages / (reference.ms / 1000));
    }
  }
  const ours = median(rates.ours);
  const reference = median(rates.reference);
  report(`rid decode, ${messages} messages in ${DATAGRAMS} datagrams (reference: bare DataView loop, same fields)`, ours, reference, 'messages/s', 0);
  if (ours / reference < AIM) console.log(`bench: rid decode: below the aim of ${AIM}: the records and their texts are what the reference does not build`);
}

function buildMix() {
  const datagrams = [];
  let messages = 0;
  for (let i = 0; i < DATAGRAMS; i++) {
    const craft = i % 500;
    const uasId = `PELLAN-${String(craft).padStart(6, '0')}`;
    const location = encodeLocation({
      status: 2, direction: (i * 7) % 360, speedHorizontal: (i % 300) / 4, speedVertical: ((i % 40) - 20) / 2,
      latitude: 47.3977 + craft / 1e4, longitude: 8.5456 - craft / 1e4, altBarometric: 400 + (i % 50), altGeodetic: 450 + (i % 50),
      height: 30 + (i % 20), timestamp: i % 36000,
    });
    const parts = [
      encodeBasicId({ idType: 1, uaType: 2, uasId }),
      location,
      encodeSystem({ operatorLatitude: 47.3977, operatorLongitude: 8.5456, classificationType: 1, categoryEu: 1, classEu: 2, timestamp: i }),
      encodeSelfId({ description: `survey flight ${craft}` }),
      encodeOperatorId({ operatorId: `FIN${String(craft).padStart(12, '0')}` }),
    ];
    // Of ten datagrams: six single messages, two packs, two Basic ID + Location runs.
    const kind = i % 10;
    let bytes;
    if (kind < 6) {
      bytes = parts[i % parts.length];
      messages += 1;
    } else if (kind < 8) {
      bytes = encodePack(parts);
      messages += parts.length;
    } else {
      bytes = concat(parts[0], location);
      messages += 2;
    }
    datagrams.push(bytes);
  }
  return { datagrams, messages };
}

let sink = 0;

function time(fn) {
  const t0 = performance.now();
  const count = fn();
  return { ms: performance.now() - t0, count };
}

function decodeAll(datagrams) {
  let count = 0;
  for (let i = 0; i < datagrams.length; i++) {
    const list = decodeOdidFrames(datagrams[i]);
    count += list.length;
    if (list.length) sink += list[0].messageType;
  }
  return count;
}

// The reference: the same bytes, the same fields read with DataView, nothing built.
function referenceAll(datagrams) {
  let count = 0;
  for (let i = 0; i < datagrams.length; i++) {
    const bytes = datagrams[i];
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const length = view.byteLength;
    if (length < 25) continue;
    if (view.getUint8(0) >> 4 === 15) {
      const size = view.getUint8(1);
      if (size !== 0 && size !== 25) continue;
      const n = view.getUint8(2);
      for (let k = 0, at = 3; k < n && at + 25 <= length; k++, at += 25) if (readMessage(view, at)) count++;
    } else {
      for (let at = 0; at + 25 <= length; at += 25) {
        if (!readMessage(view, at)) break;
        count++;
      }
    }
  }
  return count;
}

function textLength(view, at, width) {
  let end = at;
  while (end < at + width && view.getUint8(end) !== 0) end++;
  return end - at;
}

function readMessage(view, at) {
  const type = view.getUint8(at) >> 4;
  switch (type) {
    case 0:
      sink += view.getUint8(at + 1) + textLength(view, at + 2, 20);
      return true;
    case 1:
      sink += view.getUint8(at + 1) + view.getUint8(at + 2) + view.getUint8(at + 3) + view.getInt8(at + 4) * 0.5 +
        view.getInt32(at + 5, true) / 1e7 + view.getInt32(at + 9, true) / 1e7 + view.getUint16(at + 13, true) * 0.5 +
        view.getUint16(at + 15, true) * 0.5 + view.getUint16(at + 17, true) * 0.5 + view.getUint16(at + 21, true);
      return true;
    case 3:
      sink += view.getUint8(at + 1) + textLength(view, at + 2, 23);
      return true;
    case 4:
      sink += view.getUint8(at + 1) + view.getInt32(at + 2, true) / 1e7 + view.getInt32(at + 6, true) / 1e7 +
        view.getUint16(at + 10, true) + view.getUint8(at + 12) + view.getUint16(at + 13, true) * 0.5 +
        view.getUint16(at + 15, true) * 0.5 + view.getUint8(at + 17) + view.getUint16(at + 18, true) * 0.5 + view.getUint32(at + 20, true);
      return true;
    case 5:
      sink += view.getUint8(at + 1) + textLength(view, at + 2, 20);
      return true;
    default:
      return false;
  }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  ridDecodeFigures().then(() => { if (sink === 0.5) console.log(''); });
}
