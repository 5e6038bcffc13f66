import { describe, expect, it } from 'vitest'
import en from '../../locales/en/mission/tol.js'
import {
  LAND_AT, TOL_PRESETS, TOL_SETTINGS, TolError, applyPreset, approachBearing, defaultTolSettings, fcLoiterRadius,
  isSettingShown, landingArgs, landingPointFor, landingRunStart, landingSequence, takeoffArgs, takeoffRunLength,
  takeoffSequence, tolPreview,
} from './sequences.js'

// Positions as metres north and east of a reference point, by a flat-earth conversion of our own (good to
// centimetres over a few kilometres), so that the geometry is checked apart from the spherical model.
const R = 6371000
const REF = { lat: 22.5, lng: 113.9 }
const at = (north, east) => ({
  lat: REF.lat + (north / R) * (180 / Math.PI),
  lng: REF.lng + (east / (R * Math.cos((REF.lat * Math.PI) / 180))) * (180 / Math.PI),
})
const offsetOf = (p, from) => ({
  north: ((p.lat - from.lat) * Math.PI / 180) * R,
  east: ((p.lng - from.lng) * Math.PI / 180) * R * Math.cos((from.lat * Math.PI) / 180),
})
const expectOffset = (p, from, [north, east]) => {
  const o = offsetOf(p, from)
  expect(o.north).toBeCloseTo(north, 0)
  expect(o.east).toBeCloseTo(east, 0)
}

const HOME = at(0, 0)
const navAt = (...offsets) => offsets.map(([north, east]) => ({ ...at(north, east), alt: 50 }))

// The panel's way to a landing: settings, land at, the landing point it picks, the rows the store would add.
function plan({ vehicleType, landAt, doLandStart = true, nav = [], mapPoint = null, home = HOME, ...rest }) {
  const settings = { ...defaultTolSettings(vehicleType), landAt, doLandStart, ...rest }
  const landingPoint = landingPointFor({ landAt, mapPoint, navPoints: nav, home })
  const landing = landingPoint && landingSequence({ navPoints: nav, home, ...landingArgs(settings, landingPoint) })
  return { landingPoint, landing }
}

const MAP_1KM_SOUTH_OF_LAST = { nav: navAt([1000, 0]), mapPoint: at(0, 0) }
// North of home, so that home to the landing point is not the leg's direction.
const EASTBOUND_LEG = { nav: navAt([1000, 500], [1000, 1500]) }

