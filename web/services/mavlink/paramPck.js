// Parameter values as the vehicle keeps them: the packed parameter file ("@PARAM/param.pck") read
// over MAVLink FTP, the fixed bounds of well-known parameters, values as each parameter type stores
// them, and the text a value is shown and exported as.
//
//   const pack = unpackParamPck(bytes)   // null, or {withDefaults, count, total, entries, complete}
//   formatParamValue(1e-7)               // "1e-7"
//   displayParamValue(Math.fround(0.1))  // "0.1"
//   sameAsStored(MAV_PARAM_TYPE.INT8, 3.4, 3) // true

export const MAV_PARAM_TYPE = Object.freeze({ INT8: 2, INT16: 4, INT32: 6, REAL32: 9 })

export const PCK_MAGIC = 0x671b
export const PCK_MAGIC_WITH_DEFAULTS = 0x671c

// Unpacks a parameter-pack file. Entries: {name, value, default, packType, mavType}, in file order.
// `complete` is false when an entry ran past the end or the entries do not match the header's count:
// such a file must not stand in for the whole parameter set.
export function unpackParamPck(bytes) {
  if (!bytes || bytes.length < HEADER_SIZE) return null
  const data = bytes instanceof Uint8Array ? bytes : Uint8Array.from(bytes)
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  const magic = view.getUint16(0, true)
  if (magic !== PCK_MAGIC && magic !== PCK_MAGIC_WITH_DEFAULTS) {
    console.warn('[paramPck] Invalid magic:', '0x' + magic.toString(16))
    return null
  }
  const withDefaults = magic === PCK_MAGIC_WITH_DEFAULTS
  const count = view.getUint16(2, true)
  const total = view.getUint16(4, true)
  const entries = []
  let cut = false
  let previous = ''
  let pos = HEADER_SIZE
  while (pos < data.length) {
    if (data[pos] === 0) {
      pos++
      continue
    }
    const typeByte = data[pos]
    if (pos + 1 >= data.length) {
      cut = true
      break
    }
    const nameByte = data[pos + 1]
    const packType = typeByte & 0x0f
    const size = PACK_TYPE_SIZE[packType]
    if (!size) {
      console.warn('[paramPck] Unknown type:', packType)
      return null
    }
    const shared = nameByte & 0x0f
    const fresh = (nameByte >> 4) + 1
    const hasDefault = withDefaults && (typeByte & FLAG_DEFAULT) !== 0
    const end = pos + 2 + fresh + size * (hasDefault ? 2 : 1)
    // A shared prefix longer than the previous name can only come from a damaged file.
    if (end > data.length || shared > previous.length) {
      cut = true
      break
    }
    let name = previous.slice(0, shared)
    for (let i = pos + 2; i < pos + 2 + fresh; i++) name += String.fromCharCode(data[i])
    const valueAt = pos + 2 + fresh
    const value = readPackValue(view, packType, valueAt)
    entries.push({
      name,
      value,
      default: hasDefault ? readPackValue(view, packType, valueAt + size) : value,
      packType,
      mavType: PACK_TO_MAV_TYPE[packType],
    })
    previous = name
    pos = end
  }
  if (entries.length !== count) console.warn('[paramPck] Count mismatch: expected ' + count + ', got ' + entries.length)
  return { withDefaults, count, total, entries, complete: !cut && entries.length === count && count >= total }
}

// {min, max} of a parameter with fixed bounds, else unbounded.
export function paramBounds(name) {
  const bounds = BUILTIN_BOUNDS[name]
  return bounds ? { min: bounds[0], max: bounds[1] } : { min: -Infinity, max: Infinity }
}

// The shortest text that reads back to the same number: plain from 1e-6 up to below 1e21, else
// with an exponent (1e-7, 1e+21).
export function formatParamValue(value) {
  if (typeof value !== 'number') return ''
  return String(value)
}

