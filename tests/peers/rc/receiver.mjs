// A radio receiver on a pseudo-terminal: streams CRSF or SBUS channel frames, built here from the
// public frame layouts, for the program's receiver panel to read.
//
//   const rx = await startReceiver({ protocol: 'crsf', rateHz: 50, channels: [1500, ...] })  // the program opens rx.path
//   rx.setChannels([...16 µs])   rx.setFailsafe(true)   rx.silence() / rx.resume()   rx.sendBadCrc()
//   rx.framesSent()              // channel frames written so far
//   await rx.close()
//
// Failsafe: SBUS sets the failsafe flag (0x08) and keeps sending; CRSF has no such flag, so the
// receiver stops its channel frames and only its link statistics go on, as a receiver that lost
// its transmitter does. A pty takes no parity, so SBUS's 8E2 framing is not checked on this line.

import { DEFAULT_PEER_LIFETIME_MS, openPtyBridge } from '../relay/pty.mjs'

export const CHANNELS = 16
export const CRSF_SYNC = 0xc8
export const CRSF_TYPE_RC_CHANNELS = 0x16
export const CRSF_TYPE_LINK_STATISTICS = 0x14
export const SBUS_FLAG_FAILSAFE = 0x08
// One link-statistics frame after this many channel frames.
export const LINK_STATISTICS_EVERY = 10

const CENTRE = new Array(CHANNELS).fill(1500)

// Resolves to { path, setChannels, setFailsafe, silence, resume, sendBadCrc, framesSent, close }.
// bytesPerSecond paces the line as a UART would (0 = at once).
export async function startReceiver({
  protocol = 'crsf', rateHz = 50, channels = CENTRE, bytesPerSecond = 0, maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS,
} = {}) {
  if (protocol !== 'crsf' && protocol !== 'sbus') throw new RangeError(`protocol crsf or sbus, not ${protocol}`)
  if (!(rateHz > 0)) throw new RangeError(`a frame rate above 0, not ${rateHz}`)
  const pty = await openPtyBridge({ bytesPerSecond, maxLifetimeMs })
  let values = checkedChannels(channels)
  let failsafe = false
  let silent = false
  let sentFrames = 0
  let ticks = 0

  const channelFrame = () => (protocol === 'crsf' ? crsfChannelsFrame(values) : sbusFrame(values, { failsafe }))
  const tick = () => {
    if (silent) return
    ticks += 1
    if (protocol === 'crsf' && ticks % LINK_STATISTICS_EVERY === 0) pty.send(crsfLinkStatisticsFrame({ failsafe }))
    if (protocol === 'crsf' && failsafe) return
    pty.send(channelFrame())
    sentFrames += 1
  }
  const timer = setInterval(tick, 1000 / rateHz)
  const lifetime = setTimeout(() => clearInterval(timer), maxLifetimeMs)
  lifetime.unref()

  return {
    path: pty.path,
    setChannels: (next) => { values = checkedChannels(next) },
    setFailsafe: (on) => { failsafe = Boolean(on) },
    silence: () => { silent = true },
    resume: () => { silent = false },
    // One channel frame whose check fails (CRSF: its CRC; SBUS has none, so its end byte).
    sendBadCrc: () => {
      const frame = channelFrame()
      frame[frame.length - 1] ^= 0xff
      pty.send(frame)
    },
    framesSent: () => sentFrames,
    close: () => {
      clearInterval(timer)
      clearTimeout(lifetime)
      pty.close()
      return pty.exited
    },
  }
}

// 1000 µs → 172, 1500 → 992, 2000 → 1811: the scale of CRSF and SBUS raw values.
export function rawFromMicroseconds(us) {
  return Math.round(((us - 1000) * 1639) / 1000 + 172)
}

// 16 values of 11 bits, least significant bit first, in 22 bytes.
export function packChannels(raws) {
  let bits = 0n
  raws.forEach((raw, i) => { bits |= BigInt(raw & 0x7ff) << BigInt(11 * i) })
  const bytes = Buffer.alloc(22)
  for (let i = 0; i < 22; i++) bytes[i] = Number((bits >> BigInt(8 * i)) & 0xffn)
  return bytes
}

// CRC-8/DVB-S2: polynomial 0xD5, initial 0, bit by bit.
export function crc8DvbS2(bytes) {
  let crc = 0
  for (const byte of bytes) {
    crc ^= byte
    for (let i = 0; i < 8; i++) crc = crc & 0x80 ? ((crc << 1) ^ 0xd5) & 0xff : (crc << 1) & 0xff
  }
  return crc
}

// sync, length (type + payload + CRC), type, payload, CRC over type and payload.
export function crsfFrame(type, payload) {
  const body = Buffer.from([type, ...payload])
  return Buffer.from([CRSF_SYNC, body.length + 1, ...body, crc8DvbS2(body)])
}

export const crsfChannelsFrame = (us) => crsfFrame(CRSF_TYPE_RC_CHANNELS, packChannels(us.map(rawFromMicroseconds)))

// Uplink RSSI 1 and 2 (dBm, sent negated), link quality %, SNR, antenna, RF mode, power, then the downlink's.
export function crsfLinkStatisticsFrame({ failsafe = false } = {}) {
  const quality = failsafe ? 0 : 100
  return crsfFrame(CRSF_TYPE_LINK_STATISTICS, [60, 60, quality, 10, 0, 4, 2, 62, quality, 9])
}

// 0x0F, 22 bytes of channels, flags, 0x00.
export function sbusFrame(us, { failsafe = false } = {}) {
  return Buffer.from([0x0f, ...packChannels(us.map(rawFromMicroseconds)), failsafe ? SBUS_FLAG_FAILSAFE : 0, 0x00])
}

function checkedChannels(values) {
  const fits = (us) => Number.isFinite(us) && rawFromMicroseconds(us) >= 0 && rawFromMicroseconds(us) <= 0x7ff
  if (!Array.isArray(values) || values.length !== CHANNELS || !values.every(fits)) {
    throw new RangeError(`${CHANNELS} channel values in microseconds that fit 11 bits, not ${JSON.stringify(values)}`)
  }
  return [...values]
}
