import { describe, expect, it, vi } from 'vitest'
import { displayCatalogue } from '../displayCatalogue.js'
import { cachedTexts, commandChoices, homeFromVehicle, runListAction, stableRows, supportedCommands } from './listEditing.js'
import { pickedIndex, profileOption, profileTooltip } from './profileOption.js'

const { t } = displayCatalogue('en')
const ids = (options) => options.map((option) => option.value)

describe('command choices', () => {
  it('groups the commands of the vehicle type and the firmware, in that order of filters', () => {
    const plane = commandChoices({ vehicleType: 'plane', supported: [16, 84, 93, 112, 177, 194, 216], t })
    expect(plane.map(({ value, group }) => [value, group])).toEqual([
      [16, 'Navigation'], [84, 'Navigation'], [93, 'Navigation'], [112, 'Condition'], [177, 'Do'],
    ])
    const rover = ids(commandChoices({ vehicleType: 'rover', t }))
    expect([rover.includes(194), rover.includes(84), rover.includes(22)]).toEqual([true, false, false])
  })

  it.each([
    ['a command the firmware does not name', 22, 'Takeoff', 'Navigation'],
    ['a command outside the table', 300, 'CMD 300', 'Do'],
  ])('keeps %s choosable as itself', (_, current, label, group) => {
    const options = commandChoices({ vehicleType: 'copter', supported: [16], current, t })
    expect(options.at(-1)).toEqual({ value: current, label, group })
  })

  it.each([
    ['a list per vehicle type', { supportedMissionCommands: (family) => (family === 'rover' ? [16, 194] : [16]) }, [16, 194]],
    ['one list', { supportedMissionCommands: [16, 20] }, [16, 20]],
    ['no list', {}, null],
    ['no plugin', null, null],
  ])('reads the firmware\'s commands from %s', (_, plugin, expected) => {
    expect(supportedCommands(plugin, 'rover')).toEqual(expected)
  })
})

describe('list menu actions', () => {
  const mission = () => ({
    items: [{ seq: 1 }, { seq: 2 }],
    insertWaypoint: vi.fn(), moveUp: vi.fn(), moveDown: vi.fn(), removeWaypoint: vi.fn(), removeSelected: vi.fn(),
  })
  it.each([
    ['insert-above', 0, 'insertWaypoint', [-1, 0, 0]],
    ['insert-below', 1, 'insertWaypoint', [1, 0, 0]],
    ['move-down', 0, 'moveDown', [0]],
    ['delete', 1, 'removeWaypoint', [1]],
    ['delete-selected', 1, 'removeSelected', []],
  ])('%s on row %i', (action, index, operation, args) => {
    const store = mission()
    runListAction(store, action, index, { edit: vi.fn(), flyTo: vi.fn() })
    expect(store[operation].mock.calls).toEqual([args])
  })

  it('leaves going to an item to the page, with the item\'s number', () => {
    const hooks = { edit: vi.fn(), flyTo: vi.fn() }
    runListAction(mission(), 'fly-to', 1, hooks)
    runListAction(mission(), 'edit', 0, hooks)
    expect([hooks.flyTo.mock.calls, hooks.edit.mock.calls]).toEqual([[[2]], [[0]]])
  })
})

describe('home from the vehicle', () => {
  it.each([
    ['a position and GPS altitude', { position: { lat: 22.5, lng: 113.9 }, gpsAltMsl: 35.5 }, { lat: 22.5, lng: 113.9, alt: 35.5 }],
    ['no GPS altitude', { position: { lat: 22.5, lng: 113.9 } }, { lat: 22.5, lng: 113.9, alt: 0 }],
    ['an unknown latitude', { position: { lat: null, lng: null }, gpsAltMsl: 35 }, null],
    ['no telemetry', null, null],
  ])('%s', (_, telemetry, home) => {
    expect(homeFromVehicle(telemetry)).toEqual(home)
  })
})

describe('stable rows', () => {
  it('keeps the old object of a row that reads the same and takes the new one otherwise', () => {
    const old = [{ seq: 1, altitude: { text: '50m' }, params: [] }, { seq: 2, altitude: { text: '60m' }, params: [{ index: 1 }] }]
    const next = [{ seq: 1, altitude: { text: '50m' }, params: [] }, { seq: 2, altitude: { text: '60m' }, params: [{ index: 2 }] }, { seq: 3 }]
    const rows = stableRows(old, next)
    expect([rows[0] === old[0], rows[1] === next[1], rows[2] === next[2]]).toEqual([true, true, true])
  })
})

describe('cached texts', () => {
  it('asks the catalogue once per key and values', () => {
    const t = vi.fn((key, values) => `${key}:${values?.n ?? ''}`)
    const cached = cachedTexts(t, 2)
    expect([cached('a'), cached('a'), cached('b', { n: 1 }), cached('b', { n: 2 }), cached('b', { n: 1 })]).toEqual(['a:', 'a:', 'b:1', 'b:2', 'b:1'])
    expect(t).toHaveBeenCalledTimes(4) // the limit of 2 cleared the cache before b:2
  })
})

describe('altitude profile chart', () => {
  const points = [
    { distance: 0, alt: 12, label: 'Home', color: '#ff0000', size: 8, index: -1 },
    { distance: 1250, alt: 80, label: '#3 <Waypoint>', color: '#00ff00', size: 6, index: 2 },
  ]
  it('puts each point in its colour and size, and tells its altitude and distance', () => {
    const series = profileOption(points, t).series[0]
    expect(series.data.map(({ value, symbolSize, itemStyle }) => [value, symbolSize, itemStyle.color])).toEqual([
      [[0, 12], 8, '#ff0000'], [[1250, 80], 6, '#00ff00'],
    ])
    expect(profileTooltip(points[1], t)).toBe('<b>#3 &lt;Waypoint&gt;</b><br>Alt: 80 m<br>Dist: 1.25 km')
    expect(profileOption(points, t).xAxis.axisLabel.formatter(1500)).toBe('1.5k')
  })

  it.each([[0, -1], [1, 2], [5, -1]])('a click on point %i focuses item %i', (dataIndex, index) => {
    expect(pickedIndex(points, dataIndex)).toBe(index)
  })
})
