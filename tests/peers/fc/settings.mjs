// Settings by name: the description of a setting asked for by its name, and its value read and
// written by its index (the setting's position in state.settings). A profile-bound setting reads
// and writes the value of the selected control or battery profile.

import { Reader, Writer, exactSize, refuseUnless } from './bytes.mjs'
import { MSP } from './codes.mjs'

// The value the controller answers with now: the selected profile's for a profile-bound setting;
// undefined for a setting it does not have.
export function settingValue(state, name) {
  const setting = state.settings[name]
  if (!setting) return undefined
  return setting.profile ? setting.value[state.profiles[setting.profile]] : setting.value
}

// Type numbers on the wire, in order.
const TYPES = ['uint8_t', 'int8_t', 'uint16_t', 'int16_t', 'uint32_t', 'float', 'string']
const INTEGER_FIELD = { uint8_t: 'u8', int8_t: 'i8', uint16_t: 'u16', int16_t: 'i16', uint32_t: 'u32' }
const FIELD_WIDTH = { u8: 1, i8: 1, u16: 2, i16: 2, u32: 4 }
const LOOKUP_MODE = 64
const SECTION = { control: 1, battery: 2 }

// Lookup settings range over their value names, from their min (0 unless the catalogue says).
function range(setting) {
  const min = setting.min ?? 0
  return setting.values ? { min, max: min + setting.values.length - 1 } : { min, max: setting.max ?? 0 }
}

// Requests address a value as u8 0 followed by the u16 index.
function indexed(s, p) {
  refuseUnless(p.length >= 3 && p[0] === 0, 'a setting not addressed by index')
  const index = p.readUInt16LE(1)
  const name = Object.keys(s.settings)[index]
  refuseUnless(name !== undefined, `no setting ${index}`)
  return { name, setting: s.settings[name], value: p.subarray(3) }
}

function encodeValue(setting, value) {
  const out = new Writer()
  if (setting.type === 'float') return out.f32(value).done()
  if (setting.type === 'string') return out.text(value).u8(0).done()
  return out.int(INTEGER_FIELD[setting.type], value).done()
}

function decodeValue(setting, bytes) {
  const { min, max } = range(setting)
  if (setting.type === 'string') {
    const end = bytes.indexOf(0)
    refuseUnless(end < 0 || end === bytes.length - 1, 'bytes after the end of a text')
    const text = new Reader(bytes).text()
    refuseUnless(text.length <= max, `a text of ${text.length} characters where ${max} fit`)
    return text
  }
  let value
  if (setting.type === 'float') {
    exactSize(bytes, 4)
    value = new Reader(bytes).f32()
  } else {
    const field = INTEGER_FIELD[setting.type]
    exactSize(bytes, FIELD_WIDTH[field])
    value = new Reader(bytes).int(field)
  }
  refuseUnless(Number.isFinite(value) && value >= min && value <= max, `${value} outside ${min}..${max}`)
  return value
}

// ctx.refusesSetting(name): the test turned writes of that setting down.
export const SETTINGS_HANDLERS = {
  // The name and one zero byte.
  [MSP.MSP2_COMMON_SETTING_INFO]: (s, p) => {
    refuseUnless(p.length > 1 && p.indexOf(0) === p.length - 1, 'a setting name without its zero byte')
    const name = p.subarray(0, -1).toString('latin1')
    refuseUnless(Object.hasOwn(s.settings, name), `no setting ${name}`)
    const setting = s.settings[name]
    const { min, max } = range(setting)
    const out = new Writer().text(name).u8(0).u16(setting.pg ?? 0).u8(TYPES.indexOf(setting.type)).u8(SECTION[setting.profile] ?? 0)
      .u8(setting.values ? LOOKUP_MODE : 0).int('i32', min).u32(max).u16(Object.keys(s.settings).indexOf(name))
    // The profile the value belongs to and how many there are; 0 and 0 for a setting of no profile.
    if (setting.profile) out.u8(s.profiles[setting.profile]).u8(setting.value.length)
    else out.u8(0).u8(0)
    for (const value of setting.values ?? []) out.text(value).u8(0)
    return out.done()
  },
  [MSP.MSPV2_SETTING]: (s, p) => {
    exactSize(p, 3)
    const { name, setting } = indexed(s, p)
    return encodeValue(setting, settingValue(s, name))
  },
  [MSP.MSPV2_SET_SETTING]: (s, p, ctx) => {
    const { name, setting, value } = indexed(s, p)
    refuseUnless(!ctx.refusesSetting?.(name), `writes of ${name} are refused`)
    const decoded = decodeValue(setting, value)
    if (setting.profile) setting.value[s.profiles[setting.profile]] = decoded
    else setting.value = decoded
  },
}
