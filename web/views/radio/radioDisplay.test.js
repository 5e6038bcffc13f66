import { describe, expect, it } from 'vitest'
import {
  barPercent, barTransforms, channelRow, noSignal, presetChanges, protocolBoxes, receiverPorts, rolesByChannel, stickAxis, stickGeometry,
  stickPositions, stickRoles, throttleAxis, toggleBit,
} from './radioDisplay.js'

const zeros = () => new Array(16).fill(0)
const cal = (state, { min = 0, max = 0, mid = 0 } = {}) => ({ state, min, max, mid })

describe('bars', () => {
  it.each([
    [0, 0], [undefined, 0], [800, 0], [1500, 50], [2200, 100], [700, 0], [2300, 100], [1150, 25],
  ])('pulse %s fills %s %%', (p, percent) => {
    expect(barPercent(p)).toBeCloseTo(percent, 6)
  })

  it.each([
    // [reversed, bar {left, width}, min marker, max marker]
    [false, { left: 0, width: 25 }, 25, 75],
    [true, { left: 75, width: 25 }, 75, 25],
  ])('reversed %s: bar and range markers', (reversed, bar, minAt, maxAt) => {
    const row = channelRow(1, 1150, { reversed, role: null, cal: cal('recording', { min: 1150, max: 1850 }) })
    expect(row.bar).toEqual(bar)
    expect(row.range.minAt).toBeCloseTo(minAt, 6)
    expect(row.range.maxAt).toBeCloseTo(maxAt, 6)
  })

  it.each([
    [false, { fill: 'translateX(0.00%) scaleX(0.2500)', range: 'translateX(25.00%) scaleX(0.5000)', min: 'translateX(25.00%)', max: 'translateX(75.00%)' }],
    [true, { fill: 'translateX(75.00%) scaleX(0.2500)', range: 'translateX(25.00%) scaleX(0.5000)', min: 'translateX(75.00%)', max: 'translateX(25.00%)' }],
  ])('reversed %s: the bar pieces placed by transform', (reversed, place) => {
    const row = channelRow(1, 1150, { reversed, role: null, cal: cal('recording', { min: 1150, max: 1850 }) })
    expect(barTransforms(row)).toEqual({ ...place, mid: null })
  })

  it.each([
    ['idle', false, false],
    ['recording', true, false],
    ['centering', true, false],
    ['confirming', true, true],
    ['done', true, true],
  ])('while %s the range shows %s and the centre %s', (state, range, mid) => {
    const row = channelRow(2, 1500, { reversed: true, role: 'pitch', cal: cal(state, { min: 1000, max: 2000, mid: 1325 }) })
    expect(Boolean(row.range)).toBe(range)
    expect(Boolean(row.mid)).toBe(mid)
    // A reversed centre marker sits at 100 − percent.
    if (mid) expect(row.mid.at).toBeCloseTo(62.5, 6)
  })

  it('shows "---" without a value', () => {
    expect(channelRow(9, 0, { reversed: false, role: null, cal: null })).toMatchObject({ text: '---', bar: { left: 0, width: 0 }, range: null })
  })
})

