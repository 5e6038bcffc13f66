import { describe, expect, it } from 'vitest'
import { checkMission, frameStats } from './missionCheck.js'

const HOME = { lat: 47, lng: 8 }
const WP_AT = { lat: 47.001, lng: 8 }
const item = (seq, command, frame, alt, at = {}) => ({ seq, command, frame, alt, lat: 0, lng: 0, ...at })
// Metres due north of a point, as degrees of latitude on the spherical earth.
const north = (at, metres) => ({ lat: at.lat + (metres / 6371000) * (180 / Math.PI), lng: at.lng })

const ALTITUDE_KEYS = ['altBelowTerrain', 'altBelowHome', 'altBelowHomeMsl', 'altLowClearance', 'altUnderGround', 'altNearTerrain']
  .map((name) => `mission.warn.${name}`)

// One waypoint (seq 2) after a takeoff at home and before a return to launch; only its altitude findings.
function altitudeFindings({ vehicleType, frame, alt, homeAlt, terrain }) {
  const items = [item(1, 22, 3, 10, HOME), item(2, 16, frame, alt, WP_AT), item(3, 20, 2, 0)]
  const elevationAt = (lat, lng) => (lat === WP_AT.lat && lng === WP_AT.lng ? terrain : undefined)
  return checkMission({ items, home: { ...HOME, alt: homeAlt }, vehicleType, elevationAt })
    .filter((w) => ALTITUDE_KEYS.includes(w.key))
    .map((w) => [w.index, w.severity, w.key.replace('mission.warn.', ''), w.params])
}

describe('the altitude check of a waypoint', () => {
  const low = (alt, min) => [[1, 'warn', 'altLowClearance', { seq: 2, alt, min }]]
  it.each([
    // vehicle, frame, alt, home alt (null: unknown), terrain (undefined: unknown, null: the service had none), findings
    ['copter', 3, 1.5, null, undefined, low('1.5', 2)],
    ['copter', 3, 1.5, 400, undefined, low('1.5', 2)],
    ['copter', 3, 1.5, 400, 390, []],
    // An unknown home altitude is no height above the sea: the ground there cannot be compared.
    ['copter', 3, 1.5, null, 390, low('1.5', 2)],
    ['copter', 3, 50, null, 460, []],
    ['copter', 3, 50, 400, 460, [[1, 'error', 'altUnderGround', { seq: 2, alt: '450', terrain: '460' }]]],
    ['copter', 3, 50, 400, null, []],
    ['copter', 3, -3, 400, undefined, [[1, 'error', 'altBelowHome', { seq: 2, alt: '-3.0' }]]],
    ['copter', 0, 395, 400, undefined, [[1, 'error', 'altBelowHomeMsl', { seq: 2, alt: '395', home: '400' }]]],
    ['copter', 0, 401, 400, undefined, low('1.0', 2)],
    ['copter', 0, 395, null, undefined, []],
    ['copter', 0, 391, null, 390, [[1, 'warn', 'altNearTerrain', { seq: 2, clr: '1.0', min: 2, terrain: '390' }]]],
    ['copter', 0, 385, 400, 390, [[1, 'error', 'altUnderGround', { seq: 2, alt: '385', terrain: '390' }]]],
    ['heli', 0, 1, 0, undefined, []],
    ['copter', 10, 0, 400, 390, [[1, 'error', 'altBelowTerrain', { seq: 2, alt: '0.0' }]]],
    ['copter', 10, 1, 400, 390, low('1.0', 2)],
    ['plane', 3, 120, 40, 150, [[1, 'warn', 'altNearTerrain', { seq: 2, clr: '10.0', min: 20, terrain: '150' }]]],
    ['plane', 3, 15, null, undefined, low('15.0', 20)],
    ['vtol', 10, 19.94, 400, 390, low('19.9', 20)],
    ['vtol', 10, 25, null, undefined, []],
    ['rover', 3, -3, 400, 460, []],
    ['boat', 0, 0, 400, undefined, []],
    ['sub', 10, -5, null, undefined, []],
    ['', 3, 1.5, null, undefined, low('1.5', 2)],
    ['blimp', 3, 1.5, 400, undefined, low('1.5', 2)],
  ])('%s, frame %s, %s m, home at %s m, ground %s m', (vehicleType, frame, alt, homeAlt, terrain, expected) => {
    expect(altitudeFindings({ vehicleType, frame, alt, homeAlt, terrain })).toEqual(expected)
  })
})

