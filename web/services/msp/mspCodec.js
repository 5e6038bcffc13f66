// MSP v1 ($M) and v2 ($X) framing for one connection: builds request frames, parses the received
// byte stream one byte at a time and hands each good frame to the request waiting for its code.
//
//   const codec = new MspCodec((bytes) => link.send(bytes), { onFrame: (code, data) => decode(code, data) })
//   link.onData((block) => codec.feed(block))
//   const { data } = await codec.send(MSP_CODES.MSP_FC_VERSION)
//
// An error reply ("!") to a write rejects its request; to a read it resolves with its (empty) payload,
// which readers take as "not available".
import { ACKNOWLEDGEMENT_CODES, DECODED_REPLY_CODES, MSP_CODES, UNDECODED_REPLY_CODES, mspCodeName } from './mspCodes.js'
import { MspRequestQueue } from './mspRequestQueue.js'

export const MSP_FRAME = Object.freeze({
  BEGIN: 0x24, // "$"
  PROTO_V1: 0x4d, // "M"
  PROTO_V2: 0x58, // "X"
  FROM_MWC: 0x3e, // ">"
  TO_MWC: 0x3c, // "<"
  UNSUPPORTED: 0x21, // "!"
})

// The v1 size value that announces a u16 size after the code.
export const JUMBO_FRAME_SIZE = 255

export const DEFAULT_TIMEOUT_MS = 2000
export const CODEC_RESET = 'MSP codec reset'

export const STATE = Object.freeze({
  IDLE: 'idle',
  PROTOCOL: 'protocol',
  V1_DIRECTION: 'v1Direction',
  V2_DIRECTION: 'v2Direction',
  V2_FLAG: 'v2Flag',
  V2_CODE_LOW: 'v2CodeLow',
  V2_CODE_HIGH: 'v2CodeHigh',
  V2_SIZE_LOW: 'v2SizeLow',
  V2_SIZE_HIGH: 'v2SizeHigh',
  V1_SIZE: 'v1Size',
  V1_CODE: 'v1Code',
  V1_JUMBO_CODE: 'v1JumboCode',
  JUMBO_SIZE_LOW: 'jumboSizeLow',
  JUMBO_SIZE_HIGH: 'jumboSizeHigh',
  V1_PAYLOAD: 'v1Payload',
  V2_PAYLOAD: 'v2Payload',
  V1_CHECKSUM: 'v1Checksum',
  V2_CHECKSUM: 'v2Checksum',
})

// Codes whose reply carries nothing for the model: an error reply to them is a refusal.
const NOT_READS = new Set([...ACKNOWLEDGEMENT_CODES, ...UNDECODED_REPLY_CODES].map((name) => MSP_CODES[name]))
const READS = new Set(DECODED_REPLY_CODES.map((name) => MSP_CODES[name]))

export class MspCodec {
  constructor(write, { onFrame = null } = {}) {
    this._write = write
    this._onFrame = onFrame
    this._waiters = new Map()
    this._queue = new MspRequestQueue()
    this.lastFrameReceivedMs = 0
    this.packetError = 0
    this._resetReceiver()
  }

  feed(block) {
    const bytes = block instanceof ArrayBuffer ? new Uint8Array(block) : block
    for (let i = 0; i < bytes.length; i++) this._step(bytes[i] & 0xff)
  }

  send(code, payload = null, { timeout = DEFAULT_TIMEOUT_MS, protocolVersion = 2, expectReply = true, dedupe = true } = {}) {
    const body = payload == null ? new Uint8Array(0) : Uint8Array.from(payload)
    // A v1 frame has room for neither a code above 255 nor a request payload above 254 bytes.
    const frame = protocolVersion === 1 && code <= 255 && body.length < JUMBO_FRAME_SIZE
      ? encodeV1(code, body)
      : encodeV2(code, body)
    const refusable = NOT_READS.has(code) || (body.length > 0 && !READS.has(code))
    const task = expectReply
      ? () => this._sendAndWait(code, frame, timeout, refusable)
      : async () => {
        await this._write(frame)
        return { code, data: new Uint8Array(0) }
      }
    return this._queue.enqueue(mergeKey(code, body), task, { dedupe })
  }

