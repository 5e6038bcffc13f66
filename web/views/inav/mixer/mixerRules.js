// What the mixer page works out from the store and the mixer table: the platform and preset choices,
// the rules a preset loads, the motor-reorder wizard, the drawing's overlays, the output mapping, and
// the rule edits. Every edit gives new records, never changes the old ones in place.
import { parseInavNumber } from '../../../components/inavNumber.js'
import {
  OUTPUT_USAGE, PLATFORM, SERVO_INPUT, hasSpecialLabel, mixerPreset, offeredMixerPresets, outputLabels, presetMotorRules,
  presetServoRules, timerColor, usableOutputCount,
} from '../../../services/inav/inavTables.js'

export const MAX_MOTOR_RULES = 8
export const SERVO_TARGETS = 16
export const LOGIC_CONDITION_CHOICES = 32
export const QUAD_X_PRESET_ID = 3
export const INPUT = Object.freeze({ FLAPERON: 14, MAX: 29 })

// Servo-mixer inputs by index: a catalogue key under `inav.mixer.input` and, for numbered ones, the number.
export const SERVO_INPUTS = Object.freeze([
  'stabilizedRoll', 'stabilizedPitch', 'stabilizedYaw', 'stabilizedThrottle', 'rcRoll', 'rcPitch', 'rcYaw', 'rcThrottle',
  ...[5, 6, 7, 8].map((n) => ['rcChannel', n]), 'gimbalPitch', 'gimbalRoll', 'flaperonMode',
  ...range(9, 16).map((n) => ['rcChannel', n]),
  'stabilizedRollPlus', 'stabilizedRollMinus', 'stabilizedPitchPlus', 'stabilizedPitchMinus', 'stabilizedYawPlus', 'stabilizedYawMinus',
  'max', ...range(0, 7).map((n) => ['gvar', n]), 'mixerTransition', 'headTrackerPan', 'headTrackerTilt', 'headTrackerRoll',
  ...range(17, 34).map((n) => ['rcChannel', n]),
].map((entry, index) => Object.freeze(Array.isArray(entry) ? { index, key: entry[0], n: entry[1] } : { index, key: entry })))

// The inputs a rule may choose: "Flaperon Mode" only with flaps, or when the rule already uses it.
export function offeredInputs(hasFlaps, current = null) {
  return SERVO_INPUTS.filter((input) => input.index !== INPUT.FLAPERON || Boolean(hasFlaps) || current === INPUT.FLAPERON)
}

// Platform and preset.

export const presetsOf = (platform) => offeredMixerPresets(Number(platform))

// A new platform takes its first enabled preset, which becomes the applied one.
export function withPlatform(mixer, platform) {
  const presetId = presetsOf(platform)[0]?.id ?? -1
  return { mixer: { ...mixer, platformType: Number(platform), appliedMixerPreset: presetId }, presetId }
}

export const withPreset = (mixer, presetId) => ({ ...mixer, appliedMixerPreset: presetId })

// The records "Load preset rules" puts into the store for a preset.
export function presetRecords(mixer, preset) {
  const motors = presetMotorRules(preset)
  const servos = presetServoRules(preset)
  return {
    MIXER_CONFIG: {
      ...mixer,
      platformType: preset.platform,
      appliedMixerPreset: preset.id,
      hasFlaps: preset.hasFlaps ? 1 : 0,
      motorStopOnLow: preset.motorStopOnLow ? 1 : 0,
      numberOfMotors: motors.length,
      numberOfServos: servos.length,
    },
    MOTOR_RULES: motors,
    SERVO_RULES: servos,
  }
}

export const showsNotLoaded = (platform, chosenId, loadedId) => Number(platform) === PLATFORM.AIRPLANE && chosenId !== loadedId
export const canRefreshRules = (loadedId) => mixerPreset(loadedId)?.platform === PLATFORM.AIRPLANE