// The text a person reads: a single-precision value as the fewest digits that read back as it
// (8.835, not 8.835000038146973); anything else as formatParamValue has it.
export function displayParamValue(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || Number.isInteger(value) || Math.fround(value) !== value) {
    return formatParamValue(value)
  }
  for (let digits = 1; digits < 9; digits++) {
    const shorter = Number(value.toPrecision(digits))
    if (Math.fround(shorter) === value) return formatParamValue(shorter)
  }
  return formatParamValue(value)
}

// The value a parameter of this MAVLink type holds when the vehicle takes `value` from a PARAM_SET's
// float field as sent: integers rounded (halves away from zero), REAL32 in single precision. A vehicle
// that clamps or refuses keeps something else.
export function paramValueAsStored(mavType, value) {
  if (mavType === MAV_PARAM_TYPE_REAL64) return Number(value)
  const carried = Math.fround(Number(value))
  if (!INTEGER_TYPES.has(mavType) || !Number.isFinite(carried)) return carried
  return Math.sign(carried) * Math.round(Math.abs(carried))
}

// Would the vehicle hold the same value for both? Compared as the parameter's own type stores them.
export function sameAsStored(mavType, a, b) {
  const x = paramValueAsStored(mavType, a)
  const y = paramValueAsStored(mavType, b)
  return x === y || Object.is(x, y)
}

// The parameters whose bounds the program knows without metadata; they choose the editing step.
export const BUILTIN_BOUNDS = Object.freeze({
  ARMING_CHECK: [0, 524287],
  ARMING_REQUIRE: [0, 2],
  ATC_RAT_RLL_P: [0.001, 0.5],
  ATC_RAT_RLL_I: [0, 0.5],
  ATC_RAT_RLL_D: [0, 0.02],
  ATC_RAT_PIT_P: [0.001, 0.5],
  ATC_RAT_PIT_I: [0, 0.5],
  ATC_RAT_PIT_D: [0, 0.02],
  ATC_RAT_YAW_P: [0.001, 0.5],
  ATC_RAT_YAW_I: [0, 0.5],
  ATC_RAT_YAW_D: [0, 0.02],
  FLTMODE1: [0, 17],
  FLTMODE2: [0, 17],
  FLTMODE3: [0, 17],
  FLTMODE4: [0, 17],
  FLTMODE5: [0, 17],
  FLTMODE6: [0, 17],
  BATT_MONITOR: [0, 24],
  BATT_CAPACITY: [50, 100000],
  BATT_LOW_VOLT: [0, 120],
  BATT_CRT_VOLT: [0, 120],
  MOT_SPIN_ARM: [0, 1],
  MOT_SPIN_MIN: [0, 1],
  MOT_SPIN_MAX: [0, 1],
  GPS_TYPE: [0, 9],
  GPS_NAVFILTER: [0, 8],
  COMPASS_USE: [0, 1],
  COMPASS_AUTODEC: [0, 1],
  FS_THR_ENABLE: [0, 3],
  FS_THR_VALUE: [925, 1100],
  FS_GCS_ENABLE: [0, 2],
  LOG_BITMASK: [0, 524287],
  LOG_BACKEND_TYPE: [0, 3],
})

const HEADER_SIZE = 6
const FLAG_DEFAULT = 0x10
const PACK_TYPE_SIZE = { 1: 1, 2: 2, 3: 4, 4: 4 }
const PACK_TO_MAV_TYPE = { 1: MAV_PARAM_TYPE.INT8, 2: MAV_PARAM_TYPE.INT16, 3: MAV_PARAM_TYPE.INT32, 4: MAV_PARAM_TYPE.REAL32 }
const MAV_PARAM_TYPE_REAL64 = 10

// MAVLink UINT8 to INT64.
const INTEGER_TYPES = new Set([1, 2, 3, 4, 5, 6, 7, 8])

function readPackValue(view, packType, at) {
  switch (packType) {
    case 1: return view.getInt8(at)
    case 2: return view.getInt16(at, true)
    case 3: return view.getInt32(at, true)
    default: return view.getFloat32(at, true)
  }
}
