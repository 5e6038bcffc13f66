import { describe, expect, it } from 'vitest'
import { barFill, enableRefusal, rateText, stickText } from './keyboardRcDisplay.js'

describe('keyboard-control display', () => {
  it.each([
    [1500, true, { left: 50, width: 0 }],
    [1000, true, { left: 0, width: 50 }],
    [1750, true, { left: 50, width: 25 }],
    [2400, true, { left: 50, width: 50 }],
    [0, true, { left: 50, width: 0 }], // not sent: no stick drawn at its end
    [1000, false, { left: 0, width: 0 }],
    [1250, false, { left: 0, width: 25 }],
    [900, false, { left: 0, width: 0 }],
    [0, false, { left: 0, width: 0 }],
  ])('a bar at %i (centred %s) fills %j', (value, centred, fill) => {
    expect(barFill(value, { centred })).toEqual(fill)
  })

  it.each([[0, '—'], [1500, '1500']])('a channel at %i reads %s', (value, text) => {
    expect(stickText(value)).toBe(text)
  })

  it.each([[1, '1.0×'], [0.30000000000000004, '0.3×'], [2, '2.0×']])('response %d reads %s', (rate, text) => {
    expect(rateText(rate)).toBe(text)
  })

  it.each([
    [{ enabled: false, connected: false, interlocked: true }, 'keyboardRc.connectFirst'],
    [{ enabled: false, connected: true, interlocked: true }, 'keyboardRc.receiverForwarding'],
    [{ enabled: false, connected: true, interlocked: false }, null],
    [{ enabled: true, connected: false, interlocked: false }, null], // Disable stays pressable
  ])('Enable with %j is refused for %s', (state, key) => {
    expect(enableRefusal(state)).toBe(key)
  })
})
