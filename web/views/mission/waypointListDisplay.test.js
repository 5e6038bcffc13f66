import { describe, expect, it } from 'vitest'
import { createMissionItem, destinationPoint } from '../../services/missionModel.js'
import { displayCatalogue } from './displayCatalogue.js'
import {
  bearingChip, compassPoint, editorFieldValid, formatEta, invalidParameterCount, listMenuItems, paramSummary,
  parameterFields, parameterOptions, parameterValid, pointFieldValue, pointText, profileAxisLabel, profilePoints,
  rowColor, rowTooltip, waypointRows, withCommand,
} from './waypointListDisplay.js'

const { t, te } = displayCatalogue('en')
const HOME = { lat: 22.3784897, lng: 113.548528, alt: 12 }
const UNSET = { lat: 0, lng: 0, alt: null }
const HINT = 'Tip: double-click or right-click a waypoint to open this editor'

function item(seq, command, at = null, fields = {}) {
  return { ...createMissionItem(seq, command), ...(at ?? {}), ...fields }
}
const towards = (from, bearing, metres) => destinationPoint(from.lat, from.lng, bearing, metres)
const rows = (items, options = {}) => waypointRows(items, { home: HOME, cruiseSpeed: 10, vehicleType: 'copter', t, ...options })

describe('row summary', () => {
  it.each([
    ['hold time and acceptance radius', item(1, 16, null, { param1: 5, param2: 2.5 }), 'copter', '5s · 2.5m'],
    ['only the first two that are not 0', item(1, 16, null, { param2: 2.5, param3: 3, param4: 90 }), 'copter', '2.5m · 3m'],
    ['other numbers to 2 decimals', item(1, 16, null, { param1: 1.23456 }), 'copter', '1.23s'],
    ['values without a unit', item(1, 177, null, { param1: 4, param2: -1 }), 'copter', '4 · -1'],
    ['nothing set', item(1, 16), 'copter', ''],
    ['a command outside the table', item(1, 300, null, { param1: 7 }), 'copter', ''],
    ['a rover\'s change of speed has only its speed', item(1, 178, null, { param1: 1, param2: 5 }), 'rover', '5m/s'],
    ['a copter\'s change of speed has its type too', item(1, 178, null, { param1: 1, param2: 5 }), 'copter', '1 · 5m/s'],
  ])('%s', (_, row, vehicleType, summary) => {
    expect(paramSummary(row, vehicleType)).toBe(summary)
  })

  it('names the command, or CMD and its number', () => {
    expect(rows([item(1, 22, HOME), item(2, 300)]).map((r) => r.name)).toEqual(['Takeoff', 'CMD 300'])
  })
})

describe('altitude chip', () => {
  const mission = [
    item(1, 22, HOME, { alt: 50, frame: 3 }),
    item(2, 177, null, { param1: 1 }), // no altitude: skipped, not a reset
    item(3, 16, towards(HOME, 0, 100), { alt: 80, frame: 0 }),
    item(4, 16, towards(HOME, 0, 200), { alt: 79.6, frame: 10 }),
    item(5, 16, towards(HOME, 0, 300), { alt: 64.4, frame: 2 }),
  ]

  it('shows the change from the row with an altitude before it', () => {
    expect(rows(mission).map((r) => r.altitude)).toEqual([
      { text: '50m', change: null, frame: 'REL' },
      null,
      { text: '80m', change: '▲30', frame: 'MSL' },
      { text: '79.6m', change: null, frame: 'TER' },
      { text: '64.4m', change: '▼15', frame: null },
    ])
  })
})

