import fc from 'fast-check'
import { describe, expect, it } from 'vitest'
import mavlinkMappings from 'mavlink-mappings'
import en from '../locales/en.js'
import zh from '../locales/zh-CN.js'
import {
  CMD_CATEGORY, COMMAND_LIST, CONDITION_COMMANDS, DO_COMMANDS, FRAME_OPTIONS, MISSION_COMMANDS, NAV_COMMANDS,
  bearing, createMissionItem, destinationPoint, filterCommandsForFirmware, filterCommandsForVehicle,
  getCommandDef, getDefaultFrame, hasPosition, haversineDistance,
} from './missionModel.js'

const EARTH_RADIUS = 6371000
const METRES_PER_DEGREE_OF_ARC = (Math.PI * EARTH_RADIUS) / 180
const ids = (list) => list.map((cmd) => cmd.id)
const lookUp = (catalogue, key) => key.split('.').reduce((node, part) => node?.[part], catalogue)
const angleBetween = (a, b) => Math.abs(((a - b + 540) % 360) - 180)

describe('command table', () => {
  // MAVLink's own enumeration, generated apart from ours, names every command.
  const MAV_CMD = { ...mavlinkMappings.common.MavCmd, ...mavlinkMappings.ardupilotmega.MavCmd }
  const GROUP_BY_PREFIX = { NAV: 'nav', CONDITION: 'condition', DO: 'do' }
  // The planner lists the landing sequence's start with the navigation commands and the rover's
  // yaw-and-speed with the do commands, against their MAVLink names.
  const REGROUPED = { DO_LAND_START: 'nav', NAV_SET_YAW_SPEED: 'do' }

  it('holds only MAVLink commands, each in the group its MAVLink name says, apart from the two regrouped', () => {
    const wrong = COMMAND_LIST
      .map((cmd) => ({ id: cmd.id, name: MAV_CMD[cmd.id], category: cmd.category }))
      .filter(({ name, category }) => !name || category !== (REGROUPED[name] ?? GROUP_BY_PREFIX[name.split('_')[0]]))
    expect(wrong).toEqual([])
  })

  it('splits the list into the three groups, each in ascending command id', () => {
    const groups = [NAV_COMMANDS, CONDITION_COMMANDS, DO_COMMANDS]
    expect(groups.map((group) => new Set(group.map((cmd) => cmd.category)))).toEqual(
      [CMD_CATEGORY.NAV, CMD_CATEGORY.CONDITION, CMD_CATEGORY.DO].map((category) => new Set([category])))
    expect(groups.flatMap(ids).sort((a, b) => a - b)).toEqual(ids(COMMAND_LIST))
    for (const list of [COMMAND_LIST, ...groups]) expect(ids(list)).toEqual([...ids(list)].sort((a, b) => a - b))
    expect(COMMAND_LIST.every((cmd) => MISSION_COMMANDS[cmd.id] === cmd)).toBe(true)
  })

  it('gives every parameter a MAVLink index, consistent limits and distinct choices', () => {
    const bad = COMMAND_LIST.flatMap((cmd) => Object.entries(cmd.params)
      .filter(([index, p]) => !['1', '2', '3', '4', '5'].includes(index)
        || (p.min !== undefined && p.max !== undefined && p.min >= p.max)
        || (p.step !== undefined && !(p.step > 0))
        || (p.options && new Set(p.options.map((o) => o.value)).size !== p.options.length))
      .map(([index]) => `${cmd.id}/${index}`))
    expect(bad).toEqual([])
  })

  it.each([
    ['relay', 181, 0, 'Relay 1'],
    ['relay', 182, 3, 'Relay 4'],
    ['servo', 183, 1, 'Servo 1'],
    ['servo', 184, 16, 'Servo 16'],
    ['gripper', 211, 2, 'Gripper 2'],
  ])('labels the %s choice of command %i valued %i as "%s"', (_, command, value, label) => {
    const options = MISSION_COMMANDS[command].params[1].options
    expect(options.find((o) => o.value === value)).toEqual({ value, label })
    expect(options.every((o) => o.labelKey === undefined)).toBe(true)
  })

  it('refuses changes to the shared definitions', () => {
    expect(() => { MISSION_COMMANDS[16].params[1].min = 5 }).toThrow(TypeError)
    expect(() => { MISSION_COMMANDS[181].params[1].options.push({ value: 9, label: 'x' }) }).toThrow(TypeError)
  })
})

