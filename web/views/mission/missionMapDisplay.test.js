import { describe, expect, it } from 'vitest'
import { createMissionItem, destinationPoint, haversineDistance } from '../../services/missionModel.js'
import { displayCatalogue } from './displayCatalogue.js'
import {
  LEGEND, approachLineEnd, fenceTooltip, homeTooltip, legLabels, loiterCircleRadius, missionBounds,
  numberColor, pathPoints, pinStyle, pinTooltip, pinZOffset, rallyTooltip, returnLeg, tolPreviewMark, vehicleShown,
} from './missionMapDisplay.js'

const { t } = displayCatalogue('en')
const HOME = { lat: 22.3784897, lng: 113.548528, alt: 12 }
const UNSET = { lat: 0, lng: 0, alt: null }

function item(seq, command, at = null, fields = {}) {
  return { ...createMissionItem(seq, command), ...(at ?? {}), ...fields }
}
const north = (metres, from = HOME) => destinationPoint(from.lat, from.lng, 0, metres)
const east = (metres, from = HOME) => destinationPoint(from.lat, from.lng, 90, metres)

describe('pin style', () => {
  it.each([
    ['a waypoint', 16, false, { fill: '#9fe870', border: '#3d7a1c', glyph: null, numberColor: '#1a1a1a' }],
    ['a command without its own look', 300, false, { fill: '#9fe870', border: '#3d7a1c', glyph: null, numberColor: '#1a1a1a' }],
    ['a takeoff (blue, white digits)', 22, false, { fill: '#42a5f5', border: '#1565c0', glyph: 'chevronUp', numberColor: '#ffffff' }],
    ['a loiter to altitude (cyan, just light enough for dark digits)', 31, false, { fill: '#26c6da', border: '#00838f', glyph: 'verticalArrows', numberColor: '#1a1a1a' }],
    ['a change of speed (purple)', 178, false, { fill: '#ab47bc', border: '#6a1b9a', glyph: 'bolt', numberColor: '#ffffff' }],
    ['the item being flown keeps its glyph in red', 22, true, { fill: '#ff1744', border: '#b71c1c', glyph: 'chevronUp', numberColor: '#ffffff' }],
    ['a current waypoint', 16, true, { fill: '#ff1744', border: '#b71c1c', glyph: null, numberColor: '#ffffff' }],
  ])('%s', (_, command, current, style) => {
    expect(pinStyle(command, { current })).toEqual(style)
  })

  it.each([
    ['#969696', '#ffffff'], // luminance exactly 150: not above
    ['#979797', '#1a1a1a'],
    ['#ffd600', '#1a1a1a'],
    ['#ef5350', '#ffffff'],
  ])('digits on %s are %s', (fill, colour) => {
    expect(numberColor(fill)).toBe(colour)
  })

  it.each([
    [{}, 0],
    [{ current: true }, 500],
    [{ selected: true }, 1000],
    [{ focused: true, current: true }, 1000],
  ])('stacking of %j is %i', (state, offset) => {
    expect(pinZOffset(state)).toBe(offset)
  })

  it('colours the legend with the pins\' fills', () => {
    expect(LEGEND.map((entry) => [t(entry.labelKey), entry.color])).toEqual([
      ['Waypoint', '#9fe870'], ['Loiter Unlimited', '#26c6da'], ['Takeoff', '#42a5f5'], ['Land', '#ef5350'], ['RTL', '#ffd600'],
    ])
  })
})

describe('loiters', () => {
  it.each([
    ['loiter to altitude, radius in param2', item(1, 31, HOME, { param2: 80 }), 80, 'R: 80m'],
    ['loiter unlimited with radius 0', item(1, 17, HOME, { param3: 0 }), 30, null],
    ['counter-clockwise loiter turns', item(1, 18, HOME, { param3: -45 }), 45, 'R: -45m'],
    ['loiter time, radius in param3 only', item(1, 19, HOME, { param2: 99, param3: 12.5 }), 12.5, 'R: 12.5m'],
    ['a waypoint\'s pass radius is no loiter', item(1, 16, HOME, { param3: 5 }), null, null],
  ])('%s', (_, loiter, circle, radiusLine) => {
    expect(loiterCircleRadius(loiter)).toBe(circle)
    const { lines } = pinTooltip(loiter, { vehicleType: 'copter', t })
    expect(lines[1] ?? null).toBe(radiusLine)
  })
})

