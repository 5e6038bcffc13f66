import { describe, expect, it } from 'vitest'
import { auxValue, channelChoices } from './channels.js'

describe('range channels', () => {
  it.each([
    ['eight channels', 8, {}, [[0, 5], [1, 6], [2, 7], [3, 8]]],
    ['with AUTO first', 6, { auto: true }, [[-1, null], [0, 5], [1, 6]]],
    ['no aux channel reported yet', 4, {}, []],
    ["a range's channel beyond the reported ones stays choosable", 6, { current: 3 }, [[0, 5], [1, 6], [3, 8]]],
    ['AUTO as the current one adds nothing', 5, { auto: true, current: -1 }, [[-1, null], [0, 5]]],
  ])('%s', (_, active, options, expected) => {
    expect(channelChoices(active, options).map((c) => [c.value, c.n])).toEqual(expected)
  })

  it.each([
    ['channel 7', 2, 1800],
    ['AUTO', -1, null],
    ['a channel the receiver does not report', 4, null],
  ])('marks the live value of %s', (_, aux, expected) => {
    const rc = { active_channels: 8, channels: [1500, 1500, 1000, 1500, 1000, 1200, 1800, 1000, 2000] }
    expect(auxValue(rc, aux)).toBe(expected)
  })
})
