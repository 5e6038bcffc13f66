// INAV settings by name: the controller describes a setting once (type, limits, index, value names)
// and is then read and written by the setting's index. Descriptions are kept until `clear`.
//
//   const settings = new MspSettings((code, payload, options) => service.send(code, payload, options))
//   const { setting, value } = await settings.get('applied_defaults') ?? {}
//   await settings.set('nav_fw_loiter_radius', 7500)   // the reply, or none when the write failed
import { CODEC_RESET } from './mspCodec.js'
import { MSP_CODES } from './mspCodes.js'
import { PayloadReader } from './mspDecoder.js'
import { QUEUE_RESET } from './mspRequestQueue.js'

export const SETTING_TYPES = Object.freeze(['uint8_t', 'int8_t', 'uint16_t', 'int16_t', 'uint32_t', 'float', 'string'])
export const MODE_LOOKUP = 64
export const NOT_RUNNING = 'MspService not running'

const SET_SETTING_TIMEOUT_MS = 2500
// Failures that say nothing about the setting: the link was reset or the service stopped under the request.
const INTERRUPTIONS = new Set([CODEC_RESET, QUEUE_RESET, NOT_RUNNING])

export class MspSettings {
  constructor(send) {
    this._send = send
    this._cache = new Map()
  }

  clear() {
    this._cache = new Map()
  }

  // The setting's description, or none when the controller does not know it.
  async info(name) {
    const cache = this._cache
    if (cache.has(name)) return cache.get(name)
    let reply
    try {
      reply = await this._send(MSP_CODES.MSP2_COMMON_SETTING_INFO, [...textBytes(name), 0])
    } catch (error) {
      if (!INTERRUPTIONS.has(error?.message)) cache.set(name, null)
      return null
    }
    const info = reply.data.length > 0 ? parseInfo(name, reply.data) : null
    cache.set(name, info)
    return info
  }

  async get(name) {
    const setting = await this.info(name)
    if (!setting) return null
    const { data } = await this._send(MSP_CODES.MSPV2_SETTING, [0, ...u16(setting.index)])
    return { setting, value: readValue(setting.type, data) }
  }

  async set(name, value) {
    try {
      const setting = await this.info(name)
      if (!setting) throw new Error(`Invalid setting: ${name}`)
      const payload = [0, ...u16(setting.index), ...valueBytes(setting, name, value)]
      return await this._send(MSP_CODES.MSPV2_SET_SETTING, payload, { timeout: SET_SETTING_TIMEOUT_MS })
    } catch (error) {
      console.warn('[MSP] setSetting failed for', name, '=', value, '—', error?.message ?? String(error))
      return null
    }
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
  if (setting.table && !Number.isInteger(value)) number = setting.table.values.indexOf(value)
  else if (typeof value !== 'number') number = Number(value)
  // Writing a value the setting cannot hold would silently store 0 or a wrong option instead.
  if (!Number.isFinite(number) || (setting.table && number < 0)) {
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
