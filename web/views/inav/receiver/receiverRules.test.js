import { describe, expect, it } from 'vitest'
import {
  CURVE, barWidth, channelBars, fieldFromText, mapFromText, mapText, rssiChannelChoices, settingChoices, shownParts,
  smoothingRange, throttleCurve,
} from './receiverRules.js'

describe('channel map', () => {
  it.each([
    [[0, 1, 3, 2], 'AETR'],
    [[1, 2, 3, 0], 'TAER'],
    [[3, 2, 1, 0], 'TREA'],
    [[0, 1, 2, 3], 'AERT'],
  ])('%j reads as %s and the text gives the map back', (rcMap, text) => {
    expect(mapText(rcMap)).toBe(text)
    expect(mapFromText(text)).toEqual(rcMap)
  })

  it.each([
    ['two functions on one channel', [0, 0, 1, 2]],
    ['a channel beyond the fourth', [0, 1, 2, 4]],
    ['no map read yet', []],
  ])('has no text for %s', (_, rcMap) => {
    expect(mapText(rcMap)).toBeNull()
  })
})

describe('choices', () => {
  it.each([
    [8, 0, ['Disabled', 'CH 5', 'CH 6', 'CH 7', 'CH 8']],
    [4, 0, ['Disabled']],
    [6, 6, ['Disabled', 'CH 5', 'CH 6']],
    // A channel the controller holds but no longer receives is kept, not silently replaced.
    [5, 9, ['Disabled', 'CH 5', 'CH 9']],
  ])('with %i active channels and channel %i stored, RSSI offers %j', (active, current, labels) => {
    const shown = rssiChannelChoices(active, current).map((c) => (c.key ? 'Disabled' : `CH ${c.channel}`))
    expect(shown).toEqual(labels)
  })

  it('sorts the providers by name, each keeping its index as value', () => {
    const entry = { value: 2, options: ['SPEK1024', 'SBUS', 'CRSF', 'IBUS'] }
    expect(settingChoices(entry, { sorted: true })).toEqual([
      { value: 2, label: 'CRSF' }, { value: 3, label: 'IBUS' }, { value: 1, label: 'SBUS' }, { value: 0, label: 'SPEK1024' },
    ])
    expect(settingChoices(entry).map((c) => c.label)).toEqual(entry.options)
  })

  it.each([
    [{ min: 10, max: 250 }, { min: 10, max: 250 }],
    [{ min: 0, max: 0 }, { min: 0, max: 100 }],
    [undefined, { min: 0, max: 100 }],
  ])('the smoothing slider for %j runs %j', (entry, range) => {
    expect(smoothingRange(entry)).toEqual(range)
  })
})

describe('which parts show', () => {
  const TYPES = ['NONE', 'SERIAL', 'MSP', 'SIM SERIAL']
  const PROVIDERS = ['SPEK1024', 'SBUS', 'CRSF', 'FPORT', 'FPORT2', 'FBUS', 'IBUS']
  const settings = (type, provider) => ({
    receiver_type: { value: TYPES.indexOf(type), options: TYPES },
    serialrx_provider: { value: PROVIDERS.indexOf(provider), options: PROVIDERS },
  })

  it.each([
    ['SERIAL', 'SBUS', { serial: true, frsky: true, controlSticks: false }],
    ['SERIAL', 'FPORT2', { serial: true, frsky: true, controlSticks: false }],
    ['SERIAL', 'FBUS', { serial: true, frsky: true, controlSticks: false }],
    ['SERIAL', 'CRSF', { serial: true, frsky: false, controlSticks: false }],
    ['MSP', 'SBUS', { serial: false, frsky: false, controlSticks: true }],
    ['SIM SERIAL', 'SBUS', { serial: false, frsky: false, controlSticks: false }],
    ['NONE', 'FPORT', { serial: false, frsky: false, controlSticks: false }],
  ])('receiver %s with provider %s shows %j', (type, provider, parts) => {
    expect(shownParts(settings(type, provider))).toEqual(parts)
  })

  it('shows no receiver-bound part before the settings are read', () => {
    expect(shownParts({ receiver_type: { value: 0, options: [] } })).toEqual({ serial: false, frsky: false, controlSticks: false })
  })
})

describe('number boxes', () => {
  it.each([
    ['throttleMid', '1.5', 1],
    ['throttleMid', 'abc', 0],
    ['throttleMid', '0.456', 0.46],
    ['throttleExpo', '-0.2', 0],
    ['deadband', '40', 32],
    ['deadband', '7.8', 7],
    ['yawDeadband', '', 0],
    ['yawDeadband', '101', 100],
  ])('%s typed as "%s" is stored as %s', (box, text, stored) => {
    expect(fieldFromText(box, text)).toBe(stored)
  })
})

describe('channel bars', () => {
  it.each([
    [800, 0], [500, 0], [1500, 50], [2200, 100], [2500, 100], [undefined, 0],
  ])('a channel at %s fills %s %', (value, width) => {
    expect(barWidth(value)).toBeCloseTo(width, 6)
  })

  it('has one bar per active channel, the first four by function and the rest by number', () => {
    const bars = channelBars({ active_channels: 6, channels: [1500, 1500, 1000, 1500, 1800, 1200, 0, 0] })
    expect(bars.map((b) => b.key ?? `CH ${b.channel}`)).toEqual(['barRoll', 'barPitch', 'barYaw', 'barThrottle', 'CH 5', 'CH 6'])
    expect(bars[4]).toMatchObject({ value: 1800, width: 1000 / 14 })
    expect(channelBars({ active_channels: 0, channels: [] })).toEqual([])
  })
})

describe('throttle curve', () => {
  it.each([
    // Mid 0.5, no expo: the first piece is a straight line to the middle (control point halfway).
    [0.5, 0, [[0, 117], [50, 87.75], [100, 58.5]], [[100, 58.5], [150, 29.25], [200, 0]]],
    // Full expo pulls both control points away from the straight line.
    [0.5, 1, [[0, 117], [50, 58.5], [100, 58.5]], [[100, 58.5], [150, 58.5], [200, 0]]],
    [0, 0, [[0, 117], [0, 117], [0, 117]], [[0, 117], [100, 58.5], [200, 0]]],
    [1, 0.5, [[0, 117], [100, 29.25], [200, 0]], [[200, 0], [200, 0], [200, 0]]],
  ])('mid %s and expo %s draw through %j and %j', (mid, expo, first, second) => {
    const pieces = throttleCurve(mid, expo)
    const points = pieces.map((p) => [p.from, p.control, p.to].map((pt) => pt.map((v) => Number(v.toFixed(4)))))
    expect(points).toEqual([first, second])
  })

  it('ends at the canvas corners for any mid and expo within range', () => {
    for (const [mid, expo] of [[0.2, 0.7], [0.9, 0.1]]) {
      const [a, b] = throttleCurve(mid, expo)
      expect([a.from, b.to]).toEqual([[0, CURVE.height], [CURVE.width, 0]])
      expect(a.to).toEqual(b.from)
    }
  })

  it.each([[1.5, 0], [0.5, -0.1], [Number.NaN, 0.5], [undefined, 0]])('draws nothing for mid %s and expo %s', (mid, expo) => {
    expect(throttleCurve(mid, expo)).toBeNull()
  })
})
