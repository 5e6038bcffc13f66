// What the outputs page shows and how its edits are stored: ESC protocols and servo rates, the
// throttle notices, the servo table, the bars, the motor-order drawing and the vibration figure.
import { parseInavNumber } from '../../../components/inavNumber.js'
import { MAX_SERVO_RATE } from '../../../stores/inavFc.js'
import { PLATFORM, mixerPreset, servoOutputPosition } from '../../../services/inav/inavTables.js'

export const ESC_PROTOCOLS = Object.freeze([
  'STANDARD', 'ONESHOT125', 'MULTISHOT', 'BRUSHED', 'DSHOT150', 'DSHOT300', 'DSHOT600',
].map((name, value) => Object.freeze({ value, name, digital: value >= 4 })))

export const isDigitalProtocol = (value) => ESC_PROTOCOLS[value]?.digital === true

const SERVO_RATES = [50, 60, 100, 160, 330]

// The servo refresh rates offered: the usual ones, and the controller's own when it is another.
export function servoRateChoices(current) {
  const rates = [...SERVO_RATES]
  const value = Number(current)
  if (Number.isFinite(value) && !rates.includes(value)) rates.push(value)
  return rates.map((rate) => ({ value: rate, label: `${rate}Hz` }))
}

// The catalogue keys (under inav.outputs) of the notices under the throttle settings.
export function throttleNotices({ platform, motorStop, idle, protocol }) {
  const notices = []
  const stopsByDesign = platform === PLATFORM.AIRPLANE || platform === PLATFORM.ROVER || platform === PLATFORM.BOAT
  if (stopsByDesign ? !motorStop : Boolean(motorStop)) notices.push('motorStopWarning')
  const percent = Number(idle)
  if (isDigitalProtocol(protocol) ? percent > 7 : percent > 10) {
    notices.push(isDigitalProtocol(protocol) ? 'idleDigitalWarning' : 'idleAnalogWarning')
  }
  return notices
}

// Number boxes of the page: the box's range, then what the field's wire can carry.
export const OUTPUT_NUMBER_FIELDS = Object.freeze({
  middle: { min: 500, max: 2500, wire: 'u16' },
  min: { min: 500, max: 2500, wire: 'u16' },
  max: { min: 500, max: 2500, wire: 'u16' },
  // Typed with or without its sign; the Reverse box gives the sign.
  rate: { min: -MAX_SERVO_RATE, max: MAX_SERVO_RATE, wire: 'i8' },
  deadband_low: { min: 1425, max: 1500, wire: 'u16' },
  deadband_high: { min: 1500, max: 1575, wire: 'u16' },
  neutral: { min: 1475, max: 1525, wire: 'u16' },
  throttle_idle: { min: 0, max: 30, decimal: true },
  throttle_scale: { min: 0, max: 1, decimal: true },
  motor_poles: { min: 4, max: 255, wire: 'u8' },
})

// Typed text to the value to store, or null to keep what is stored; whole-number fields are rounded.
export function typedValue(field, text) {
  const options = OUTPUT_NUMBER_FIELDS[field]
  const read = parseInavNumber(text, { ...options, decimal: true })
  if (read === null) return null
  if (options.decimal) return Math.round(read * 100) / 100
  return Math.min(options.max, Math.max(options.min, Math.round(read)))
}

// The servos the table lists: those a servo rule targets, by index from 0.
export function listedServos(servoRules, servoConfig) {
  const targets = new Set((servoRules ?? []).map((rule) => rule.target))
  return (servoConfig ?? []).map((config, index) => ({ index, config })).filter(({ index }) => targets.has(index))
}

// The servo list with one servo's field set from the typed text; the same list when the text is no number.
export function editServo(list, index, field, text) {
  const value = typedValue(field, text)
  if (value === null || !list[index]) return list
  const servo = list[index]
  const next = field === 'rate' ? { ...servo, rate: Math.sign(servo.rate) < 0 ? -Math.abs(value) : Math.abs(value) } : { ...servo, [field]: value }
  return list.map((s, i) => (i === index ? next : s))
}

export function reverseServo(list, index, reversed) {
  if (!list[index]) return list
  const rate = Math.abs(list[index].rate)
  return list.map((s, i) => (i === index ? { ...s, rate: reversed ? -rate : rate } : s))
}

// "S3": the output that drives the servo, or "-" without one.
export function servoOutputLabel(outputMapping, servoIndex) {
  const position = servoOutputPosition(outputMapping ?? [], servoIndex)
  return position === undefined ? '-' : `S${position}`
}

export const BAR_HEIGHT_PX = 160
export const SERVO_BAR_COUNT = 16

export const motorBarShare = (output, misc) => share(output, misc.mincommand, misc.maxthrottle)

// Sixteen servo bars, 15 down to 0, greyed where no rule drives the servo.
export function servoBars(servoData, servoRules) {
  const targets = new Set((servoRules ?? []).map((rule) => rule.target))
  return Array.from({ length: SERVO_BAR_COUNT }, (_, k) => {
    const index = SERVO_BAR_COUNT - 1 - k
    const output = Number(servoData?.[index] ?? 0)
    return { index, output, share: share(output, 1000, 2000), used: targets.has(index) }
  })
}

function share(value, low, high) {
  if (!(high > low)) return 0
  return Math.min(1, Math.max(0, (Number(value) - low) / (high - low)))
}

// The motor-order drawing of the mixer preset, mirrored for multirotors whose motors turn reversed.
export function motorOrderImage({ presetId, platform, inverted }) {
  const preset = mixerPreset(presetId)
  if (!preset) return '/inav/motor_order/custom.svg'
  const turnsMotors = platform === PLATFORM.MULTIROTOR || platform === PLATFORM.TRICOPTER
  return `/inav/motor_order/${preset.image}${turnsMotors && inverted ? '_reverse' : ''}.svg`
}

const LABEL_TOP_PX = 30
const LABEL_EDGE_PX = 28

// Where the numbers of the first four motors sit on the Quad X drawing of the given size: the point
// each label is centred on, from the drawing's top left.
export function quadXLabels(motorRules, { width, height }) {
  return (motorRules ?? []).slice(0, 4).map((rule, i) => ({
    number: i + 1,
    x: rule.roll < -0.5 ? width - LABEL_EDGE_PX : LABEL_EDGE_PX,
    y: rule.pitch > 0.5 ? height - LABEL_EDGE_PX : LABEL_TOP_PX,
  }))
}

const VIBRATION_SAMPLES = 40

// The "Acc" figure: the first sample sets the zero, the last 40 samples per axis give the RMS.
export function createVibration() {
  let offset = null
  const axes = [[], [], []]
  return {
    add(acc) {
      if (!Array.isArray(acc) || acc.length < 3) return
      if (offset === null) offset = acc.map((v) => -Number(v))
      for (let i = 0; i < 3; i++) {
        axes[i].push(Number(acc[i]) + offset[i])
        if (axes[i].length > VIBRATION_SAMPLES) axes[i].shift()
      }
    },
    rms() {
      const all = axes.flat()
      if (all.length === 0) return '0.0000'
      return Math.sqrt(all.reduce((sum, v) => sum + v * v, 0) / all.length).toFixed(4)
    },
    reset() {
      offset = null
      for (const axis of axes) axis.length = 0
    },
  }
}