// The motor-order drawing of a preset; props-out craft have their own.
export function motorOrderImage(preset, { multirotor, inverted }) {
  if (!preset) return '/inav/motor_order/custom.svg'
  return `/inav/motor_order/${preset.image}${multirotor && inverted ? '_reverse' : ''}.svg`
}

// Motor-reorder wizard (Quad X). Row r stands for the preset's motor rule r and is labelled with the
// corner that rule drives (key under `inav.mixer.motorWizard`: 0 front-right, 1 rear-right, 2 front-left,
// 3 rear-left), so that each label names the motor the row's rule belongs to.
export const WIZARD_ROWS = 4
export const WIZARD_START = Object.freeze([1, 2, 3, 4])

export function wizardCorners(preset) {
  return presetMotorRules(preset).slice(0, WIZARD_ROWS).map((r) => (r.roll < 0 ? 0 : 2) + (r.pitch > 0 ? 1 : 0))
}

export const wizardValid = (choices) => choices.length === WIZARD_ROWS && new Set(choices).size === WIZARD_ROWS
  && choices.every((c) => c >= 1 && c <= WIZARD_ROWS)

// Rule k (from 1) is the preset's rule of the row that chose k.
export function wizardRules(preset, choices) {
  const rules = presetMotorRules(preset)
  return Array.from({ length: WIZARD_ROWS }, (_, i) => ({ ...rules[choices.indexOf(i + 1)] }))
}

// Drawing overlays.

// The Quad X numbers, one per motor rule, placed by the corner the rule drives; null while the image has no size.
export function quadXNumbers(rules, { width, height }) {
  if (!width || !height) return null
  return rules.map((r, i) => ({
    text: String(i + 1), top: r.pitch > 0.5 ? height - 44 : 28, left: r.roll < -0.5 ? width - 42 : 28,
  }))
}

const { STABILIZED_ROLL, STABILIZED_PITCH, STABILIZED_YAW, STABILIZED_THROTTLE } = SERVO_INPUT
const AXES = [
  [STABILIZED_PITCH, [STABILIZED_PITCH, SERVO_INPUT.RC_PITCH]],
  [STABILIZED_ROLL, [STABILIZED_ROLL, SERVO_INPUT.RC_ROLL]],
  [STABILIZED_YAW, [STABILIZED_YAW, SERVO_INPUT.RC_YAW]],
]

// Airplane markers: each servo output at the next free marker of the axis its rules move (pitch, then
// roll, then yaw), the motor outputs together at the throttle marker. `targetColors` gives the servo
// rows the colour of their marker.
export function airplaneMarkers(preset, labels, servoRules) {
  const markers = preset?.outputs ?? []
  const taken = new Set()
  const placed = []
  const targetColors = {}
  const motors = []
  labels.forEach((label, i) => {
    const output = i + 1
    const role = outputRole(label)
    if (role.kind === 'motor') motors.push(output)
    if (role.kind !== 'servo') return
    const inputs = servoRules.filter((r) => r.target === role.n).map((r) => r.input)
    for (const [axis, axisInputs] of AXES) {
      if (!axisInputs.some((input) => inputs.includes(input))) continue
      const marker = markers.find((m) => m.input === axis && !taken.has(m))
      if (!marker) continue
      taken.add(marker)
      placed.push({ text: `S${output}`, top: marker.top, left: marker.left, color: marker.color })
      targetColors[role.n] = marker.color
      return
    }
  })
  const throttle = markers.find((m) => m.input === STABILIZED_THROTTLE)
  if (throttle && motors.length) placed.push({ text: `S${motors.join('/')}`, top: throttle.top, left: throttle.left, color: throttle.color })
  return { markers: placed, targetColors }
}

// Output mapping.

// An output function label ("Motor 2", "Servo 3", "Led", "-") as its kind and number.
export function outputRole(label) {
  const match = /^(Motor|Servo) (\d+)$/.exec(label)
  if (match) return { kind: match[1].toLowerCase(), n: Number(match[2]) }
  return { kind: label === 'Led' ? 'led' : 'none', n: null }
}

