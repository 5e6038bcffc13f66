// What the modes and adjustments pages share about the transmitter's channels: the channel choices of
// a range, the live value a range slider marks, and the 50 ms poll of the channels while a page is live.
//
//   channelChoices(rc.active_channels, { auto: true })  // [{ value: -1, label: null }, { value: 0, n: 5 }, ...]
//   auxValue(fc.RC, 2)                                   // channel 7's value, or null while it is not reported
//   const poll = createRcPoll(mspService, () => ...)      // poll.start() in onReady, poll.stop() in onTeardown
import { createSensorPoller } from '../sensors/sensorPolling.js'

// The channel index of a range not yet bound to a channel: the next switch moved decides it.
export const AUTO_CHANNEL = -1
// Ranges count their channel from the first auxiliary one, channel 5.
export const AUX_OFFSET = 4
export const RC_POLL_MS = 50
// Scale labels that stay apart on the narrow sliders of a range row.
export const RANGE_PIPS = Object.freeze([900, 1200, 1500, 1800, 2100])

// Channels 5 up to the active count, as { value: range channel index, n: channel number }; the AUTO
// choice first when asked for. A current index outside them (a receiver reporting fewer channels now)
// stays choosable, so the chooser never shows a blank.
export function channelChoices(activeCount, { auto = false, current = null } = {}) {
  const choices = []
  for (let n = AUX_OFFSET + 1; n <= activeCount; n++) choices.push({ value: n - AUX_OFFSET - 1, n })
  if (Number.isInteger(current) && current >= 0 && !choices.some((c) => c.value === current)) {
    choices.push({ value: current, n: current + AUX_OFFSET + 1 })
    choices.sort((a, b) => a.value - b.value)
  }
  return auto ? [{ value: AUTO_CHANNEL, n: null }, ...choices] : choices
}

// The current value of a range's channel; null for AUTO and for a channel the receiver does not report.
export function auxValue(rc, auxChannelIndex) {
  const index = auxChannelIndex + AUX_OFFSET
  if (!Number.isInteger(auxChannelIndex) || auxChannelIndex < 0 || index >= (rc?.active_channels ?? 0)) return null
  const value = rc.channels?.[index]
  return Number.isFinite(value) ? value : null
}

// service: has loadRcData; onReply runs after each answered poll. A slow link is asked as fast as it
// answers, one request at a time.
export function createRcPoll(service, onReply, timers) {
  const poller = createSensorPoller({ service, onReply: () => onReply(), ...(timers ? { timers } : {}) })
  return {
    start: () => poller.start([{ load: 'loadRcData', period: RC_POLL_MS, groups: [] }]),
    stop: () => poller.stop(),
  }
}
