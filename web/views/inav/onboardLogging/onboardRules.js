// What the onboard logging page shows: the blackbox fields and rates, the devices on offer, which
// cards the controller's support allows, and the sizes of the dataflash and the SD card.
import { FEATURE_BIT, SDCARD_STATE } from '../../../stores/inavFc.js'
import { stampOf } from '../logging/logRules.js'

// In bit order of the blackbox record's field flags.
export const BLACKBOX_FIELDS = Object.freeze([
  'NAV_ACC', 'NAV_POS', 'NAV_PID', 'MAG', 'ACC', 'ATTITUDE', 'RC_DATA', 'RC_COMMAND', 'MOTORS', 'GYRO_RAW',
  'GYRO_PEAKS_ROLL', 'GYRO_PEAKS_PITCH', 'GYRO_PEAKS_YAW', 'SERVOS',
].map((name, bit) => Object.freeze({ bit, name: `BLACKBOX_FEATURE_${name}` })))

export const BLACKBOX_RATES = Object.freeze([[1, 32], [1, 16], [1, 8], [1, 5], [1, 4], [1, 3], [1, 2], [2, 3], [3, 4], [4, 5], [7, 8], [1, 1]])

export const DEVICE = Object.freeze({ SERIAL: 0, DATAFLASH: 1, SDCARD: 2 })

const gcd = (a, b) => (b === 0 ? a : gcd(b, a % b))

// The rate as "num/denom" in lowest terms; "1/1" when either is 0.
export function rateText(num, denom) {
  if (!num || !denom) return '1/1'
  const d = gcd(num, denom)
  return `${num / d}/${denom / d}`
}

export function parseRate(text) {
  const [num, denom] = String(text).split('/').map(Number)
  return { num, denom }
}

export const ratePercent = (num, denom) => Math.round((100 * num) / denom)

// The rates on offer as { value: "1/8", num, denom }: the table, and the controller's own rate in
// its place by size when the table lacks it.
export function rateChoices(current) {
  const choices = BLACKBOX_RATES.map(([num, denom]) => ({ value: `${num}/${denom}`, num, denom }))
  if (choices.some((c) => c.value === current)) return choices
  const { num, denom } = parseRate(current)
  const at = choices.findIndex((c) => c.num / c.denom > num / denom)
  choices.splice(at < 0 ? choices.length : at, 0, { value: current, num, denom })
  return choices
}

export function deviceChoices(dataflash, sdcard) {
  return [
    DEVICE.SERIAL,
    ...(dataflash.ready ? [DEVICE.DATAFLASH] : []),
    ...(sdcard.supported ? [DEVICE.SDCARD] : []),
  ]
}

export const blackboxEnabled = (features) => Boolean((features >>> FEATURE_BIT.BLACKBOX) & 1)

// 'full', 'featureOnly' (the box to switch the feature on) or 'unsupported'.
export function pageLayout(blackbox, dataflash, features) {
  if (blackbox.supported && !blackboxEnabled(features)) return 'featureOnly'
  if (!blackbox.supported && !dataflash.supported) return 'unsupported'
  return 'full'
}

// "512B", "20kB", "1.5MB", "1.2GB".
export function sizeText(bytes) {
  if (bytes < 1024) return `${bytes}B`
  return sizeFromKb(bytes / 1024)
}

export function sizeFromKb(kb) {
  if (kb < 1024) return `${Math.round(kb)}kB`
  const mb = kb / 1024
  if (mb < 900) return `${mb.toFixed(1)}MB`
  return `${(mb / 1024).toFixed(1)}GB`
}

const SD_STATE_KEYS = {
  [SDCARD_STATE.NOT_PRESENT]: 'notPresent',
  [SDCARD_STATE.FATAL]: 'fatal',
  [SDCARD_STATE.READY]: 'ready',
  [SDCARD_STATE.CARD_INIT]: 'cardInit',
  [SDCARD_STATE.FS_INIT]: 'fsInit',
}
export const sdStateKey = (state) => SD_STATE_KEYS[state] ?? 'unknown'

export const usedPercent = (used, total) => (total > 0 ? Math.min(100, (100 * used) / total) : 0)

export const blackboxLogName = (date) => `blackbox_log_${stampOf(date)}.TXT`