describe('takeoff and landing sequences', () => {
  // landing: [commands, landing point (north, east), loiter point, guide point] (offsets from the landing point)
  it.each([
    ['a copter lands at home with an empty mission', { vehicleType: 'copter', landAt: LAND_AT.HOME },
      { commands: [21], landingPoint: [0, 0] }],
    ['a copter lands on the last waypoint', { vehicleType: 'copter', landAt: LAND_AT.LAST_WP, nav: navAt([200, 300]) },
      { commands: [21], landingPoint: [200, 300] }],
    ['a plane approaching from its last waypoint 1 km north loiters north, on the way in',
      { vehicleType: 'plane', landAt: LAND_AT.MAP, ...MAP_1KM_SOUTH_OF_LAST },
      { commands: [189, 31, 16, 21], landingPoint: [0, 0], loiter: [300, 0], guide: [99, 0], bearing: 180 }],
    ['without DO_LAND_START', { vehicleType: 'plane', landAt: LAND_AT.MAP, doLandStart: false, ...MAP_1KM_SOUTH_OF_LAST },
      { commands: [31, 16, 21], landingPoint: [0, 0], loiter: [300, 0], guide: [99, 0], bearing: 180 }],
    ['a VTOL ends with its own land', { vehicleType: 'vtol', landAt: LAND_AT.MAP, ...MAP_1KM_SOUTH_OF_LAST },
      { commands: [189, 31, 16, 85], landingPoint: [0, 0], loiter: [300, 0], guide: [99, 0], bearing: 180 }],
    ['landing on the last waypoint continues the last leg', { vehicleType: 'plane', landAt: LAND_AT.LAST_WP, ...EASTBOUND_LEG },
      { commands: [189, 31, 16, 21], landingPoint: [1000, 1500], loiter: [0, -300], guide: [0, -99], bearing: 90 }],
    ['a map point on the last waypoint continues the last leg too',
      { vehicleType: 'plane', landAt: LAND_AT.MAP, mapPoint: at(1000, 1500), ...EASTBOUND_LEG },
      { commands: [189, 31, 16, 21], landingPoint: [1000, 1500], loiter: [0, -300], guide: [0, -99], bearing: 90 }],
    ['one waypoint to land on: the approach comes from home', { vehicleType: 'plane', landAt: LAND_AT.LAST_WP, nav: navAt([-800, 0]), approachDistance: 500 },
      { commands: [189, 31, 16, 21], landingPoint: [-800, 0], loiter: [500, 0], guide: [165, 0], bearing: 180 }],
    ['Map without a point falls back to home', { vehicleType: 'plane', landAt: LAND_AT.MAP, nav: navAt([0, -1000]) },
      { commands: [189, 31, 16, 21], landingPoint: [0, 0], loiter: [0, -300], guide: [0, -99], bearing: 90 }],
    ['Last WP without waypoints falls back to home', { vehicleType: 'copter', landAt: LAND_AT.LAST_WP },
      { commands: [21], landingPoint: [0, 0] }],
    ['without home nor a point there is no landing', { vehicleType: 'copter', landAt: LAND_AT.HOME, home: null },
      { landingPoint: null }],
  ])('%s', (_, setup, want) => {
    const { landingPoint, landing } = plan(setup)
    if (want.landingPoint === null) {
      expect(landingPoint).toBeNull()
      return
    }
    expectOffset(landingPoint, HOME, want.landingPoint)
    expect(landing.rows.map((r) => r.command)).toEqual(want.commands)
    expect(landing.rows.every((r) => r.frame === 3 && r.seq === null)).toBe(true)
    const touchdown = landing.rows[landing.rows.length - 1]
    expect(touchdown).toMatchObject({ lat: landingPoint.lat, lng: landingPoint.lng, alt: 0 })
    if (!want.loiter) {
      expect(landing.loiterCenter).toBeNull()
      return
    }
    // East-west legs are great circles: a thousandth of a degree off the parallel's bearing.
    expect(landing.approachBearing).toBeCloseTo(want.bearing, 1)
    const [loiter, guide] = landing.rows.slice(-3)
    const marker = landing.rows.find((r) => r.command === 189)
    expectOffset(loiter, landingPoint, want.loiter)
    expectOffset(guide, landingPoint, want.guide)
    expect(loiter).toMatchObject({ alt: 50, param1: 1, param2: 60 })
    expect(guide).toMatchObject({ alt: 20 })
    if (want.commands[0] === 189) expect(marker).toMatchObject({ lat: loiter.lat, lng: loiter.lng, alt: 50 })
    else expect(marker).toBeUndefined()
    expect(touchdown).toMatchObject(touchdown.command === 85 ? { param3: 20 } : { param1: 30 })
  })

  it.each([
    ['a plane landing at home with an empty mission', { vehicleType: 'plane', landAt: LAND_AT.HOME }],
    ['a plane landing on its only waypoint, which is home', { vehicleType: 'vtol', landAt: LAND_AT.LAST_WP, nav: navAt([0, 0]) }],
    ['a plane landing where its last leg has no length', { vehicleType: 'plane', landAt: LAND_AT.LAST_WP, nav: navAt([0, 0], [0, 0]) }],
  ])('refuses without an approach direction: %s', (_, setup) => {
    let error
    try {
      plan(setup)
    } catch (err) {
      error = err
    }
    expect(error).toBeInstanceOf(TolError)
    expect(error).toMatchObject({ key: 'mission.tol.noApproach', message: en.noApproach })
  })

  it('the approach prefers the way in to the landing point over the last leg', () => {
    // Last leg heads east; the landing point lies south of the last waypoint.
    const bearingIn = approachBearing({ navPoints: navAt([0, 0], [0, 1000]), home: HOME, landingPoint: at(-1000, 1000) })
    expect(bearingIn).toBeCloseTo(180, 3)
  })

  // takeoff: [commands, altitudes, param1, param2 of the loiter]
  it.each([
    ['a copter takes off at home with the pitch', { vehicleType: 'copter' }, [[22, 50, 15]]],
    ['a plane climbs in a loiter above the takeoff', { vehicleType: 'plane', loiterClimb: true, loiterClimbRadius: 80 },
      [[22, 50, 15], [31, 100, 0, 80]]],
    ['a loiter climb to 40 m after a 50 m takeoff adds no loiter', { vehicleType: 'plane', loiterClimb: true, loiterClimbAlt: 40 },
      [[22, 50, 15]]],
    ['a copter has no loiter climb', { vehicleType: 'copter', loiterClimb: true }, [[22, 50, 15]]],
  ])('%s', (_, patch, want) => {
    const settings = { ...defaultTolSettings(), ...patch }
    const takeoff = takeoffSequence({ home: HOME, ...takeoffArgs(settings) })
    expect(takeoff.map((r) => [r.command, r.alt, r.param1, ...(r.command === 31 ? [r.param2] : [])])).toEqual(want)
    expect(takeoff.every((r) => r.lat === HOME.lat && r.lng === HOME.lng)).toBe(true)
  })

  it('takes off at 0, 0 without home', () => {
    expect(takeoffSequence({ home: null, alt: 30 })[0]).toMatchObject({ command: 22, lat: 0, lng: 0, alt: 30, param1: 15 })
  })
})