describe('sticks', () => {
  it.each([
    [undefined, 0, -1], [0, 0, -1], [1500, 0, -0], [2200, 1, 1], [800, -1, -1], [2500, 1, 1], [1150, -0.5, -0.5], [1850, 0.5, 0.5],
  ])('pulse %s: stick axis %s, throttle axis %s', (p, stick, throttle) => {
    expect(stickAxis(p)).toBeCloseTo(stick, 6)
    expect(throttleAxis(p)).toBeCloseTo(throttle, 6)
  })

  it.each([
    ['missing mappings', {}, { roll: 1, pitch: 2, throttle: 3, yaw: 4 }],
    ['a remapped roll', { RCMAP_ROLL: 2, RCMAP_PITCH: 1 }, { roll: 2, pitch: 1, throttle: 3, yaw: 4 }],
    ['impossible channels', { RCMAP_YAW: 0, RCMAP_THROTTLE: 17 }, { roll: 1, pitch: 2, throttle: 3, yaw: 4 }],
    ['channel 16', { RCMAP_YAW: 16 }, { roll: 1, pitch: 2, throttle: 3, yaw: 16 }],
  ])('roles from %s', (_, params, roles) => {
    expect(stickRoles((name) => params[name])).toEqual(roles)
  })

  it('puts each stick on its mapped channels, throttle low for none', () => {
    const values = zeros()
    values[1] = 2200 // roll on 2
    values[0] = 800 // pitch on 1
    const roles = { roll: 2, pitch: 1, throttle: 3, yaw: 4 }
    expect(stickPositions(values, roles)).toEqual({ left: { x: 0, y: -1 }, right: { x: 1, y: -1 } })
    expect(rolesByChannel(roles)).toEqual({ 1: 'pitch', 2: 'roll', 3: 'throttle', 4: 'yaw' })
  })

  it('draws the dot 0.88 of the radius out, upwards for positive y', () => {
    const g = stickGeometry(200, 180, { x: 1, y: 1 })
    expect(g.radius).toBe(74)
    expect(g.dotX).toBeCloseTo(100 + 0.88 * 74, 6)
    expect(g.dotY).toBeCloseTo(90 - 0.88 * 74, 6)
  })

  it.each([
    [[0, 0, 0, 0, 1500], true],
    [[0, 0, 1000, 0], false],
  ])('no signal for %j: %s', (head, silent) => {
    expect(noSignal([...head, ...zeros()].slice(0, 16))).toBe(silent)
  })
})

describe('receiver ports', () => {
  const params = { SERIAL1_PROTOCOL: 2, SERIAL2_PROTOCOL: 23, SERIAL4_PROTOCOL: -1, SERIAL9_PROTOCOL: 99, SERIAL0_PROTOCOL: 2 }
  const get = (name) => params[name]

  it.each([
    ['another board', 'CubeOrange', [1, 2, 4, 9]],
    ['no device name', undefined, [1, 2, 4, 9]],
    ['the maker\'s board', 'Orvane-H7', [2, 4, 9]],
    ['the maker\'s board in capitals', 'ORVANE mini', [2, 4, 9]],
  ])('on %s', (_, deviceName, ports) => {
    expect(receiverPorts(get, deviceName).map((p) => p.n)).toEqual(ports)
  })

  it('names the ports and their protocols, unknown ones by number', () => {
    const [telem1, telem2, , port9] = receiverPorts(get, '')
    expect(telem1).toMatchObject({ name: 'Telem1', protocolKey: 'basic.proto.mavlink2' })
    expect(telem2).toMatchObject({ name: 'Telem2', protocolKey: 'basic.proto.rcin' })
    expect(port9).toMatchObject({ name: 'PORT9', protocolKey: null, protocol: 99 })
  })

  it('lists a preset\'s two parameters with their labels', () => {
    expect(presetChanges(2, { protocol: 23, baud: 460 })).toEqual([
      { name: 'SERIAL2_PROTOCOL', value: 23, labelKey: 'basic.proto.rcin', label: '23' },
      { name: 'SERIAL2_BAUD', value: 460, labelKey: null, label: '460800' },
    ])
    // A baud the table lacks shows as its value.
    expect(presetChanges(1, { protocol: 23, baud: 100 })[1].label).toBe('100')
  })
})

describe('RC protocol boxes', () => {
  it('start from the current value and toggle one bit at a time', () => {
    const boxes = protocolBoxes(2 ** 9 + 1, (bit) => `bit ${bit}`)
    expect(boxes.filter((b) => b.on).map((b) => b.bit)).toEqual([0, 9])
    expect(boxes).toHaveLength(14)
    expect(toggleBit(toggleBit(513, 9), 3)).toBe(9)
  })
})
