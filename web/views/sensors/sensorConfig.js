// The rules of the Sensors page's configuration panels: every edit is staged in the parameters store
// (never written here) and the matching configuration is read back from the parameter list, so the
// panel shows the staged value.
//
//   stageField({ parameters, name, input, reload })          // false: ignored (empty, not a number, out of range)
//   declinationFields(compassConfig)                         // { degrees: '-0', minutes: '30' }
//   declinationRadians('-5', '30')                           // -5.5° in radians
//   px4Percent(0.15) === 15; px4Fraction('150') === 1
//   calibrateSensor({ kind: 'voltage', input, reported, parameters, calibration })
//   presetWrites(preset, calibration.batteryConfig)

import { MINUS, inRange, parseField, stageField as stageParamField } from '../../components/paramStaging.js'

// Field ranges; a value outside its field's range is not staged.
export const FIELDS = Object.freeze({
  BATT_CAPACITY: { min: 0, max: 999999, step: 100 },
  BATT_LOW_VOLT: { min: 0, max: 100, step: 0.1 },
  BATT_CRT_VOLT: { min: 0, max: 100, step: 0.1 },
  BATT_LOW_MAH: { min: 0, max: 999999, step: 50 },
  BATT_CRT_MAH: { min: 0, max: 999999, step: 50 },
  BATT_VOLT_MULT: { min: 0, max: 1000, step: 0.001 },
  VOLT_DIVIDER: { min: 0, max: 1000, step: 0.001 },
  BATT_AMP_PERVLT: { min: 0, max: 1000, step: 0.001 },
  BATT_AMP_PERVOLT: { min: 0, max: 1000, step: 0.001 },
  AMP_PER_VOLT: { min: 0, max: 1000, step: 0.001 },
  BAT1_N_CELLS: { min: 0, max: 22, step: 1 },
  BAT1_V_CHARGED: { min: 0, max: 5, step: 0.01 },
  BAT1_V_EMPTY: { min: 0, max: 5, step: 0.01 },
  BAT1_CAPACITY: { min: -1, max: 999999, step: 100 },
  MOT_PWM_MIN: { min: 800, max: 2200, step: 1 },
  MOT_PWM_MAX: { min: 800, max: 2200, step: 1 },
  MOT_SPIN_ARM: { min: 0, max: 1, step: 0.01 },
  MOT_SPIN_MIN: { min: 0, max: 1, step: 0.01 },
  MOT_SPIN_MAX: { min: 0, max: 1, step: 0.01 },
})

// PX4 keeps these thresholds as fractions; the panel shows and takes percentages.
export const PX4_PERCENT_PARAMS = Object.freeze(['BAT_LOW_THR', 'BAT_CRIT_THR', 'BAT_EMERGEN_THR', 'COM_ARM_BAT_MIN'])

export const DECLINATION_DEGREES = Object.freeze({ min: -90, max: 90 })
export const DECLINATION_MINUTES = Object.freeze({ min: 0, max: 59 })

// Stages one edit and reloads what the panel shows; false when the input was ignored.
export function stageField({ parameters, name, input, range = FIELDS[name], reload = () => {} }) {
  const has = (wanted) => parameters.params.some((p) => p.name === wanted)
  if (!stageParamField({ has, applyInlineEdit: parameters.applyInlineEdit }, name, input, range)) return false
  reload()
  return true
}

// Several writes at once (a sensor preset, the compass priority), then one reload.
export function stageWrites({ parameters, writes, reload = () => {} }) {
  const known = new Set(parameters.params.map((p) => p.name))
  const staged = writes.filter(({ name, value }) => known.has(name) && Number.isFinite(value))
  for (const { name, value } of staged) parameters.applyInlineEdit(name, String(value))
  if (staged.length) reload()
  return staged.length
}

// The value the vehicle runs with: the one before the first staged edit, else the list's own.
export function runningValue(parameters, name) {
  if (Object.hasOwn(parameters.modifiedParams ?? {}, name)) return parameters.modifiedParams[name]
  return parameters.params.find((p) => p.name === name)?.value
}

// What each reload kind reads back from the parameter list.
export function reloadConfig(kind, { calibration, parameters, adapter = null }) {
  if (kind === 'compass') {
    calibration.loadCompassConfig(parameters, adapter)
    calibration.loadCompassPriority(parameters)
  } else if (kind === 'battery') calibration.loadBatteryConfig(parameters)
  else if (kind === 'esc') calibration.loadEscConfig(parameters)
  else if (kind === 'airspeed') calibration.loadAirspeedConfig(parameters)
}

