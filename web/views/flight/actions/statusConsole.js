// Rows of the status console: the newest messages first, each with its severity dot and time.
import { severityLevel } from '../../../components/barStates.js'
import { clockTime } from '../../../services/format.js'

export const CONSOLE_LIMIT = 100

const DOT = { error: 'sev-error', warn: 'sev-warning', info: 'sev-info' }

// messages: the telemetry store's status messages, newest first.
export function statusRows(messages) {
  return (messages ?? []).slice(0, CONSOLE_LIMIT).map(({ severity, text, timestamp }, index) => ({
    id: `${timestamp}-${index}`, dot: DOT[severityLevel(severity)], time: clockTime(timestamp), text,
  }))
}