describe('distances, bearing and arrival', () => {
  const wp1 = item(1, 16, towards(HOME, 0, 500))
  const wp2 = item(3, 16, towards(wp1, 90, 1200))
  const mission = [wp1, item(2, 16), item(4, 93, null, { param1: 5 }), wp2]

  it('measures legs from the previous placed row, from home for the first', () => {
    const shown = rows(mission).map(({ leg, cumulative, bearing, eta, position }) => ({ leg, cumulative, bearing: bearing?.tooltip ?? null, eta, position: !!position }))
    expect(shown).toEqual([
      { leg: '500m', cumulative: '500m', bearing: '0° N', eta: '0:50', position: true },
      { leg: null, cumulative: '500m', bearing: null, eta: '0:50', position: false },
      { leg: null, cumulative: '500m', bearing: null, eta: '0:50', position: false },
      { leg: '1.2km', cumulative: '1.70km', bearing: '90° E', eta: '2:50', position: true },
    ])
  })

  it('starts at the first placed row without home', () => {
    const shown = rows(mission, { home: UNSET })
    expect(shown.map((r) => [r.leg, r.cumulative, r.eta])).toEqual([
      [null, null, null], [null, null, null], [null, null, null], ['1.2km', '1.20km', '2:00'],
    ])
  })

  it('names the cruise speed of the arrival time', () => {
    expect(rows(mission, { cruiseSpeed: 7.5 })[0].etaTooltip).toBe('ETA @ 7.5m/s')
  })

  it('has no arrival time without a cruise speed', () => {
    expect(rows(mission, { cruiseSpeed: 0 })[0].eta).toBeNull()
  })

  it.each([
    [4250, 10, '7:05'],
    [3725, 1, '1:02:05'],
    [59.4, 1, '0:59'],
    [3599.6, 1, '1:00:00'],
    [0, 10, null],
    [100, 0, null],
  ])('%f m at %f m/s arrives at %s', (distance, speed, text) => {
    expect(formatEta(distance, speed)).toBe(text)
  })

  it.each([
    [338, 'N'], [337, 'NW'], [100, 'E'], [0, 'N'], [22.4, 'N'], [22.5, 'NE'], [180, 'S'], [359.9, 'N'],
  ])('%f° points %s', (bearing, point) => {
    expect(compassPoint(bearing)).toBe(point)
  })

  it.each([
    [100, { deg: 100, text: '100°', tooltip: '100° E' }],
    [338.2, { deg: 338, text: '338°', tooltip: '338° N' }],
    [359.6, { deg: 0, text: '0°', tooltip: '0° N' }],
  ])('bearing %f reads %j', (bearing, chip) => {
    expect(bearingChip(bearing, t)).toEqual(chip)
  })
})

describe('row look', () => {
  it('shows a placed row\'s position, and the hint for one without', () => {
    const placed = item(1, 16, { lat: 22.37849, lng: 113.548528 })
    expect(rowTooltip(placed, t)).toBe('22.378490, 113.548528')
    expect(rows([placed])[0].position).toBe('22.37849, 113.54853')
    expect(rowTooltip(item(1, 16), t)).toBe(HINT)
    expect(rowTooltip(item(1, 203, { lat: 3, lng: 0 }), t)).toBe(HINT)
  })

  it.each([[179, '#9fe870'], [22, '#42a5f5'], [20, '#ffd600'], [300, '#9fe870']])('command %i has the bar %s', (command, colour) => {
    expect(rowColor(command)).toBe(colour)
  })

  it('marks a row that does not continue by itself, with parameter chips by label', () => {
    const [row] = rows([item(1, 19, HOME, { param1: 20, param3: -30, autocontinue: 0 })])
    expect(row.paused).toBe(true)
    expect(row.params.map((chip) => [t(chip.labelKey), chip.text])).toEqual([['Hold Time', '20s'], ['Radius', '-30m']])
  })
})

