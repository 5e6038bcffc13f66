// A bare onboard-log client, the reference of the log download figures: node-mavlink's codec over a
// plain TCP socket, one LOG_REQUEST_DATA for the whole log, the holes asked for again after 200 ms
// of silence, nothing kept but one buffer and the ranges received. Not the program's code.
//
//   const { seconds, bytes } = await downloadLog({ port, id: 1, size })
import { connect } from 'node:net';

import { FrameDecoder, encodeFrame, makeMessage } from '../tests/peers/vehicle/mavlink.mjs';

const QUIET_MS = 200;

export function downloadLog({ port, id, size, timeoutMs = 600_000 }) {
  return new Promise((resolve, reject) => {
    const socket = connect({ host: '127.0.0.1', port });
    const buffer = Buffer.alloc(size);
    const have = new Uint8Array(Math.ceil(size / 90));
    let received = 0;
    let seq = 0;
    let started = 0;
    let quiet = null;
    const limit = setTimeout(() => finish(new Error(`log ${id} not complete within ${timeoutMs} ms`)), timeoutMs);

    const send = (name, fields) => {
      socket.write(encodeFrame(makeMessage(name, { targetSystem: 1, targetComponent: 1, ...fields }), { seq, systemId: 255, componentId: 190 }));
      seq = (seq + 1) & 255;
    };
    const askHoles = () => {
      for (let i = 0, asked = 0; i < have.length && asked < 20; i++) {
        if (have[i]) continue;
        let j = i;
        while (j < have.length && !have[j]) j++;
        send('LOG_REQUEST_DATA', { id, ofs: i * 90, count: (j - i) * 90 });
        asked++;
        i = j;
      }
      quiet = setTimeout(askHoles, QUIET_MS);
    };
    const decoder = new FrameDecoder((record) => {
      if (record.name !== 'LOG_DATA' || record.fields.id !== id) return;
      const { ofs, count, data } = record.fields;
      if (!count || ofs % 90) return;
      const slot = ofs / 90;
      if (!have[slot]) {
        have[slot] = 1;
        Buffer.from(data.slice(0, count)).copy(buffer, ofs);
        received += count;
      }
      clearTimeout(quiet);
      if (received >= size) finish(null);
      else quiet = setTimeout(askHoles, QUIET_MS);
    });
    function finish(error) {
      clearTimeout(limit);
      clearTimeout(quiet);
      if (!error) send('LOG_REQUEST_END', {});
      socket.end();
      if (error) reject(error);
      else resolve({ seconds: (performance.now() - started) / 1000, bytes: buffer });
    }
    socket.on('data', (bytes) => decoder.push(bytes));
    socket.on('error', finish);
    socket.on('connect', () => {
      started = performance.now();
      send('LOG_REQUEST_DATA', { id, ofs: 0, count: size });
    });
  });
}