describe('preview', () => {
  const settings = (patch) => ({ ...defaultTolSettings('plane'), ...patch })

  it('without home there are no takeoff points', () => {
    const preview = tolPreview({ settings: settings(), home: null, landingPoint: null })
    expect(preview).toMatchObject({ takeoff: [], landing: [], landingPoint: null, loiterCenter: null })
  })

  it('shows a plane\'s sequences as the store adds them, without the DO_LAND_START marker', () => {
    const nav = navAt([1000, 0])
    const preview = tolPreview({ settings: settings({ loiterClimb: true, approachAlt: 70, landAlt: 2 }), home: HOME, navPoints: nav, landingPoint: HOME })
    expect(preview.takeoff.map((p) => [p.command, p.alt])).toEqual([[22, 50], [31, 100]])
    expect(preview.landing.map((p) => [p.command, p.alt])).toEqual([[31, 70], [16, 20], [21, 2]])
    expect(preview).toMatchObject({ loiterRadius: 60, landingPoint: { lat: HOME.lat, lng: HOME.lng }, errorKey: null })
    expect(preview.approachBearing).toBeCloseTo(180, 3)
    expect(preview.loiterCenter).toEqual({ lat: preview.landing[0].lat, lng: preview.landing[0].lng })
  })

  it.each([
    ['a VTOL touches down with its own land', 'vtol', [31, 16, 85]],
    ['a copter lands straight down', 'copter', [21]],
  ])('%s', (_, vehicleType, commands) => {
    const preview = tolPreview({ settings: settings({ vehicleType }), home: HOME, navPoints: navAt([1000, 0]), landingPoint: HOME })
    expect(preview.landing.map((p) => p.command)).toEqual(commands)
    if (vehicleType === 'copter') expect(preview).toMatchObject({ loiterCenter: null, approachBearing: null, loiterRadius: null })
  })

  it('names the refusal when a plane has no approach, and keeps the takeoff', () => {
    const preview = tolPreview({ settings: settings(), home: HOME, navPoints: [], landingPoint: HOME })
    expect(preview).toMatchObject({ landing: [], errorKey: 'mission.tol.noApproach', loiterCenter: null })
    expect(preview.takeoff).toHaveLength(1)
  })
})