describe('command texts', () => {
  const usedKeys = [
    ...FRAME_OPTIONS.map((f) => f.labelKey),
    ...Object.values(CMD_CATEGORY).map((c) => `mission.cmdGroup.${c}`),
    ...COMMAND_LIST.flatMap((cmd) => [
      cmd.nameKey,
      ...Object.values(cmd.params).flatMap((p) => [p.labelKey, ...(p.options ?? []).map((o) => o.labelKey)]),
    ]),
  ].filter(Boolean)

  it.each([['en', en], ['zh-CN', zh]])('%s: has a text for every key the table names', (_, catalogue) => {
    expect(usedKeys.filter((key) => typeof lookUp(catalogue, key) !== 'string')).toEqual([])
  })

  it('has no text under the command sections that the table does not name', () => {
    const used = new Set(usedKeys)
    const unused = ['frame', 'cmdGroup', 'cmd', 'param', 'opt']
      .flatMap((section) => Object.keys(en.mission[section]).map((key) => `mission.${section}.${key}`))
      .filter((key) => !used.has(key))
    expect(unused).toEqual([])
  })
})

describe('command filters', () => {
  const FAMILIES = ['copter', 'plane', 'rover', 'sub']
  // Which families are offered each kind of command (a representative of each kind).
  it.each([
    [16, 'waypoint', ['copter', 'plane', 'rover', 'sub']],
    [17, 'loiter unlimited', ['copter', 'plane']],
    [208, 'parachute', ['copter', 'plane']],
    [84, 'VTOL takeoff', ['plane']],
    [223, 'engine control', ['plane']],
    [94, 'payload place', ['copter']],
    [216, 'sprayer', ['copter']],
    [194, 'set reverse', ['rover']],
    [213, 'set yaw and speed', ['rover']],
  ])('offers command %i (%s) to %j', (command, _, offered) => {
    const families = FAMILIES.filter((family) => ids(filterCommandsForVehicle(COMMAND_LIST, family)).includes(command))
    expect(families).toEqual(offered)
  })

  it('drops every copter, plane and copter-or-plane command for a rover', () => {
    const dropped = ids(COMMAND_LIST).filter((id) => !ids(filterCommandsForVehicle(COMMAND_LIST, 'rover')).includes(id))
    // Loiters, land, takeoff, continue-and-change-alt, loiter-to-alt, spline waypoint, VTOL takeoff
    // and land, payload place, land start, parachute, sprayer, engine control.
    expect(dropped).toEqual([17, 18, 19, 21, 22, 30, 31, 82, 84, 85, 94, 189, 208, 216, 223])
  })

  it.each([undefined, null, ''])('returns the list itself for the vehicle type %j', (vehicleType) => {
    expect(filterCommandsForVehicle(COMMAND_LIST, vehicleType)).toBe(COMMAND_LIST)
  })

  it.each([
    ['absent', undefined, ids(COMMAND_LIST)],
    ['null', null, ids(COMMAND_LIST)],
    ['empty', [], []],
    ['with an unknown id, in any order', [999, 20, 16], [16, 20]],
  ])('keeps, for a firmware list %s, the listed commands', (_, supported, kept) => {
    expect(ids(filterCommandsForFirmware(COMMAND_LIST, supported))).toEqual(kept)
  })

  it('applies the firmware list after the vehicle filter, per group', () => {
    const rover = filterCommandsForVehicle(DO_COMMANDS, 'rover')
    expect(ids(filterCommandsForFirmware(rover, [16, 178, 194, 208]))).toEqual([178, 194])
  })
})

