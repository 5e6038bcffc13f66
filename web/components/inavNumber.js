// Typed text of an INAV number box to the value the store may hold: read, clamped to the box's range
// and then to what its wire field can carry, so that no value is cut to its low bits on the way out.
//
//   parseInavNumber('300', INAV_NUMBER_FIELDS.opflowScale)   // 127.99609375: 32767 / 256, i16 × 256
//   parseInavNumber('abc', { min: 0, max: 10 })              // null: leave the stored value alone
//   parseInavNumber('', { min: 0, max: 10, empty: 0 })       // 0

export function parseInavNumber(text, { min = -Infinity, max = Infinity, decimal = false, wire = null, scale = 1, empty = null } = {}) {
  const trimmed = String(text ?? '').trim()
  if (trimmed === '' || trimmed === '-') return empty
  const read = Number(trimmed)
  if (!Number.isFinite(read)) return null
  const value = Math.min(max, Math.max(min, decimal ? read : Math.trunc(read)))
  return fitWire(value, { wire, scale, decimal })
}

// The number boxes of the setup pages, each with the options above; `toStored` where the store keeps
// another form than the one typed.
export const INAV_NUMBER_FIELDS = Object.freeze({
  // CALIBRATION_DATA.opflow.Scale, sent as round(scale × 256) in a signed 16-bit field.
  opflowScale: { min: 0, max: 10000, decimal: true, wire: 'i16', scale: 256 },
  // MISC.vbatscale.
  vbatscale: { min: 10, max: 65535, wire: 'u16' },
  // CURRENT_METER_CONFIG.scale.
  currentScale: { min: -10000, max: 10000, wire: 'i16' },
  // CURRENT_METER_CONFIG.offset: typed in amperes, kept and sent in tenths.
  currentOffset: { min: -3276.8, max: 3276.7, decimal: true, wire: 'i16', scale: 10, toStored: (amperes) => Math.round(amperes * 10) },
  // MISC.vbat{detect,min,max,warning}cellvoltage: volts, sent as hundredths.
  cellVoltage: { min: 1, max: 5, decimal: true, wire: 'u16', scale: 100 },
  // MISC.battery_capacity.
  batteryCapacity: { min: 0, max: 0xffffffff, wire: 'u32' },
  // MISC.battery_capacity_warning / _critical: typed in per cent of the capacity, kept in its unit.
  capacityPercent: { min: 0, max: 100, toStored: (percent, { capacity }) => Math.floor((percent * Number(capacity)) / 100) || 0 },
})

export const WIRE_RANGES = Object.freeze({
  u8: [0, 0xff],
  i8: [-0x80, 0x7f],
  u16: [0, 0xffff],
  i16: [-0x8000, 0x7fff],
  u32: [0, 0xffffffff],
  i32: [-0x80000000, 0x7fffffff],
})

// The nearest value whose round(value × scale) the field holds; whole boxes stay whole.
function fitWire(value, { wire, scale, decimal }) {
  const range = WIRE_RANGES[wire]
  if (!range) return value
  const [low, high] = range
  const sent = Math.round(value * scale)
  if (sent > high) return decimal ? high / scale : Math.floor(high / scale)
  if (sent < low) return decimal ? low / scale : Math.ceil(low / scale)
  return value
}
