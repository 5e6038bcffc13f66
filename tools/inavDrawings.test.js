import { inflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { MIXER_PRESETS } from '../web/services/inav/inavTables.js'
import {
  ADSB_ICONS, MOTOR_IMAGE_SIZE, adsbFiles, iconFiles, motorOrderFiles, motorOrderLayout,
} from './inavDrawings.mjs'

const motorOrder = motorOrderFiles()
const icons = iconFiles()
const svgFiles = [...motorOrder, ...icons]
const parse = (buffer) => new DOMParser().parseFromString(buffer.toString('utf8'), 'image/svg+xml')
const preset = (name) => MIXER_PRESETS.find((p) => p.name === name)
// The preset each multirotor picture is drawn from: the first one with that image.
const multirotors = MIXER_PRESETS.filter((p, i) => p.motorMixer.length > 0 && p.platform !== 1 && p.image !== 'custom'
  && MIXER_PRESETS.findIndex((q) => q.image === p.image) === i)

// RGBA rows of one of our own PNG files (a single IDAT, filter 0 on every row).
function pixels(png) {
  const width = png.readUInt32BE(16)
  const height = png.readUInt32BE(20)
  const idat = png.indexOf('IDAT')
  const rows = inflateSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4)))
  const alpha = (x, y) => rows[y * (width * 4 + 1) + 1 + x * 4 + 3]
  return { width, height, alpha }
}

describe('motor-order drawings', () => {
  it('has a plain and a reversed drawing of every preset image, and the custom one', () => {
    const images = new Set(MIXER_PRESETS.map((p) => p.image))
    for (const image of images) {
      expect(motorOrder.has(`${image}.svg`)).toBe(true)
      if (image !== 'custom') expect(motorOrder.has(`${image}_reverse.svg`)).toBe(true)
    }
  })

  it.each(svgFiles.map(([name, body]) => [name, body]))('%s is a well-formed SVG picture', (_, body) => {
    const doc = parse(body)
    expect(doc.getElementsByTagName('parsererror')).toHaveLength(0)
    expect(doc.documentElement.nodeName).toBe('svg')
    expect(doc.documentElement.getAttribute('viewBox')).toBe(`0 0 ${doc.documentElement.getAttribute('width')} ${doc.documentElement.getAttribute('height')}`)
  })

  // The pages lay motor numbers (about 16 px boxes) over the Quad X picture at these insets from its
  // edges; each must land on its motor's hub.
  it.each([
    ['outputs', { top: 30, bottom: 28, left: 28, right: 28 }],
    ['mixer', { top: 28, bottom: 44, left: 28, right: 42 }],
  ])('Quad X hubs sit under the %s page motor numbers', (_, inset) => {
    const hubs = [...parse(motorOrder.get('quad_x.svg')).querySelectorAll('circle.hub')]
      .map((c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))])
    expect(hubs).toHaveLength(4)
    preset('Quad X').motorMixer.forEach((rule, i) => {
      const x = rule.roll < -0.5 ? MOTOR_IMAGE_SIZE - inset.right - 8 : inset.left + 8
      const y = rule.pitch > 0.5 ? MOTOR_IMAGE_SIZE - inset.bottom - 8 : inset.top + 8
      expect(Math.hypot(hubs[i][0] - x, hubs[i][1] - y)).toBeLessThan(16)
    })
  })

  // Negative roll factors are motors on the right, positive pitch factors at the rear; negative yaw
  // factors turn clockwise seen from above.
  it.each([
    ['Quad X', 0, 'rear right', 'cw'],
    ['Quad X', 1, 'front right', 'ccw'],
    ['Quad X', 3, 'front left', 'cw'],
    ['Quad +', 0, 'rear', 'cw'],
    ['Quad +', 1, 'right', 'ccw'],
    ['Hex X', 4, 'right', 'cw'],
    ['Tricopter', 0, 'rear', null],
    ['Tricopter', 2, 'front left', null],
  ])('%s motor %i is drawn %s turning %s', (name, index, where, spin) => {
    const motor = motorOrderLayout(preset(name).motorMixer)[index]
    const centre = MOTOR_IMAGE_SIZE / 2
    const side = [motor.y > centre + 10 && 'rear', motor.y < centre - 10 && 'front', motor.x > centre + 10 && 'right',
      motor.x < centre - 10 && 'left'].filter(Boolean).join(' ')
    expect(side).toBe(where)
    expect(motor.spin).toBe(spin)
    expect(motorOrderLayout(preset(name).motorMixer, true)[index].spin).toBe(spin && (spin === 'cw' ? 'ccw' : 'cw'))
  })

  it.each(['quad_x', 'quad_x_reverse'])('%s draws each rotation arrow with the arc sweep of its direction', (name) => {
    const arcs = [...parse(motorOrder.get(`${name}.svg`)).querySelectorAll('path[class^="spin-"]')]
    expect(arcs).toHaveLength(8)
    for (const arc of arcs) {
      const sweep = /A[\d.]+ [\d.]+ 0 0 ([01])/.exec(arc.getAttribute('d'))[1]
      // An SVG arc with sweep flag 1 runs clockwise on the screen.
      expect(sweep).toBe(arc.getAttribute('class') === 'spin-cw' ? '1' : '0')
    }
  })

  it.each(multirotors.map((p) => [p.name, p]))('%s: propellers inside the picture, apart from each other and the front arrow', (_, p) => {
    const motors = motorOrderLayout(p.motorMixer)
    for (const [i, a] of motors.entries()) {
      expect(a.x - a.radius).toBeGreaterThanOrEqual(0)
      expect(a.x + a.radius).toBeLessThanOrEqual(MOTOR_IMAGE_SIZE)
      expect(a.y - a.radius).toBeGreaterThanOrEqual(0)
      expect(a.y + a.radius).toBeLessThanOrEqual(MOTOR_IMAGE_SIZE)
      // The arrow's tip is 31 px ahead of the centre, 9 px either side of the centre line.
      const nearestArrowPoint = [Math.max(91, Math.min(109, a.x)), Math.max(69, Math.min(113, a.y))]
      expect(Math.hypot(a.x - nearestArrowPoint[0], a.y - nearestArrowPoint[1])).toBeGreaterThan(a.radius - 1)
      for (const b of motors.slice(i + 1)) expect(Math.hypot(a.x - b.x, a.y - b.y)).toBeGreaterThanOrEqual(a.radius + b.radius - 0.5)
    }
  })
})

