// Receiver frames for the tests, built bit by bit from the public layouts (not with the decoders' code).

// Raw values and the microseconds they stand for: the three fixed points of the scale, two between,
// and two outside it that are held to the stick range.
export const RAW_VALUES = [172, 582, 992, 1402, 1811, 0, 2047, 992, 1811, 1402, 992, 582, 172, 992, 992, 1811]
export const RAW_AS_US = [1000, 1250, 1500, 1750, 2000, 1000, 2000, 1500, 2000, 1750, 1500, 1250, 1000, 1500, 1500, 2000]

// 16 values of 11 bits, least significant bit first, in 22 bytes.
export function packChannels(raws) {
  const bytes = new Array(22).fill(0)
  raws.forEach((raw, channel) => {
    for (let bit = 0; bit < 11; bit++) {
      if ((raw >> bit) & 1) {
        const at = channel * 11 + bit
        bytes[at >> 3] |= 1 << (at & 7)
      }
    }
  })
  return bytes
}

// CRC-8/DVB-S2 bit by bit.
export function crc8(bytes) {
  let crc = 0
  for (const byte of bytes) {
    crc ^= byte
    for (let i = 0; i < 8; i++) crc = crc & 0x80 ? ((crc << 1) ^ 0xd5) & 0xff : (crc << 1) & 0xff
  }
  return crc
}

export function crsfFrame({ raws = RAW_VALUES, type = 0x16, payload = packChannels(raws), sync = 0xc8, crcDelta = 0 } = {}) {
  const body = [type, ...payload]
  return [sync, body.length + 1, ...body, (crc8(body) + crcDelta) & 0xff]
}

export function sbusFrame({ raws = RAW_VALUES, flags = 0, end = 0x00 } = {}) {
  return [0x0f, ...packChannels(raws), flags, end]
}