describe('tooltips', () => {
  it.each([
    ['a takeoff', item(4, 22, HOME, { alt: 30 }), { seq: '#4', color: '#1565c0', name: 'Takeoff', lines: ['Alt: 30m'] }],
    ['a command without a name', item(7, 300, HOME, { alt: 50.456 }), { seq: '#7', color: '#3d7a1c', name: 'CMD 300', lines: ['Alt: 50.46m'] }],
  ])('%s', (_, pin, tooltip) => {
    expect(pinTooltip(pin, { vehicleType: 'copter', t })).toEqual(tooltip)
  })

  it('shows home, rally points and fence vertices by their numbers', () => {
    expect(homeTooltip(HOME, t)).toEqual(['Home', 'Alt: 12m', 'Tip: double-click or right-click a waypoint to open this editor'])
    expect(homeTooltip({ ...HOME, alt: null }, t)).toHaveLength(2)
    expect(rallyTooltip({ lat: 1, lng: 1, alt: 40 }, 1, t)).toEqual(['Rally 1', 'Alt: 40m'])
    expect(fenceTooltip(3, t)).toBe('Fence 3')
  })

  it.each([
    [{ lat: 22.1, lng: 113.5 }, true],
    [{ lat: 0, lng: 113.5 }, false],
    [null, false],
  ])('vehicle at %j shown: %s', (position, shown) => {
    expect(vehicleShown(position)).toBe(shown)
  })
})

describe('flight path', () => {
  const wp1 = item(1, 16, north(500))
  const wp2 = item(4, 16, east(830, north(500)))
  const mission = [
    wp1,
    item(2, 93, null, { param1: 10 }), // a delay: no pin
    item(3, 16), // inserted without a position
    item(5, 203, { lat: 7, lng: 0 }), // camera control: parameter 5 sits in the latitude field
    wp2,
  ]

  it.each([
    ['home set', HOME, [[HOME.lat, HOME.lng, -1], [wp1.lat, wp1.lng, 0], [wp2.lat, wp2.lng, 4]]],
    ['home not set', UNSET, [[wp1.lat, wp1.lng, 0], [wp2.lat, wp2.lng, 4]]],
  ])('joins the drawn items past the skipped ones, %s', (_, home, expected) => {
    expect(pathPoints(home, mission).map((p) => [p.lat, p.lng, p.index])).toEqual(expected)
  })

  it('labels every leg at its midpoint, kilometres from 1000 m', () => {
    const points = [HOME, north(1250), east(830, north(1250)), east(999.4, north(1250)), east(1000, north(1250))]
      .map(({ lat, lng }) => ({ lat, lng }))
    const labels = legLabels(points.slice(0, 3))
    expect(labels.map((l) => l.text)).toEqual(['1.25km', '830m'])
    expect(labels[0].lat).toBeCloseTo((HOME.lat + points[1].lat) / 2, 9)
    expect(labels[0].lng).toBeCloseTo(HOME.lng, 9)
    expect(legLabels([points[1], points[3]])[0].text).toBe('999m')
    expect(legLabels([points[1], east(999.6, points[1])])[0].text).toBe('1.00km')
    expect(legLabels([points[1], points[4]])[0].text).toBe('1.00km')
    expect(legLabels(points.slice(0, 1))).toEqual([])
  })

  it('shows home, two waypoints and a return to launch as three points, two labels and the leg home', () => {
    const rtlMission = [item(1, 16, north(300)), item(2, 16, east(300, north(300))), item(3, 20)]
    const points = pathPoints(HOME, rtlMission)
    expect(points).toHaveLength(3)
    expect(legLabels(points)).toHaveLength(2)
    expect(returnLeg(HOME, rtlMission)).toEqual([
      { lat: rtlMission[1].lat, lng: rtlMission[1].lng }, { lat: HOME.lat, lng: HOME.lng },
    ])
  })

  it.each([
    ['no return to launch', HOME, [item(1, 16, north(300))]],
    ['no home', UNSET, [item(1, 16, north(300)), item(2, 20)]],
    ['nothing drawn but home', HOME, [item(1, 20)]],
  ])('draws no leg home with %s', (_, home, items) => {
    expect(returnLeg(home, items)).toBeNull()
  })
})

