import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h, provide } from 'vue'
import { mount } from '../../components/mountForTest.js'
import StickCanvas from './StickCanvas.vue'
import { RADIO_PAGE } from './useRadioPage.js'

// A 2D context that notes the dots drawn (radius 8) and the clears.
function fakeContext() {
  const ctx = { clears: 0, dots: [], cleared: [] }
  for (const name of ['setTransform', 'beginPath', 'fill', 'stroke', 'setLineDash', 'moveTo', 'lineTo', 'drawImage']) ctx[name] = () => {}
  ctx.clearRect = (...box) => { ctx.clears++; ctx.cleared.push(box) }
  ctx.arc = (x, y, r) => { if (r === 8) ctx.dots.push([x, y]) }
  return ctx
}

let ctx
let draw
let resize
let view

beforeEach(() => {
  ctx = fakeContext()
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(ctx)
  vi.stubGlobal('ResizeObserver', class {
    constructor(fn) { resize = (width, height) => fn([{ contentRect: { width, height } }]) }
    observe() {}
    disconnect() {}
  })
  vi.stubGlobal('devicePixelRatio', 1)
  const Host = defineComponent({
    setup() {
      provide(RADIO_PAGE, { onFrame: (fn) => { draw = fn; return () => { draw = null } } })
      return () => h(StickCanvas, { title: 'Right Stick', xLabel: 'Roll', yLabel: 'Pitch', axisOf: (v) => ({ x: (v[0] - 1500) / 700, y: 0 }) })
    },
  })
  view = mount(Host)
  resize(200, 180)
})
afterEach(() => {
  view?.unmount()
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('a stick canvas', () => {
  it.each([
    ['nothing', () => {}, [1500], 0],
    ['the stick', () => {}, [2200], 1],
    ['the canvas size', () => resize(300, 180), [1500], 1],
    ['the pixel ratio', () => vi.stubGlobal('devicePixelRatio', 2), [1500], 1],
  ])('draws again when %s moved, and only then', (_, change, values, redraws) => {
    draw([1500])
    draw([1500])
    expect(ctx.clears).toBe(1)
    change()
    draw(values)
    draw(values)
    expect(ctx.clears).toBe(1 + redraws)
  })

  it('follows the stick every frame it moves, at the canvas\'s observed size', () => {
    for (const p of [1500, 2200, 800]) draw([p])
    // radius min(200, 180) / 2 − 16 = 74 about the centre (100, 90).
    expect(ctx.dots).toEqual([[100, 90], [100 + 0.88 * 74, 90], [100 - 0.88 * 74, 90]])
    // Each move wipes the dot it left (the whole first), or the stick would leave a trail.
    const covers = ([x, y, w, h], [cx, cy]) => x <= cx - 8 && y <= cy - 8 && x + w >= cx + 8 && y + h >= cy + 8
    expect(ctx.cleared.map((box, k) => k === 0 || covers(box, ctx.dots[k - 1]))).toEqual([true, true, true])
  })

  it('waits for a size before drawing', () => {
    resize(0, 0)
    draw([1500])
    expect(ctx.clears).toBe(0)
    resize(200, 180)
    draw([1500])
    expect(ctx.dots).toEqual([[100, 90]])
  })

  it('stops drawing when it goes', () => {
    view.unmount()
    view = null
    expect(draw).toBeNull()
  })
})