describe('checkMission', () => {
  it('has nothing to say about an empty mission, not even the missing home', () => {
    expect(checkMission({ items: [], home: null, vehicleType: 'copter' })).toEqual([])
  })

  it('lists the findings in order: mission, then item by item, then the frames', () => {
    const start = { lat: 22.3785, lng: 113.5485 }
    const items = [
      item(1, 16, 3, 1.5, start),
      item(2, 16, 3, 130, north(start, 1.2)),
      item(3, 21, 0, 10, north(start, 61234)),
    ]
    const findings = checkMission({ items, home: null, vehicleType: 'copter', elevationAt: () => 5 })
    expect(findings.map((w) => [w.index, w.severity, w.key.replace('mission.warn.', ''), w.params])).toEqual([
      [-1, 'error', 'noHome', {}],
      [0, 'info', 'noTakeoff', {}],
      [0, 'warn', 'altLowClearance', { seq: 1, alt: '1.5', min: 2 }],
      [1, 'warn', 'altJump', { from: 1, to: 2, delta: 129 }],
      [1, 'warn', 'segmentTooShort', { from: 1, to: 2, dist: '1.2' }],
      [2, 'warn', 'landAltNotZero', { seq: 3, alt: 10 }],
      [2, 'warn', 'altJump', { from: 2, to: 3, delta: 120 }],
      [2, 'warn', 'segmentTooLong', { from: 2, to: 3, dist: '61.2km' }],
      [-1, 'info', 'mixedFrames', {}],
    ])
  })

  it.each([
    ['a copter takeoff at 3 m', 'copter', [item(1, 22, 3, 3, HOME), item(2, 20, 2, 0)], [[0, 'error', 'takeoffTooLow', { seq: 1, alt: 3 }]]],
    ['a VTOL takeoff at 600 m', 'vtol', [item(1, 84, 3, 600, HOME), item(2, 85, 3, 0, WP_AT)],
      [[0, 'warn', 'takeoffTooHigh', { seq: 1, alt: 600 }], [1, 'warn', 'altJump', { from: 1, to: 2, delta: 600 }]]],
    ['a rover below home, with no end', 'rover', [item(1, 22, 3, 2.5, HOME), item(2, 16, 3, -40, WP_AT)],
      [[1, 'info', 'noLandOrRTL', {}], [0, 'error', 'takeoffTooLow', { seq: 1, alt: 2.5 }]]],
    ['a landing at 5.5 m', 'plane', [item(1, 22, 3, 30, HOME), item(2, 21, 3, 5.5, WP_AT)], [[1, 'warn', 'landAltNotZero', { seq: 2, alt: 5.5 }]]],
    ['an item without position between two placed ones', 'copter',
      [item(1, 22, 3, 10, HOME), item(2, 177, 2, 0), item(3, 16, 3, 10, north(HOME, 1))],
      [[2, 'info', 'noLandOrRTL', {}], [2, 'warn', 'segmentTooShort', { from: 1, to: 3, dist: '1.0' }]]],
    ['a waypoint not yet placed', 'copter', [item(1, 22, 3, 10, HOME), item(2, 16, 3, 200), item(3, 20, 2, 0)], []],
    ['one frame-0 item and a return to launch', 'copter', [item(1, 22, 0, 410, HOME), item(2, 20, 2, 0)], []],
  ])('%s', (_, vehicleType, items, expected) => {
    const findings = checkMission({ items, home: { ...HOME, alt: 400 }, vehicleType })
      .map((w) => [w.index, w.severity, w.key.replace('mission.warn.', ''), w.params])
    expect(findings).toEqual(expected)
  })
})

describe('frameStats', () => {
  it.each([
    ['three items in frames 3, 3 and 0', [[16, 3], [16, 3], [16, 0]], { counts: { 0: 1, 3: 2 }, total: 3, dominant: 3, mixed: true }],
    ['a tie goes to the lower frame', [[16, 10], [16, 0], [20, 2]], { counts: { 0: 1, 10: 1 }, total: 2, dominant: 0, mixed: true }],
    ['commands without altitude are not counted', [[16, 0], [20, 2], [177, 2]], { counts: { 0: 1 }, total: 1, dominant: 0, mixed: false }],
    ['nothing with an altitude', [[20, 2]], { counts: {}, total: 0, dominant: 3, mixed: false }],
  ])('%s', (_, rows, expected) => {
    expect(frameStats(rows.map(([command, frame], i) => item(i + 1, command, frame, 10)))).toEqual(expected)
  })
})