describe('list menu', () => {
  const actions = (options) => listMenuItems({ t, ...options }).map((entry) => entry.divider ? '|' : `${entry.action}${entry.disabled ? '-' : ''}`)

  it.each([
    ['the first row', { index: 0, rowCount: 3 }, ['edit', '|', 'insert-above', 'insert-below', '|', 'move-up-', 'move-down', '|', 'delete']],
    ['the last row while connected', { index: 2, rowCount: 3, connected: true }, ['edit', '|', 'insert-above', 'insert-below', '|', 'move-up', 'move-down-', '|', 'fly-to', '|', 'delete']],
    ['a row of three selected', { index: 1, rowCount: 3, selectedCount: 3 }, ['edit', '|', 'insert-above', 'insert-below', '|', 'move-up', 'move-down', '|', 'delete', 'delete-selected']],
  ])('on %s', (_, options, expected) => {
    expect(actions(options)).toEqual(expected)
  })

  it('names the count and marks the deletes dangerous', () => {
    const menu = listMenuItems({ index: 0, rowCount: 2, selectedCount: 2, t })
    expect(menu.filter((entry) => entry.danger).map((entry) => entry.label)).toEqual(['Delete', 'Delete selected (2)'])
  })
})

describe('item editor choices', () => {
  const context = (items = []) => ({ items, vehicleType: 'copter', t, te })
  const values = (options) => options.map((option) => option.value)

  it('offers every item above seq 0 as a jump target, placed or not, past a hundred', () => {
    const mission = [item(1, 22, HOME), item(2, 178), item(3, 16), ...Array.from({ length: 120 }, (_, i) => item(4 + i, 16, HOME)), item(124, 300)]
    const options = parameterOptions(177, 1, 3, context(mission))
    expect(options).toHaveLength(124)
    expect(options.slice(0, 2)).toEqual([{ value: 1, label: '#1  Takeoff' }, { value: 2, label: '#2  Change Speed' }])
    expect(options.at(-1)).toEqual({ value: 124, label: '#124  CMD' })
  })

  it.each([
    ['a jump to 0 is no item: refused until one is chosen', 177, 1, 0, [1, 2], false],
    ['a jump beyond the mission stays as it came', 177, 1, 9, [1, 2, 9], true],
    ['relay 5 stays choosable', 181, 1, 5, [0, 1, 2, 3, 5], true],
    ['servo 17 stays choosable', 183, 1, 17, [...Array.from({ length: 16 }, (_, i) => i + 1), 17], true],
    ['an unlisted value sits in order', 21, 2, 1.5, [0, 1, 1.5, 2], true],
    ['a listed value is not doubled', 181, 1, 2, [0, 1, 2, 3], true],
    ['an empty value adds nothing and is refused', 181, 1, '', [0, 1, 2, 3], false],
  ])('%s', (_, command, index, value, offered, valid) => {
    const mission = [item(1, 16, HOME), item(2, 16, HOME)]
    const options = parameterOptions(command, index, value, context(mission))
    expect(values(options)).toEqual(offered)
    expect(parameterValid({ options }, value)).toBe(valid)
  })

  it('takes a jump tag as a number of 1 or more, not an item', () => {
    const fields = parameterFields(item(5, 601, null, { param1: 0, param2: -1 }), context([item(1, 16, HOME)]))
    expect(fields.map(({ index, options, min }) => ({ index, options, min }))).toEqual([
      { index: 1, options: null, min: 1 }, { index: 2, options: null, min: -1 },
    ])
    expect(parameterValid(fields[0], 0)).toBe(false)
    expect(parameterValid(fields[0], 7)).toBe(true)
  })

  it('offers the vehicle\'s flight modes for a mode change, by name or by key', () => {
    const plane = parameterOptions(176, 1, 10, { ...context(), vehicleType: 'plane' })
    expect(plane.find((option) => option.value === 10).label).toBe('Auto')
    const copter = parameterOptions(176, 1, 3, { ...context(), vehicleType: '', te: () => false })
    expect(copter.find((option) => option.value === 3).label).toBe('auto')
  })

  it('counts the refused fields of an editor copy', () => {
    const copy = item(3, 16, HOME, { param1: -1, param2: 2, param3: '', param4: 400 })
    expect(invalidParameterCount(parameterFields(copy, context()), copy)).toBe(3)
  })

  it.each([
    [{ min: 0, max: 360 }, '90', true],
    [{ min: 0, max: 360 }, 360.5, false],
    [{ min: 0 }, -0.5, false],
    [{}, 'abc', false],
    [{}, null, false],
    [{}, '  ', false],
    [{}, -1e6, true],
  ])('a field %j takes %j: %s', (field, value, valid) => {
    expect(parameterValid(field, value)).toBe(valid)
  })

  it.each([
    [3, 20, 2], // the old default follows the new command's
    [0, 20, 0], // a frame the user chose stays
    [2, 16, 3],
  ])('frame %i after choosing command %i is %i', (frame, command, next) => {
    expect(withCommand(item(1, frame === 2 ? 177 : 16, null, { frame }), command)).toMatchObject({ command, frame: next })
  })
})

