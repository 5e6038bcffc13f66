// SBUS receiver frames (25 bytes: 0x0F, 16 channels of 11 bits, flags, 0x00) to 16 channel values in
// microseconds, with the receiver's failsafe flag.
//
//   const parser = new SbusParser((values, failsafe) => { ... })
//   parser.feed(bytes)

import { unpackChannels } from './crsfParser.js'

export class SbusParser {
  static baudRate = 100000
  static baudRates = [100000]
  static serialOptions = Object.freeze({ dataBits: 8, parity: 'even', stopBits: 2 })

  constructor(onChannels = () => {}) {
    this.onChannels = onChannels
    this._frame = new Uint8Array(FRAME_BYTES)
    this._length = 0
  }

  get baudRate() { return SbusParser.baudRate }
  get serialOptions() { return SbusParser.serialOptions }

  feed(bytes) {
    for (const byte of bytes) this._take(byte)
  }

  reset() {
    this._length = 0
  }

  _take(byte) {
    if (this._length === 0 && byte !== START_BYTE) return
    this._frame[this._length++] = byte
    if (this._length < FRAME_BYTES) return
    this._length = 0
    const frame = this._frame
    if (frame[FRAME_BYTES - 1] !== END_BYTE) {
      // Started on a data byte that looked like a start: look for the real start in what was taken.
      this.feed(frame.slice(1))
      return
    }
    const flags = frame[FLAGS_BYTE]
    if (flags & FLAG_FRAME_LOST) return
    this.onChannels(unpackChannels(frame, 1), Boolean(flags & FLAG_FAILSAFE))
  }
}

const FRAME_BYTES = 25
const START_BYTE = 0x0f
const END_BYTE = 0x00
const FLAGS_BYTE = 23
const FLAG_FRAME_LOST = 0x04
const FLAG_FAILSAFE = 0x08