describe('command definitions and defaults', () => {
  it.each([undefined, 'copter', 'rover'])('stands in for a command outside the table (vehicle %s)', (vehicleType) => {
    const def = getCommandDef(999, vehicleType)
    expect(def).toEqual({ id: 999, category: 'do', hasLocation: false, hasAlt: false, params: {} })
    expect(def.nameKey).toBeUndefined()
  })

  it.each([
    [16, 'waypoint', 3],
    [20, 'return to launch', 2],
    [178, 'change speed', 2],
    [113, 'altitude but no position', 2],
    [189, 'land start, with a position', 3],
    [179, 'set home, with a position', 3],
    [999, 'outside the table', 3],
  ])('gives command %i (%s) the default frame %i', (command, _, frame) => {
    expect(getDefaultFrame(command)).toBe(frame)
  })

  // DO_CHANGE_SPEED by family: shown parameters and the speed types offered.
  it.each([
    [undefined, ['1', '2', '3'], [0, 1, 2, 3]],
    ['copter', ['1', '2', '3'], [0, 1, 2, 3]],
    ['sub', ['1', '2', '3'], [0, 1, 2, 3]],
    ['plane', ['1', '2', '3'], [0, 1]],
    ['rover', ['2'], undefined],
  ])('adjusts the change-speed fields for %s', (vehicleType, shown, speedTypes) => {
    const def = getCommandDef(178, vehicleType)
    expect(Object.keys(def.params)).toEqual(shown)
    expect(def.params[1]?.options.map((o) => o.value)).toEqual(speedTypes)
    expect(def.params[2]).toEqual({ labelKey: 'mission.param.speed', unit: 'm/s', min: -1, step: 0.5 })
    expect(def).toMatchObject({ id: 178, nameKey: 'mission.cmd.doChangeSpeed', category: 'do', hasLocation: false })
  })

  it('leaves the table entry and the other commands alone after a family adjustment', () => {
    getCommandDef(178, 'plane')
    getCommandDef(178, 'rover')
    expect(getCommandDef(178)).toBe(MISSION_COMMANDS[178])
    expect(MISSION_COMMANDS[178].params[1].options).toHaveLength(4)
    expect(getCommandDef(16, 'rover')).toBe(MISSION_COMMANDS[16])
  })

  it.each([
    ['sequence 5, return to launch', [5, 20], { seq: 5, command: 20, frame: 2 }],
    ['the default command', [1], { seq: 1, command: 16, frame: 3 }],
    ['a given absolute frame (0)', [2, 16, 0], { seq: 2, command: 16, frame: 0 }],
    ['a given terrain frame', [3, 22, 10], { seq: 3, command: 22, frame: 10 }],
    ['a command outside the table', [4, 999], { seq: 4, command: 999, frame: 3 }],
  ])('creates a new item for %s', (_, args, expected) => {
    expect(createMissionItem(...args)).toEqual({
      ...expected, param1: 0, param2: 0, param3: 0, param4: 0, lat: 0, lng: 0, alt: 50, autocontinue: 1,
    })
  })

  it('creates a fresh item each time', () => {
    const first = createMissionItem(1)
    first.lat = 10
    expect(createMissionItem(1).lat).toBe(0)
  })

  it.each([
    [{ lat: 0, lng: 0 }, false],
    [{ lat: 0, lng: 12.5 }, true],
    [{ lat: -33.9, lng: 0 }, true],
    [{ lat: 1e-9, lng: 0 }, true],
    [null, false],
  ])('tells whether %j has a position: %s', (item, expected) => {
    expect(hasPosition(item)).toBe(expected)
  })
})

