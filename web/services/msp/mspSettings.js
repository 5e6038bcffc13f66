// INAV settings by name: the controller describes a setting once (type, limits, index, value names)
// and is then read and written by the setting's index. Descriptions are kept until `clear`.
//
//   const settings = new MspSettings((code, payload, options) => service.send(code, payload, options))
//   const { setting, value } = await settings.get('applied_defaults') ?? {}   // none: no such setting
//   await settings.set('nav_fw_loiter_radius', 7500)   // the reply, or none when the write failed
//   const { reply, error, unknown } = await settings.trySet('nav_fw_loiter_radius', 7500)
//
// None from `info` and `get` means only that the controller has no such setting; a read that could not
// be answered (a time-out after its retries, a reset, a stopped service) rejects with its error.
import { MSP_CODES } from './mspCodes.js'
import { PayloadReader } from './mspDecoder.js'

export const SETTING_TYPES = Object.freeze(['uint8_t', 'int8_t', 'uint16_t', 'int16_t', 'uint32_t', 'float', 'string'])
export const MODE_LOOKUP = 64
export const NOT_RUNNING = 'MspService not running'

const SET_SETTING_TIMEOUT_MS = 2500
// A read that timed out is asked again this many times; a write never is, the controller may have applied it.
const READ_RETRIES = 2
const TIMED_OUT = /^MSP timeout waiting for code \d+$/
// The codec's text for an error reply: the controller's way of saying it has no such setting.
const REFUSED = / refused by the flight controller$/
const INVALID_VALUE = /^Invalid value /

// One lost reply on a lossy link should not cost a whole read: only time-outs are asked again, as an
// error reply would come again, and a reset or a stopped service would fail the same way at once.
export async function readWithRetries(read) {
  for (let retry = 0; ; retry++) {
    try {
      return await read()
    } catch (error) {
      if (retry >= READ_RETRIES || !TIMED_OUT.test(error?.message ?? '')) throw error
    }
  }
}

// A failed write of a value the setting cannot hold, such as a value name the controller does not list.
export const isInvalidValue = (error) => INVALID_VALUE.test(error?.message ?? '')

export class MspSettings {
  constructor(send) {
    this._send = send
    this.clear()
  }

  clear() {
    this._known = new Map()
    this._asking = new Map()
  }

  // The setting's description, or none when the controller does not know it; rejects when it could not be asked.
  async info(name) {
    const { info, error } = await this._describe(name)
    if (error) throw error
    return info
  }

  async get(name) {
    const setting = await this.info(name)
    if (!setting) return null
    const { data } = await this._read(MSP_CODES.MSPV2_SETTING, [0, ...u16(setting.index)])
    return { setting, value: readValue(setting.type, data) }
  }

  async set(name, value) {
    return (await this.trySet(name, value)).reply ?? null
  }

  // As `set`, but says why a write failed; `unknown` marks a setting the controller does not have.
  async trySet(name, value) {
    let unknown = false
    try {
      const { info: setting, error } = await this._describe(name)
      if (error) throw error
      unknown = !setting
      if (!setting) throw new Error(`Invalid setting: ${name}`)
      const payload = [0, ...u16(setting.index), ...valueBytes(setting, name, value)]
      return { reply: await this._send(MSP_CODES.MSPV2_SET_SETTING, payload, { timeout: SET_SETTING_TIMEOUT_MS }) }
    } catch (error) {
      console.warn('[MSP] setSetting failed for', name, '=', value, '—', error?.message ?? String(error))
      return { error, unknown }
    }
  }

  // {info} from the cache or the controller, or {info: none, error} when asking failed. Callers asking
  // for the same name at once share one request; only an answer is kept, never a failure.
  _describe(name) {
    const known = this._known
    if (known.has(name)) return Promise.resolve({ info: known.get(name) })
    const asking = this._asking
    if (asking.has(name)) return asking.get(name)
    const request = this._ask(name)
      .then((result) => {
        if (!result.error) known.set(name, result.info)
        return result
      })
      .finally(() => asking.delete(name))
    asking.set(name, request)
    return request
  }

  async _ask(name) {
    let reply
    try {
      reply = await this._read(MSP_CODES.MSP2_COMMON_SETTING_INFO, [...textBytes(name), 0])
    } catch (error) {
      return REFUSED.test(error?.message ?? '') ? { info: null } : { info: null, error }
    }
    return { info: reply.data.length > 0 ? parseInfo(name, reply.data) : null }
  }

  _read(code, payload) {
    return readWithRetries(() => this._send(code, payload))
  }
}

// A description cut short counts as no description.
function parseInfo(name, data) {
  try {
    return readInfo(name, new PayloadReader(data))
  } catch (error) {
    if (error instanceof RangeError) return null
    throw error
  }
}

function readInfo(name, r) {
  r.text()
  r.u16() // parameter group
  const typeNumber = r.u8()
  const type = SETTING_TYPES[typeNumber]
  if (!type) {
    console.warn('[MSP] unknown setting type', typeNumber, 'for', name)
    return null
  }
  r.u8() // section
  const info = { type, mode: r.u8(), min: r.i32(), max: r.u32(), index: r.u16() }
  r.u16()
  if (info.mode === MODE_LOOKUP) {
    const values = []
    for (let v = info.min; v <= info.max; v++) values.push(r.text())
    info.table = { values }
  }
  return info
}

function readValue(type, data) {
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  switch (type) {
    case 'uint8_t': return view.getUint8(0)
    case 'int8_t': return view.getInt8(0)
    case 'uint16_t': return view.getUint16(0, true)
    case 'int16_t': return view.getInt16(0, true)
    case 'uint32_t': return view.getUint32(0, true)
    case 'float': return view.getFloat32(0, true)
    default: return new PayloadReader(data).text()
  }
}

function valueBytes(setting, name, value) {
  if (setting.type === 'string') return textBytes(String(value))
  let number = value
  // A value name stands for the setting's min plus its position: a table may start above 0.
  if (setting.table && !Number.isInteger(value)) {
    const position = setting.table.values.indexOf(value)
    number = position < 0 ? Number.NaN : setting.min + position
  } else if (typeof value !== 'number') number = Number(value)
  // Writing a value the setting cannot hold would silently store 0 or a wrong option instead.
  if (!Number.isFinite(number) || (setting.table && number < setting.min)) {
    throw new Error(`Invalid value "${value}" for setting ${name}`)
  }
  const out = new DataView(new ArrayBuffer(4))
  switch (setting.type) {
    case 'uint8_t':
    case 'int8_t': return [number & 0xff]
    case 'uint16_t':
    case 'int16_t': return u16(number)
    case 'float':
      out.setFloat32(0, number, true)
      return [...new Uint8Array(out.buffer)]
    default:
      out.setUint32(0, number >>> 0, true)
      return [...new Uint8Array(out.buffer)]
  }
}

const u16 = (v) => [v & 0xff, (v >> 8) & 0xff]
const textBytes = (text) => Array.from(text, (c) => c.charCodeAt(0) & 0xff)