  reset() {
    this._queue.reset()
    const waiters = [...this._waiters.values()].flat()
    this._waiters.clear()
    for (const waiter of waiters) {
      clearTimeout(waiter.timer)
      waiter.reject(new Error(CODEC_RESET))
    }
    this._resetReceiver()
    this.packetError = 0
  }

  _sendAndWait(code, frame, timeout, refusable) {
    return new Promise((resolve, reject) => {
      const waiter = { resolve, reject, refusable, timer: null }
      const list = this._waiters.get(code) ?? []
      list.push(waiter)
      this._waiters.set(code, list)
      if (timeout > 0) {
        waiter.timer = setTimeout(() => {
          this._removeWaiter(code, waiter)
          reject(new Error(`MSP timeout waiting for code ${code}`))
        }, timeout)
      }
      const failed = (error) => {
        if (!this._removeWaiter(code, waiter)) return
        clearTimeout(waiter.timer)
        reject(error)
      }
      try {
        Promise.resolve(this._write(frame)).catch(failed)
      } catch (error) {
        failed(error)
      }
    })
  }

  _removeWaiter(code, waiter) {
    const list = this._waiters.get(code)
    const at = list ? list.indexOf(waiter) : -1
    if (at < 0) return false
    list.splice(at, 1)
    if (list.length === 0) this._waiters.delete(code)
    return true
  }

  _resetReceiver() {
    this.state = STATE.IDLE
    this.code = 0
    this.messageFlag = 0
    this.messageDirection = 0
    this.messageLengthExpected = 0
    this.messageLengthReceived = 0
    this.messageBuffer = new Uint8Array(0)
    this.messageChecksum = 0
  }

  _allocate(size) {
    this.messageLengthExpected = size
    this.messageLengthReceived = 0
    this.messageBuffer = new Uint8Array(size)
  }

  _startPayload(size, payloadState, checksumState) {
    this._allocate(size)
    this.state = size > 0 ? payloadState : checksumState
  }

  _step(byte) {
    switch (this.state) {
      case STATE.IDLE:
        if (byte === MSP_FRAME.BEGIN) this.state = STATE.PROTOCOL
        break
      case STATE.PROTOCOL:
        if (byte === MSP_FRAME.PROTO_V1) this.state = STATE.V1_DIRECTION
        else if (byte === MSP_FRAME.PROTO_V2) this.state = STATE.V2_DIRECTION
        // A stray "$" just before a frame must not cost the frame its own "$".
        else if (byte !== MSP_FRAME.BEGIN) this.state = STATE.IDLE
        break
      case STATE.V1_DIRECTION:
        this.messageDirection = byte
        this.state = STATE.V1_SIZE
        break
      case STATE.V2_DIRECTION:
        this.messageDirection = byte
        this.state = STATE.V2_FLAG
        break
      case STATE.V2_FLAG:
        this.messageFlag = byte
        this.state = STATE.V2_CODE_LOW
        break
      case STATE.V2_CODE_LOW:
        this.code = byte
        this.state = STATE.V2_CODE_HIGH
        break
      case STATE.V2_CODE_HIGH:
        this.code |= byte << 8
        this.state = STATE.V2_SIZE_LOW
        break
      case STATE.V2_SIZE_LOW:
        this.messageLengthExpected = byte
        this.state = STATE.V2_SIZE_HIGH
        break
      case STATE.V2_SIZE_HIGH:
        this._startPayload(this.messageLengthExpected | (byte << 8), STATE.V2_PAYLOAD, STATE.V2_CHECKSUM)
        break
      case STATE.V1_SIZE:
        this.messageLengthExpected = byte
        if (byte === JUMBO_FRAME_SIZE) {
          this.state = STATE.V1_JUMBO_CODE
        } else {
          this._allocate(byte)
          this.state = STATE.V1_CODE
        }
        break
      case STATE.V1_CODE:
        this.code = byte
        this.state = this.messageLengthExpected > 0 ? STATE.V1_PAYLOAD : STATE.V1_CHECKSUM
        break
      case STATE.V1_JUMBO_CODE:
        this.code = byte
        this.state = STATE.JUMBO_SIZE_LOW
        break
      case STATE.JUMBO_SIZE_LOW:
        this.messageLengthExpected = byte
        this.state = STATE.JUMBO_SIZE_HIGH
        break
      case STATE.JUMBO_SIZE_HIGH:
        // An empty jumbo frame goes straight to its checksum; waiting for payload bytes would never end.
        this._startPayload(this.messageLengthExpected | (byte << 8), STATE.V1_PAYLOAD, STATE.V1_CHECKSUM)
        break
      case STATE.V1_PAYLOAD:
      case STATE.V2_PAYLOAD:
        this.messageBuffer[this.messageLengthReceived++] = byte
        if (this.messageLengthReceived >= this.messageLengthExpected) {
          this.state = this.state === STATE.V1_PAYLOAD ? STATE.V1_CHECKSUM : STATE.V2_CHECKSUM
        }
        break
      case STATE.V1_CHECKSUM:
        this.messageChecksum = v1Checksum(this.code, this.messageBuffer)
        this._dispatch(this.messageChecksum === byte)
        break
      case STATE.V2_CHECKSUM:
        this.messageChecksum = crc8DvbS2(v2Header(this.messageFlag, this.code, this.messageBuffer.length), 0)
        this.messageChecksum = crc8DvbS2(this.messageBuffer, this.messageChecksum)
        this._dispatch(this.messageChecksum === byte)
        break
      default:
        this.state = STATE.IDLE
    }
  }