describe('presets and settings', () => {
  it.each([
    ['a small plane keeps its own values', 'plane_small', {
      vehicleType: 'plane', takeoffAlt: 50, pitch: 15, loiterRadius: 50, loiterClimbRadius: 50, loiterClimbAlt: 80, loiterClimb: true,
      approachAlt: 40, approachDistance: 200, guideAlt: 15, abortAlt: 25,
    }],
    ['a copter\'s zeros become the usual values and switch the loiter climb off', 'copter_small', {
      vehicleType: 'copter', takeoffAlt: 30, pitch: 0, loiterRadius: 60, loiterClimbRadius: 60, loiterClimbAlt: 100, loiterClimb: false,
      approachAlt: 50, approachDistance: 300, guideAlt: 20, abortAlt: 30,
    }],
    ['a VTOL\'s pitch 0 stays 0', 'vtol', { vehicleType: 'vtol', pitch: 0, loiterClimb: true, loiterClimbAlt: 100 }],
  ])('%s', (_, key, want) => {
    const before = { ...defaultTolSettings('copter'), loiterClimb: true, landAt: LAND_AT.MAP, landAlt: 4 }
    const after = applyPreset(before, key)
    expect(after).toMatchObject({ ...want, landAt: LAND_AT.MAP, landAlt: 4, frame: 3 })
    expect(before.vehicleType).toBe('copter')
  })

  it('an unknown preset changes nothing', () => {
    const settings = defaultTolSettings('plane')
    expect(applyPreset(settings, 'glider')).toBe(settings)
  })

  it('every preset has a label in the catalogue', () => {
    for (const { labelKey } of Object.values(TOL_PRESETS)) expect(en[labelKey.replace('mission.tol.', '')]).toBeTruthy()
  })

  it('the defaults lie within their limits; the vehicle type comes from telemetry, else copter', () => {
    for (const [name, s] of Object.entries(TOL_SETTINGS)) {
      if ('min' in s) expect(s.default >= s.min && s.default <= s.max, name).toBe(true)
    }
    expect(defaultTolSettings(undefined).vehicleType).toBe('copter')
    expect(defaultTolSettings('vtol')).toMatchObject({ vehicleType: 'vtol', takeoffAlt: 50, landAt: LAND_AT.HOME, doLandStart: true, loiterClimb: false })
  })

  it.each([
    ['takeoffAlt', 'copter', false, true],
    ['pitch', 'copter', false, false],
    ['pitch', 'vtol', false, true],
    ['loiterClimbAlt', 'plane', false, false],
    ['loiterClimbAlt', 'plane', true, true],
    ['loiterClimbRadius', 'copter', true, false],
  ])('%s for a %s (loiter climb %s) shown: %s', (name, vehicleType, loiterClimb, shown) => {
    expect(isSettingShown(name, { vehicleType, loiterClimb })).toBe(shown)
  })
})

describe('the runs the removals take', () => {
  const run = (...commands) => commands.map((command, i) => ({ seq: i + 1, command }))

  it.each([
    ['a takeoff with its loiter climb', run(22, 31, 16), 2],
    ['a VTOL takeoff', run(84, 16), 1],
    ['a loiter that does not follow the takeoff stays', run(22, 16, 31), 1],
    ['no takeoff first', run(16, 22), 0],
    ['an empty mission', [], 0],
  ])('takeoff: %s', (_, items, length) => {
    expect(takeoffRunLength(items)).toBe(length)
  })

  it.each([
    ['a plane\'s sequence after a waypoint keeps the waypoint', run(16, 189, 31, 16, 21), 1],
    ['a lone waypoint after a land keeps everything', run(16, 21, 16), 3],
    ['a waypoint first in the list stays', run(16, 85), 1],
    ['a whole list of landing rows goes', run(189, 31, 21), 0],
    ['a copter\'s land takes the waypoint before it', run(22, 16, 21), 1],
    ['an empty mission', [], 0],
  ])('landing: %s', (_, items, start) => {
    expect(landingRunStart(items)).toBe(start)
  })
})

describe('the flight controller\'s loiter radius', () => {
  const p = (name, value) => ({ name, value })
  it.each([
    ['none of the names', [p('RTL_ALT', 30)], null],
    ['WP_LOITER_RAD', [p('WP_LOITER_RAD', 80)], 80],
    ['the first name wins whatever the list order', [p('NAV_LOITER_RAD', 50), p('WP_LOITER_RAD', 90), p('LOITER_RADIUS', 70)], 70],
    ['a first name at 0 gives none, the later ones are not read', [p('NAV_LOITER_RAD', 50), p('LOITER_RADIUS', 0)], null],
    ['a negative value gives none', [p('WP_LOITER_RAD', -60)], null],
    ['no list', undefined, null],
  ])('%s', (_, params, radius) => {
    expect(fcLoiterRadius(params)).toBe(radius)
  })
})
