import { describe, expect, it } from 'vitest'
import { detectAutoChannel } from './autoChannel.js'

// Eight active channels: sticks at rest, throttle low, switches low.
const REST = [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000]
const moved = (changes) => REST.map((v, i) => v + (changes[i] ?? 0))

describe('AUTO channel detection', () => {
  it.each([
    ['a switch on channel 7 flipped by 500', moved({ 6: 500 }), -1, 2],
    ['the throttle stick moved', moved({ 2: 600 }), -1, null],
    ['a roll stick moved', moved({ 0: 400 }), -1, null],
    ['the RSSI channel changed', moved({ 7: 300 }), 7, null],
    ['a change of 99', moved({ 6: 99 }), -1, null],
    ['a change of exactly 100', moved({ 6: 100 }), -1, 2],
    ['a switch on channel 6 moved down by 500', moved({ 5: -500 }), -1, 1],
    ['two channels tied: the first one wins', moved({ 5: 300, 7: 300 }), -1, 1],
    ['the largest change decides, even when it is on a stick', moved({ 2: 700, 6: 500 }), -1, null],
  ])('%s', (_, channels, rssiIndex, auxIndex) => {
    const result = detectAutoChannel(REST, { hasAuto: true, channels, activeCount: 8, rssiIndex })
    expect(result).toEqual({ snapshot: channels, auxIndex })
  })

  it('only compares with the last poll, so a slow drift never counts as a switch', () => {
    let snapshot = null
    const found = []
    for (let step = 0; step <= 10; step++) {
      const next = detectAutoChannel(snapshot, { hasAuto: true, channels: moved({ 6: step * 60 }), activeCount: 8 })
      snapshot = next.snapshot
      found.push(next.auxIndex)
    }
    expect(found.every((auxIndex) => auxIndex === null)).toBe(true)
  })

  it.each([
    ['without a range on AUTO forgets the snapshot', { hasAuto: false, activeCount: 8 }, REST, { snapshot: null, auxIndex: null }],
    ['without active channels keeps the snapshot', { hasAuto: true, activeCount: 0 }, REST, { snapshot: REST, auxIndex: null }],
    ['without a snapshot only takes one', { hasAuto: true, activeCount: 8 }, null, { snapshot: moved({ 6: 500 }), auxIndex: null }],
  ])('%s', (_, options, previous, expected) => {
    expect(detectAutoChannel(previous, { channels: moved({ 6: 500 }), ...options })).toEqual(expected)
  })

  it('reads only the active channels of a longer channel list', () => {
    const channels = [...REST, 2000, 2000, 2000]
    expect(detectAutoChannel([...REST, 1000, 1000, 1000], { hasAuto: true, channels, activeCount: 8 })).toEqual({ snapshot: REST, auxIndex: null })
  })
})
