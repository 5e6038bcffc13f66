import { describe, expect, it } from 'vitest'
import { commandName, waypointStyle, waypointTooltipLines } from './waypoints.js'
import { t } from './testCatalogue.js'

const START = 1700000000000

describe('waypoint markers', () => {
  it.each([
    [22, '#4caf50', '▲'], [84, '#4caf50', '▲'],
    [21, '#f44336', '▼'], [85, '#f44336', '▼'], [189, '#f44336', '▼'],
    [20, '#ff9800', '↺'],
    [17, '#2196f3', '◎'], [18, '#2196f3', '◎'], [19, '#2196f3', '◎'], [31, '#2196f3', '◎'],
    [80, '#e91e63', '◉'], [201, '#e91e63', '◉'],
    [16, '#9c27b0', '7'], [undefined, '#9c27b0', '7'],
  ])('command %s is %s with %s', (command, color, label) => {
    expect(waypointStyle({ seq: 7, command })).toEqual({ color, label })
  })

  it.each([[16, 'NAV_WAYPOINT'], [400, 'DO_VTOL_TRANSITION'], [4242, 'CMD_4242']])('command %s is named %s', (c, name) => {
    expect(commandName(c)).toBe(name)
  })
})

describe('waypoint tooltip', () => {
  const base = { seq: 3, timeMs: START + 65000, lat: 22.3781234, lng: 113.5481234, frame: 3, x: 0, y: 0, z: 25 }

  it('lists title, position, target, altitude, frame, parameters and time', () => {
    const lines = waypointTooltipLines({ ...base, command: 16, x: 22.39, y: 113.55, param1: 2, param2: 0, param4: 90 }, START, t)
    expect(lines).toEqual([
      'WP #3 — NAV_WAYPOINT',
      'Position: Latitude 22.3781234, Longitude 113.5481234',
      'Target Position: Latitude 22.3900000, Longitude 113.5500000',
      'Altitude: 25.00 m',
      'Frame: 3',
      'Hold: 2.00s',
      'Yaw: 90.00°',
      'Time: 01:05',
    ])
  })

  it.each([
    [{ command: 18, param1: 3, param3: 40 }, ['Turns: 3', 'Radius: 40.00 m']],
    [{ command: 19, param1: 12.5, param3: 0 }, ['Time: 12.50s']],
    [{ command: 21, param1: 15, param4: 0 }, ['Abort Alt: 15.00 m']],
    [{ command: 178, param1: 1, param2: 5 }, ['Type: Groundspeed', 'Speed: 18.00 km/h']],
    [{ command: 178, param1: 0, param2: 10 }, ['Type: Airspeed', 'Speed: 36.00 km/h']],
    [{ command: 178, param1: 7, param2: 0 }, ['Type: 7']],
    [{ command: 177, param1: 2, param2: 3 }, ['→ WP 2, ×3']],
    [{ command: 115, param1: 90, param2: 15 }, ['Angle: 90.00°', 'Rate: 15.00°/s']],
    [{ command: 183, param1: 9, param2: 1500, param3: 0, param4: 0 }, ['P1: 9.00', 'P2: 1500.00']],
  ])('parameter lines of %o', (item, expected) => {
    const lines = waypointTooltipLines({ ...base, ...item }, START, t)
    expect(lines.slice(4, -1)).toEqual(expected)
  })

  it('names only the sequence when the mission item is unknown, and leaves out a position at 0, 0', () => {
    const lines = waypointTooltipLines({ seq: 5, timeMs: START, lat: 0, lng: 0 }, START, t)
    expect(lines).toEqual(['WP #5', 'Time: 00:00'])
  })
})