describe('GPS arrow', () => {
  it('is a 32 px blue arrow with its tip at the top centre', () => {
    const svg = parse(icons.get('gps_arrow.svg')).documentElement
    expect([svg.getAttribute('width'), svg.getAttribute('height')]).toEqual(['32', '32'])
    const path = svg.querySelector('path')
    expect(path.getAttribute('fill')).toBe('#2196f3')
    const points = path.getAttribute('d').match(/[\d.]+ [\d.]+/g).map((p) => p.split(' ').map(Number))
    const tip = points.reduce((a, b) => (b[1] < a[1] ? b : a))
    expect(tip).toEqual([16, 2])
  })
})

describe('ADS-B icons', () => {
  const files = adsbFiles()

  it.each(ADSB_ICONS)('adsb_%i.png is a 40 x 40 mirror-symmetric icon on a clear background, off the borders', (n) => {
    const { width, height, alpha } = pixels(files.get(`adsb_${n}.png`))
    expect([width, height]).toEqual([40, 40])
    let covered = 0
    for (let y = 0; y < 40; y++) {
      for (let x = 0; x < 40; x++) {
        if (x === 0 || y === 0 || x === 39 || y === 39) expect(alpha(x, y)).toBe(0)
        expect(Math.abs(alpha(x, y) - alpha(39 - x, y))).toBeLessThanOrEqual(8)
        if (alpha(x, y) > 128) covered++
      }
    }
    expect(covered).toBeGreaterThan(120)
  })

  // Aircraft point up: the nose reaches well above anything off the centre line (wings, tail).
  it.each([1, 2, 5, 6])('adsb_%i.png points up', (n) => {
    const { alpha } = pixels(files.get(`adsb_${n}.png`))
    const rows = Array.from({ length: 40 }, (_, y) => Array.from({ length: 40 }, (_, x) => alpha(x, y) > 64 ? Math.abs(x - 19.5) : -1))
    const top = rows.findIndex((row) => row.some((d) => d >= 0))
    const firstWide = rows.findIndex((row) => row.some((d) => d > 6))
    expect(firstWide - top).toBeGreaterThanOrEqual(4)
  })

  it('draws a different icon for every emitter kind', () => {
    const bodies = new Set(ADSB_ICONS.map((n) => files.get(`adsb_${n}.png`).toString('base64')))
    expect(bodies.size).toBe(ADSB_ICONS.length)
  })
})