// Every target from the lowest to the highest servo-rule target.
export function servoTargetSpan(servoRules) {
  if (!servoRules.length) return []
  const targets = servoRules.map((r) => Number(r.target))
  return range(Math.min(...targets), Math.max(...targets))
}

export function mixerOutputLabels({ outputs, overrides, motorData, motorRules, servoRules }) {
  const motorCount = Math.max(motorData.filter((v) => Number(v) > 0).length, motorRules.length)
  return outputLabels(outputs, overrides, motorCount, servoTargetSpan(servoRules))
}

// One column per usable output: its name, timer colour and function label.
export function outputMappingColumns(records) {
  const { outputs } = records
  const first = Math.max(0, outputs.findIndex((o) => (o.usageFlags & (OUTPUT_USAGE.MOTOR | OUTPUT_USAGE.SERVO | OUTPUT_USAGE.LED)) !== 0))
  const labels = mixerOutputLabels(records)
  return labels.slice(0, usableOutputCount(outputs)).map((label, u) => {
    const output = outputs[first + u]
    return {
      name: `S${u + 1}${hasSpecialLabel(output) ? '/LED' : ''} (T${output.timerId + 1})`,
      color: timerColor(outputs, output.timerId),
      label,
    }
  })
}

// Rules.

export const throttleOutsideSafe = (rule) => Number(rule.throttle) > 1 || Number(rule.throttle) < 0

export function withMotorRuleAdded(rules) {
  if (rules.length >= MAX_MOTOR_RULES) return rules
  return [...rules, { throttle: 1, roll: 0, pitch: 0, yaw: 0 }]
}

// The lowest free target, or the same list when all 16 are used.
export function withServoRuleAdded(rules) {
  const used = new Set(rules.map((r) => Number(r.target)))
  const target = range(0, SERVO_TARGETS - 1).find((t) => !used.has(t))
  if (target === undefined) return rules
  return [...rules, { target, input: 0, rate: 100, speed: 0, condition: -1 }]
}

export const withoutRule = (rules, index) => rules.filter((_, i) => i !== index)

export function withRuleField(rules, index, field, value) {
  return rules.map((rule, i) => (i === index ? { ...rule, [field]: value } : rule))
}

// The typed value a rule field stores, or null to keep what it has.
const FIELD_NUMBERS = {
  throttle: { min: -2, max: 2, decimal: true },
  roll: { min: -2, max: 2, decimal: true },
  pitch: { min: -2, max: 2, decimal: true },
  yaw: { min: -2, max: 2, decimal: true },
  rate: { min: -1000, max: 1000 },
  speed: { min: 0, max: 255 },
}
export function typedRuleValue(field, text) {
  const value = parseInavNumber(text, FIELD_NUMBERS[field])
  if (value === null) return null
  return FIELD_NUMBERS[field].decimal ? Math.round(value * 1000) / 1000 : value
}

// What an input-29 ("MAX") rule puts out, in µs, for its weight.
export const maxFixedValue = (rate) => Math.round((1000 * (Number(rate) + 100)) / 200 + 1000)

// "Active" choices: -1 always, then each logic condition; a defined one that is switched off says so.
export function conditionChoices(logicConditions) {
  return [{ value: -1, disabled: false }, ...range(0, LOGIC_CONDITION_CHOICES - 1).map((id) => ({
    value: id, disabled: logicConditions?.[id] !== undefined && Number(logicConditions[id].enabled) === 0,
  }))]
}

// The save writes only motor rules whose throttle is not 0, numbered in turn: a zero rule before a
// live one would hand every later motor's output to another motor. The first such rule (index), or -1.
export function droppedMotorRule(rules) {
  const zero = rules.findIndex((r) => Number(r.throttle) === 0)
  if (zero < 0) return -1
  return rules.slice(zero + 1).some((r) => Number(r.throttle) !== 0) ? zero : -1
}

function range(from, to) {
  return Array.from({ length: to - from + 1 }, (_, i) => from + i)
}
