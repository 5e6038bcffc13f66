// Reads firmware identity and pre-arm failures out of STATUSTEXT lines.
//
//   const parser = new StatusTextParser()
//   parser.handleStatusText(message.text, message.severity, device.telemetry)
import { mavlinkText } from './mavlink/codec.js'
import { applyTelemetry, updateTelemetry } from './telemetryHandler.js'

// Pre-arm lines kept, newest last: refusals that carry changing numbers would otherwise grow the list without end.
export const PREARM_ERROR_LIMIT = 32

export class StatusTextParser {
  constructor() {
    this.reset()
  }

  // Forgets the identity lines already taken (a new connection announces them again).
  reset() {
    this.versionParsed = false
    this.boardParsed = false
  }

  // The whole handling of one STATUSTEXT for its device; text may be the field's bytes.
  handleStatusText(text, severity, telemetry) {
    const line = (typeof text === 'string' ? text : mavlinkText(text)).replace(/\0/g, '')
    if (!line) return
    const failsafe = failsafeText(line)
    if (failsafe !== null) applyTelemetry(telemetry, { failsafe })
    if (!this.parse(line, telemetry, severity)) updateTelemetry(telemetry, 'addStatusMessage', severity, line)
  }

  // True when the line was taken as firmware identity; other lines feed the pre-arm list.
  parse(text, telemetry, severity) {
    if (this.parseIdentity(text, telemetry)) return true
    this.parsePrearm(text, telemetry, severity)
    return false
  }

  parseIdentity(text, telemetry) {
    const lower = text.toLowerCase()
    if (!this.versionParsed && VERSION_WORDS.some((w) => lower.includes(w))) {
      this.versionParsed = true
      const parts = text.split(' ')
      if (parts.length >= 2) {
        updateTelemetry(telemetry, 'updateFirmwareInfo', {
          softwareName: parts[0],
          version: parts[1],
          gitHash: (parts[2] ?? '').replace(/[()]/g, ''),
        })
      }
      return true
    }
    if (lower.includes('nuttx') || lower.includes('chibios')) return true
    if (!this.boardParsed && (lower.includes('px4v2') || BOARD_ID_GROUPS.test(text)) && !text.includes('IOMCU')) {
      this.boardParsed = true
      const firstWord = text.trim().split(/\s+/)[0]
      if (DEVICE_NAME.test(firstWord)) updateTelemetry(telemetry, 'updateFirmwareInfo', { deviceName: firstWord })
      return true
    }
    if (lower.includes('frame')) {
      const frameType = FRAME_LINE.exec(text)?.[1].trim()
      if (frameType) updateTelemetry(telemetry, 'updateFirmwareInfo', { frameType })
      return true
    }
    return false
  }

  parsePrearm(text, telemetry, severity) {
    const lower = text.toLowerCase()
    const prearm = lower.startsWith('prearm:') || lower.startsWith('arm:')
    const preflight = lower.startsWith('preflight') && (severity == null || severity >= 2)
    let errors = telemetry.prearmErrors
    if (prearm || preflight) {
      const entry = prearm ? text.replace(PREARM_PREFIX, '') : text
      if (!errors.includes(entry)) errors = [...errors, entry].slice(-PREARM_ERROR_LIMIT)
    }
    // A line saying the vehicle armed means its earlier refusals no longer hold.
    if (lower.includes('armed') && !['disarmed', 'prearm', 'preflight'].some((w) => lower.includes(w)) && errors.length) errors = []
    if (errors !== telemetry.prearmErrors) updateTelemetry(telemetry, 'setPrearmErrors', errors)
  }
}

// The failsafe text a line announces, '' when it clears one, null when it says nothing of failsafes.
export function failsafeText(text) {
  const lower = text.toLowerCase()
  if (!lower.includes('failsafe')) return null
  if (['cleared', 'resolved', 'ended'].some((w) => lower.includes(w))) return ''
  return text.replace(/failsafe/i, '').replace(/[_-]/g, ' ').trim() || 'Active'
}

const VERSION_WORDS = ['copter', 'rover', 'plane', 'sub']
const BOARD_ID_GROUPS = /(\s[0-9A-F]{8}){3}/
const DEVICE_NAME = /^[A-Za-z][A-Za-z0-9_-]*$/
const FRAME_LINE = /frame:(.+)/i
const PREARM_PREFIX = /^(prearm:|arm:) */i