describe('spherical measures', () => {
  it.each([
    ['one degree along a meridian', [10, 20, 11, 20], METRES_PER_DEGREE_OF_ARC, 0],
    ['one degree along the equator, east', [0, 20, 0, 21], METRES_PER_DEGREE_OF_ARC, 90],
    ['one degree south', [0, 20, -1, 20], METRES_PER_DEGREE_OF_ARC, 180],
    ['one degree west', [0, 20, 0, 19], METRES_PER_DEGREE_OF_ARC, 270],
    ['across the antimeridian, east', [0, 179.5, 0, -179.5], METRES_PER_DEGREE_OF_ARC, 90],
    ['across the antimeridian, west', [0, -179.5, 0, 179.5], METRES_PER_DEGREE_OF_ARC, 270],
    ['to the antipode along a meridian', [0, 0, 0, 180], Math.PI * EARTH_RADIUS, 90],
    ['an equal point', [47.1, 8.5, 47.1, 8.5], 0, 0],
  ])('measures %s', (_, [lat1, lng1, lat2, lng2], distance, initialBearing) => {
    expect(haversineDistance(lat1, lng1, lat2, lng2)).toBeCloseTo(distance, 6)
    expect(bearing(lat1, lng1, lat2, lng2)).toBeCloseTo(initialBearing, 9)
  })

  it('keeps the bearing in [0, 360) when it points just west of north', () => {
    const b = bearing(0, 0, 10, -1e-6)
    expect(b).toBeGreaterThan(359.99)
    expect(b).toBeLessThan(360)
  })

  it('comes back to its start: distance and bearing to a destination are the ones it was made with', () => {
    const start = fc.record({
      lat: fc.double({ min: -85, max: 85, noNaN: true }),
      lng: fc.double({ min: -180, max: 180, maxExcluded: true, noNaN: true }),
      heading: fc.double({ min: 0, max: 360, maxExcluded: true, noNaN: true }),
      distance: fc.double({ min: 1, max: 5e6, noNaN: true }),
    })
    fc.assert(fc.property(start, ({ lat, lng, heading, distance }) => {
      const end = destinationPoint(lat, lng, heading, distance)
      expect(end.lng).toBeGreaterThanOrEqual(-180)
      expect(end.lng).toBeLessThan(180)
      expect(Math.abs(end.lat)).toBeLessThanOrEqual(90)
      // A micrometre, or a part in 10^11 of a long leg: what double-precision degrees hold.
      expect(Math.abs(haversineDistance(lat, lng, end.lat, end.lng) - distance)).toBeLessThan(1e-6 + distance * 1e-11)
      expect(angleBetween(bearing(lat, lng, end.lat, end.lng), heading)).toBeLessThan(1e-5)
    }), { seed: 0x4d15, numRuns: 500 })
  })

  it.each([
    ['nowhere at distance 0', [47.1, 8.5, 123, 0], { lat: 47.1, lng: 8.5 }],
    ['east across the antimeridian', [0, 179.5, 90, METRES_PER_DEGREE_OF_ARC], { lat: 0, lng: -179.5 }],
    ['west across the antimeridian', [0, -179.5, 270, METRES_PER_DEGREE_OF_ARC], { lat: 0, lng: 179.5 }],
    ['south from the north pole', [90, 0, 180, 10 * METRES_PER_DEGREE_OF_ARC], { lat: 80, lng: 0 }],
    ['north from the south pole', [-90, 0, 0, 10 * METRES_PER_DEGREE_OF_ARC], { lat: -80, lng: 0 }],
    ['north over the pole', [89, 0, 0, 2 * METRES_PER_DEGREE_OF_ARC], { lat: 89, lng: -180 }],
    ['north over the pole from the west', [89, -90, 0, 2 * METRES_PER_DEGREE_OF_ARC], { lat: 89, lng: 90 }],
  ])('goes %s', (_, [lat, lng, heading, distance], expected) => {
    const end = destinationPoint(lat, lng, heading, distance)
    expect(end.lat).toBeCloseTo(expected.lat, 9)
    expect(end.lng).toBeCloseTo(expected.lng, 9)
    expect(haversineDistance(lat, lng, end.lat, end.lng)).toBeCloseTo(distance, 4)
  })

  it('measures from the pole back to a point reached from it', () => {
    const end = destinationPoint(90, 0, 180, 500000)
    expect(haversineDistance(90, 0, end.lat, end.lng)).toBeCloseTo(500000, 4)
    expect(bearing(90, 0, end.lat, end.lng)).toBeCloseTo(180, 9)
  })
})