export const CONFIG_KINDS = Object.freeze(['compass', 'battery', 'esc', 'airspeed'])

export function reloadAllConfigs(deps) {
  if (!deps.parameters.params.length) return
  for (const kind of CONFIG_KINDS) reloadConfig(kind, deps)
}

// Declination as two fields with one sign, carried by the degrees: −5.5° shows "-5" and "30", and
// a value between −1° and 0° shows "-0" so that its sign is not lost. Takes the compass
// configuration's decDeg, decMin and decNegative.
export function declinationFields({ decDeg, decMin, decNegative = false }) {
  const deg = Number(decDeg) || 0
  const min = Number(decMin) || 0
  const negative = Boolean(decNegative) || deg < 0 || min < 0
  let degrees = Math.abs(Math.trunc(deg))
  let minutes = Math.round(Math.abs(min))
  // The minutes are rounded from the degrees' fraction: 59.9′ makes a whole degree here.
  if (minutes >= 60) {
    degrees += Math.floor(minutes / 60)
    minutes %= 60
  }
  const zero = degrees === 0 && minutes === 0
  return { degrees: `${negative && !zero ? '-' : ''}${degrees}`, minutes: String(minutes) }
}

// COMPASS_DEC in radians from the two fields, or null when either is empty, not a number or outside
// its range. A typed "-0" makes the minutes negative.
export function declinationRadians(degreesInput, minutesInput) {
  const degrees = parseField(degreesInput)
  const minutes = parseField(minutesInput)
  if (degrees === null || minutes === null) return null
  if (!Number.isInteger(degrees) || !inRange(degrees, DECLINATION_DEGREES) || !inRange(minutes, DECLINATION_MINUTES)) return null
  const negative = degrees < 0 || Object.is(degrees, -0) || MINUS.test(String(degreesInput).trim())
  const total = Math.abs(degrees) + minutes / 60
  return ((negative ? -total : total) * Math.PI) / 180
}

// A PX4 fraction shown as a whole percentage (0 for a missing value).
export function px4Percent(value) {
  return typeof value === 'number' && Number.isFinite(value) ? Math.round(value * 100) : 0
}

// A typed percentage as the fraction staged, kept within 0 to 1 and to three decimals; null when the
// field holds no number.
export function px4Fraction(input) {
  const percent = parseField(input)
  if (percent === null) return null
  return Math.round(Math.min(1, Math.max(0, percent / 100)) * 1000) / 1000
}

const round4 = (value) => Math.round(value * 10000) / 10000

const SENSOR_CALIBRATION = {
  voltage: { calc: 'calcVoltDivider', nameKey: 'voltMultName', noReading: 'noVoltage', done: 'voltCalibrated' },
  current: { calc: 'calcAmpPerVolt', nameKey: 'ampPerVoltName', noReading: 'noCurrent', done: 'currCalibrated' },
}

// The Calibrate button of the battery's voltage or current section. The new multiplier is worked out
// from the value the vehicle runs with (what it measured the reported reading with), so pressing
// Calibrate again before the write gives the same value instead of compounding it.
// Gives null (nothing to do), { error } (a catalogue key under sensors.battery) or { name, value, done }.
export function calibrateSensor({ kind, input, reported, parameters, calibration }) {
  const rule = SENSOR_CALIBRATION[kind]
  const measured = parseField(input)
  if (!rule || measured === null || measured <= 0) return null
  if (!(reported > 0)) return { error: rule.noReading }
  const name = calibration.batteryConfig[rule.nameKey]
  const running = runningValue(parameters, name)
  if (typeof running !== 'number') return null
  const value = round4(calibration[rule.calc](measured, reported, running))
  if (!Number.isFinite(value)) return null
  return { name, value, done: rule.done }
}

// A sensor preset's two writes; the first entry ("Other") writes nothing.
export function presetWrites(preset, batteryConfig) {
  if (!preset || !(preset.voltMult > 0 || preset.ampPerVolt > 0)) return []
  return [
    { name: batteryConfig.voltMultName, value: preset.voltMult },
    { name: batteryConfig.ampPerVoltName, value: preset.ampPerVolt },
  ]
}
