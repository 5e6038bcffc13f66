import { describe, expect, it } from 'vitest'
import { baudOptions, channelRows, connectDisabled, overrideButton, portChoice, receiverPortOptions } from './rcInputDisplay.js'

describe('channel rows', () => {
  it.each([
    [0, 0, '—'],
    [1000, 0, '1000'],
    [1250, 25, '1250'],
    [1500, 50, '1500'],
    [2000, 100, '2000'],
    [900, 0, '900'],
    [2100, 100, '2100'],
  ])('%i µs fills %i %% and reads %s', (value, fill, text) => {
    const [row] = channelRows([value])
    expect(row).toEqual({ number: 1, fill, text })
  })

  it('numbers the channels from 1', () => {
    expect(channelRows(new Array(16).fill(0)).map((r) => r.number)).toEqual(Array.from({ length: 16 }, (_, i) => i + 1))
  })
})

describe('ports', () => {
  const PORTS = [
    { path: '/dev/ttyACM0', manufacturer: 'ArduPilot' },
    { path: '/dev/ttyUSB0', manufacturer: 'Silicon Labs' },
    { path: '/dev/ttyUSB1' },
  ]

  it.each([
    ['serial', '/dev/ttyACM0', ['/dev/ttyUSB0 (Silicon Labs)', '/dev/ttyUSB1']],
    ['tcp', '/dev/ttyACM0', ['/dev/ttyACM0 (ArduPilot)', '/dev/ttyUSB0 (Silicon Labs)', '/dev/ttyUSB1']],
  ])('vehicle link over %s on %s: the receiver may use %j', (transportType, portPath, labels) => {
    const options = receiverPortOptions(PORTS, { transportType, serialConfig: { portPath } })
    expect(options.map((o) => o.label)).toEqual(labels)
  })

  it.each([
    ['', '/dev/ttyUSB0'],
    ['/dev/ttyUSB1', '/dev/ttyUSB1'],
    ['/dev/ttyUSB9', '/dev/ttyUSB0'],
  ])('chosen %j → %s', (chosen, port) => {
    const options = receiverPortOptions(PORTS.slice(1), {})
    expect(portChoice(options, chosen)).toBe(port)
  })

  it('no ports: nothing chosen, and Connect is disabled on the desktop', () => {
    const port = portChoice([], '')
    expect(port).toBe('')
    expect(connectDisabled({ connecting: false, connected: false, desktop: true, port })).toBe(true)
    expect(connectDisabled({ connecting: false, connected: false, desktop: false, port })).toBe(false)
  })
})

it.each(['en', 'zh-CN'])('baud choices in %s read with thousands separators', (locale) => {
  expect(baudOptions('crsf', locale).map((o) => o.label)).toEqual(['115,200', '230,400', '420,000', '921,600'])
})

describe('override button', () => {
  const READY = { forwarding: false, vehicleConnected: true, owner: null, asking: false }
  it.each([
    [READY, { disabled: false, titleKey: '' }],
    [{ ...READY, vehicleConnected: false }, { disabled: true, titleKey: 'rcInput.connectFcFirst' }],
    [{ ...READY, owner: 'keyboard' }, { disabled: true, titleKey: 'rcInput.keyboardOverriding' }],
    [{ ...READY, asking: true }, { disabled: true, titleKey: '' }],
    // Stopping is never refused.
    [{ ...READY, forwarding: true, vehicleConnected: false }, { disabled: false, titleKey: '' }],
  ])('%j → %j', (state, button) => {
    expect(overrideButton(state)).toEqual(button)
  })
})
