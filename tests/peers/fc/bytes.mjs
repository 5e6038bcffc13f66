// Little-endian payload layouts. A layout lists a record's fields in wire order as [key, type]:
// key is a member of the record (a dotted path such as 'accZero.1' reaches into lists), or null
// for bytes sent as 0 and skipped when read; type is u8, i8, u16, i16, u32 or i32. A value too
// wide for its field keeps its low bits, as on the controller.

// Thrown by a handler that turns a request down; the controller answers it with an error reply.
export class Refusal extends Error {}

export function refuseUnless(condition, why) {
  if (!condition) throw new Refusal(why)
}

export const exactSize = (payload, size) => refuseUnless(payload.length === size, `${payload.length} bytes where ${size} belong`)

const WIDTH = { u8: 1, i8: 1, u16: 2, i16: 2, u32: 4, i32: 4 }

export const layoutSize = (layout) => layout.reduce((n, [, type]) => n + WIDTH[type], 0)

export class Writer {
  #bytes = []

  int(type, value) {
    const width = WIDTH[type]
    if (!width) throw new Error(`unknown field type ${type}`)
    const v = Math.trunc(Number(value) || 0)
    for (let i = 0; i < width; i++) this.#bytes.push((v >> (8 * i)) & 0xff)
    return this
  }

  u8(value) { return this.int('u8', value) }
  u16(value) { return this.int('u16', value) }
  u32(value) { return this.int('u32', value) }

  f32(value) {
    const b = Buffer.alloc(4)
    b.writeFloatLE(value)
    this.#bytes.push(...b)
    return this
  }

  // Low 8 bits of each character; with `size`, cut or padded with zero bytes to exactly that size.
  text(value, size = value.length) {
    for (let i = 0; i < size; i++) this.#bytes.push(i < value.length ? value.charCodeAt(i) & 0xff : 0)
    return this
  }

  bytes(values) {
    for (const value of values) this.#bytes.push(value & 0xff)
    return this
  }

  record(layout, record) {
    for (const [key, type] of layout) this.int(type, key === null ? 0 : get(record, key))
    return this
  }

  records(layout, list) {
    for (const record of list) this.record(layout, record)
    return this
  }

  get length() { return this.#bytes.length }

  done() { return Buffer.from(this.#bytes) }
}

export const pack = (layout, record) => new Writer().record(layout, record).done()

export class Reader {
  #bytes
  offset = 0

  constructor(bytes) {
    this.#bytes = Buffer.from(bytes)
  }

  get remaining() { return this.#bytes.length - this.offset }

  int(type) {
    const width = WIDTH[type]
    if (this.remaining < width) throw new RangeError(`the payload ends before a ${type} at byte ${this.offset}`)
    const b = this.#bytes
    const o = this.offset
    this.offset += width
    switch (type) {
      case 'u8': return b.readUInt8(o)
      case 'i8': return b.readInt8(o)
      case 'u16': return b.readUInt16LE(o)
      case 'i16': return b.readInt16LE(o)
      case 'u32': return b.readUInt32LE(o)
      case 'i32': return b.readInt32LE(o)
      default: throw new Error(`unknown field type ${type}`)
    }
  }

  u8() { return this.int('u8') }
  u16() { return this.int('u16') }

  f32() {
    if (this.remaining < 4) throw new RangeError(`the payload ends before a float at byte ${this.offset}`)
    const value = this.#bytes.readFloatLE(this.offset)
    this.offset += 4
    return value
  }

  // Up to a zero byte (consumed) or the end.
  text() {
    const end = this.#bytes.indexOf(0, this.offset)
    const stop = end < 0 ? this.#bytes.length : end
    const value = this.#bytes.subarray(this.offset, stop).toString('latin1')
    this.offset = end < 0 ? stop : stop + 1
    return value
  }

  rest() {
    const value = this.#bytes.subarray(this.offset)
    this.offset = this.#bytes.length
    return value
  }

  // Assigns the layout's fields into `into` (a record of the state).
  record(layout, into = {}) {
    for (const [key, type] of layout) {
      const value = this.int(type)
      if (key !== null) set(into, key, value)
    }
    return into
  }
}

function get(record, path) {
  let value = record
  for (const part of path.split('.')) value = value?.[part]
  return value
}

function set(record, path, value) {
  const parts = path.split('.')
  let target = record
  for (const part of parts.slice(0, -1)) target = target[part]
  target[parts.at(-1)] = value
}