  _dispatch(good) {
    const code = this.code
    const data = this.messageBuffer
    const refused = this.messageDirection === MSP_FRAME.UNSUPPORTED
    this.messageLengthReceived = 0
    this.state = STATE.IDLE
    if (!good) {
      this.packetError++
      return
    }
    if (this._onFrame) {
      try {
        this._onFrame(code, data.slice())
      } catch (error) {
        console.error('[MSP] frame hook failed for code', code, error)
      }
    }
    this.lastFrameReceivedMs = Date.now()
    const list = this._waiters.get(code)
    if (!list) return
    const waiter = list.shift()
    if (list.length === 0) this._waiters.delete(code)
    clearTimeout(waiter.timer)
    if (refused && waiter.refusable) {
      waiter.reject(new Error(`${mspCodeName(code) ?? `MSP code ${code}`} refused by the flight controller`))
    } else {
      waiter.resolve({ code, data })
    }
  }
}

// CRC-8/DVB-S2 (polynomial 0xD5, no reflection, no final XOR); pass the previous result to continue.
export function crc8DvbS2(bytes, crc = 0) {
  for (let i = 0; i < bytes.length; i++) {
    crc ^= bytes[i]
    for (let bit = 0; bit < 8; bit++) crc = crc & 0x80 ? ((crc << 1) ^ 0xd5) & 0xff : (crc << 1) & 0xff
  }
  return crc
}

function encodeV1(code, payload) {
  const frame = new Uint8Array(payload.length + 6)
  frame.set([MSP_FRAME.BEGIN, MSP_FRAME.PROTO_V1, MSP_FRAME.TO_MWC, payload.length, code & 0xff])
  frame.set(payload, 5)
  frame[frame.length - 1] = v1Checksum(code, payload)
  return frame
}

function encodeV2(code, payload) {
  const frame = new Uint8Array(payload.length + 9)
  const header = v2Header(0, code, payload.length)
  frame.set([MSP_FRAME.BEGIN, MSP_FRAME.PROTO_V2, MSP_FRAME.TO_MWC, ...header])
  frame.set(payload, 8)
  frame[frame.length - 1] = crc8DvbS2(payload, crc8DvbS2(header))
  return frame
}

function v2Header(flag, code, size) {
  return [flag, code & 0xff, (code >> 8) & 0xff, size & 0xff, (size >> 8) & 0xff]
}

// A payload of 255 bytes or more travels in a jumbo frame, whose checksum also covers its size fields.
function v1Checksum(code, payload) {
  const n = payload.length
  let sum = n >= JUMBO_FRAME_SIZE ? JUMBO_FRAME_SIZE ^ (code & 0xff) ^ (n & 0xff) ^ (n >> 8) : n ^ (code & 0xff)
  for (let i = 0; i < n; i++) sum ^= payload[i]
  return sum
}

// Requests of one code merge only while their payloads are equal; a write with new values is its own request.
function mergeKey(code, payload) {
  return payload.length === 0 ? String(code) : `${code}:${payload.join(',')}`
}