describe('position fields', () => {
  it.each([
    ['lat', 90, true], ['lat', -90, true], ['lat', 90.000001, false], ['lat', '-91', false],
    ['lng', 180, true], ['lng', -180, true], ['lng', 180.5, false], ['lng', '-200', false],
    ['alt', -50, true], ['alt', '1e3', true],
    ['lat', '', false], ['lat', 'abc', false], ['lng', Number.NaN, false], ['heading', 10, false],
  ])('%s %j accepted: %s', (name, value, valid) => {
    expect(editorFieldValid(name, value)).toBe(valid)
  })

  it.each([
    ['lat', 'abc', null], ['lat', '91', null], ['lng', '113.5', 113.5], ['alt', '', null], ['alt', '-3', -3],
  ])('a point\'s %s entered as %j commits %j', (name, text, value) => {
    expect(pointFieldValue(name, text)).toBe(value)
  })

  it('writes point values to 5 decimals and the altitude in metres', () => {
    const point = { lat: 22.3784897, lng: -3.1, alt: 40.25 }
    expect(['lat', 'lng', 'alt'].map((name) => pointText(point, name))).toEqual(['22.37849', '-3.10000', '40.25m'])
  })
})

describe('altitude profile', () => {
  const wp1 = item(1, 16, towards(HOME, 0, 600), { alt: 30 })
  const wp2 = item(3, 22, towards(wp1, 90, 900), { alt: 60 })
  const mission = [wp1, item(2, 16, null, { alt: 99 }), wp2, item(4, 20)]

  it.each([
    ['home set', HOME, [['Home', 0, 12, 8], ['#1 Waypoint', 600, 30, 6], ['#3 Takeoff', 1500, 60, 6]]],
    ['home not set', UNSET, [['#1 Waypoint', 0, 30, 6], ['#3 Takeoff', 900, 60, 6]]],
  ])('runs the distance through the drawn items, %s', (_, home, expected) => {
    const points = profilePoints(home, mission, { vehicleType: 'copter', t })
    expect(points.map((p) => [p.label, Math.round(p.distance), p.alt, p.size])).toEqual(expected)
  })

  it.each([[1500, '1.5k'], [830, '830'], [0, '0']])('distance axis at %i reads %s', (metres, text) => {
    expect(profileAxisLabel(metres)).toBe(text)
  })
})

describe('texts in Chinese', () => {
  it('has every list text', () => {
    const zh = displayCatalogue('zh-CN')
    const mission = [item(1, 16, HOME, { frame: 0 }), item(2, 16, towards(HOME, 45, 900), { frame: 10, alt: 10 }), item(3, 300)]
    expect(() => [
      waypointRows(mission, { home: HOME, cruiseSpeed: 5, vehicleType: 'copter', t: zh.t }),
      listMenuItems({ index: 0, rowCount: 2, connected: true, selectedCount: 2, t: zh.t }),
      parameterOptions(177, 1, 0, { items: mission, vehicleType: 'copter', ...zh }),
      profilePoints(HOME, mission, { vehicleType: 'copter', t: zh.t }),
    ]).not.toThrow()
    expect(bearingChip(338, zh.t).tooltip).toBe('338° 北')
  })
})
