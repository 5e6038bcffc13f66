import { describe, expect, it } from 'vitest'
import { accPositionFiles } from './accPositions.mjs'

const files = accPositionFiles()
const text = (name) => files.get(name).toString('utf8')

// Where a point of the drawn craft lands on the page, from the group's transform.
function place(svg, [x, y]) {
  const [, tx, ty, turn, flip] = /<g transform="translate\(([-\d.]+) ([-\d.]+)\) rotate\(([-\d.]+)\)( scale\(1 -1\))?">/.exec(svg)
  const a = (Number(turn) * Math.PI) / 180
  const fy = flip ? -y : y
  return [Number(tx) + x * Math.cos(a) - fy * Math.sin(a), Number(ty) + x * Math.sin(a) + fy * Math.cos(a)]
}

// The corners of every shape inside the craft's group, in the craft's own coordinates.
function craftPoints(svg) {
  const group = /<g transform="[^"]*">(.*)<\/g>/.exec(svg)[1]
  const points = []
  for (const [, attrs] of group.matchAll(/<rect ([^>]*)\/>/g)) {
    const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((a) => Number(new RegExp(`\\b${a}="([-\\d.]+)"`).exec(attrs)[1]))
    points.push([x, y], [x + w, y], [x, y + h], [x + w, y + h])
  }
  for (const [, cx, cy, r] of group.matchAll(/<circle cx="([-\d.]+)" cy="([-\d.]+)" r="([-\d.]+)"/g)) {
    points.push([cx - r, cy - r], [Number(cx) + Number(r), Number(cy) + Number(r)])
  }
  for (const [, d] of group.matchAll(/<path d="([^"]*)"/g)) {
    let last = [0, 0]
    for (const [, op, args] of d.matchAll(/([MLHZ])([^MLHZ]*)/g)) {
      const n = args.trim().split(/\s+/).filter(Boolean).map(Number)
      if (op === 'H') last = [n[0], last[1]]
      else if (op !== 'Z') last = [n[0], n[1]]
      points.push(last)
    }
  }
  return points
}

describe('accelerometer position drawings', () => {
  it.each([...files.keys()])('%s is a well-formed SVG picture', (name) => {
    const doc = new DOMParser().parseFromString(text(name), 'image/svg+xml')
    expect(doc.getElementsByTagName('parsererror')).toHaveLength(0)
    expect(doc.documentElement.nodeName).toBe('svg')
    expect(doc.documentElement.getAttribute('viewBox')).toBe('0 0 120 100')
  })

  it.each([1, 2, 3, 4, 5, 6])('position %i has a grey form of the same drawing, in greys only', (n) => {
    const colour = text(`pos${n}.svg`)
    const grey = text(`pos${n}_grey.svg`)
    const hexes = (svg) => svg.match(/#[0-9a-f]{6}/g)
    expect(grey.replace(/#[0-9a-f]{6}/g, '#')).toBe(colour.replace(/#[0-9a-f]{6}/g, '#'))
    for (const hex of hexes(grey)) expect(hex.slice(1, 3).repeat(3)).toBe(hex.slice(1))
    expect(hexes(colour).some((hex) => hex.slice(1, 3).repeat(3) !== hex.slice(1))).toBe(true)
  })

  // Points of the side view (nose tip, prop top) and the rear view (right and left ends, prop top);
  // page y grows downwards, the ground is at the bottom.
  it.each([
    [1, 'level', (p) => p([0, -16])[1] < p([0, 6])[1] && p([40, 0])[0] > 60],
    [2, 'upside down', (p) => p([0, -16])[1] > p([0, 6])[1] && p([40, 0])[0] > 60],
    [3, 'on its right side', (p) => p([36, 0])[1] > p([-36, 0])[1] + 60],
    [4, 'on its left side', (p) => p([-36, 0])[1] > p([36, 0])[1] + 60],
    [5, 'nose down', (p) => p([40, 0])[1] > p([-37, 0])[1] + 60],
    [6, 'nose up', (p) => p([40, 0])[1] < p([-37, 0])[1] - 60],
  ])('pos%i shows the craft %s, resting on the ground inside the picture', (n, _, holds) => {
    const svg = text(`pos${n}.svg`)
    const p = (point) => place(svg, point)
    expect(holds(p)).toBe(true)
    const placed = craftPoints(svg).map(p)
    expect(placed.length).toBeGreaterThan(10)
    for (const [x, y] of placed) {
      expect(x).toBeGreaterThanOrEqual(0)
      expect(x).toBeLessThanOrEqual(120)
      expect(y).toBeGreaterThanOrEqual(0)
    }
    const ground = Number(/<rect x="[\d.]+" y="([\d.]+)"[^>]*\/><\/svg>$/.exec(svg)[1])
    expect(Math.max(...placed.map(([, y]) => y))).toBeCloseTo(ground - 1, 0)
  })
})