describe('fitting the view', () => {
  it('takes home, the drawn items and the rally points, a tenth of the span beyond each side', () => {
    const bounds = missionBounds({
      home: { lat: 10, lng: 20 },
      items: [item(1, 16, { lat: 11, lng: 20.5 }), item(2, 16), item(3, 93)],
      rallyPoints: [{ lat: 10.5, lng: 22, alt: 30 }],
    })
    expect(bounds[0][0]).toBeCloseTo(9.9, 9)
    expect(bounds[0][1]).toBeCloseTo(19.8, 9)
    expect(bounds[1][0]).toBeCloseTo(11.1, 9)
    expect(bounds[1][1]).toBeCloseTo(22.2, 9)
  })

  it.each([
    ['an empty mission', {}],
    ['only items without a position and home unset', { home: UNSET, items: [item(1, 16), item(2, 20)], rallyPoints: [] }],
  ])('has nothing to fit for %s', (_, input) => {
    expect(missionBounds(input)).toBeNull()
  })

  it('frames a lone rally point as a point', () => {
    expect(missionBounds({ rallyPoints: [{ lat: 5, lng: 6 }] })).toEqual([[5, 6], [5, 6]])
  })
})

describe('takeoff and landing preview', () => {
  it.each([
    ['an approach from the south ends the line south of the landing point', HOME, 0, 180],
    ['an approach towards the west at 60° N ends it east', { lat: 60, lng: 10 }, 270, 90],
  ])('%s', (_, point, approach, direction) => {
    const end = approachLineEnd(point, approach)
    expect(haversineDistance(point.lat, point.lng, end.lat, end.lng)).toBeCloseTo(80, 0)
    if (direction === 180) {
      expect(end.lat).toBeLessThan(point.lat)
      expect(end.lng).toBeCloseTo(point.lng, 12)
    } else {
      expect(end.lng - point.lng).toBeCloseTo(80 / (111320 * 0.5), 12)
      expect(end.lat).toBeCloseTo(point.lat, 12)
    }
  })

  it.each([
    [{ command: 22, alt: 29.6 }, { shape: 'square', sign: '▲', label: '30m' }],
    [{ command: 31, alt: 60 }, { shape: 'circle', sign: '↕', label: '60m' }],
    [{ command: 189, alt: 0 }, { shape: 'square', sign: 'L', label: '0m' }],
    [{ command: 85, alt: 0.4 }, { shape: 'square', sign: '▼', label: '0m' }],
    [{ command: 178, alt: 10 }, { shape: 'circle', sign: '?', label: '10m' }],
  ])('marks %j', (point, mark) => {
    expect(tolPreviewMark(point)).toMatchObject(mark)
  })
})

describe('texts in Chinese', () => {
  it('has every map text', () => {
    const zh = displayCatalogue('zh-CN').t
    expect(() => [
      pinTooltip(item(1, 31, HOME, { param2: 5 }), { vehicleType: 'copter', t: zh }),
      pinTooltip(item(1, 300, HOME), { vehicleType: 'copter', t: zh }),
      homeTooltip(HOME, zh), rallyTooltip({ alt: 1 }, 1, zh), fenceTooltip(1, zh),
      LEGEND.map((entry) => zh(entry.labelKey)),
    ]).not.toThrow()
  })
})
