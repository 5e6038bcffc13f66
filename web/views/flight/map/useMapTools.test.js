import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import L from 'leaflet'
import { destinationPoint } from '../../../services/missionModel.js'
import { toolBar, useMapTools } from './useMapTools.js'

const BASE = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(BASE.lat, BASE.lng, 0, metres)
const east = (metres, from = BASE) => destinationPoint(from.lat, from.lng, 90, metres)
const t = (key, params) => (params ? `${key.split('.').at(-1)}(${params.count})` : key.split('.').at(-1))
const bar = (fields) => toolBar({ active: '', measurePoints: [], areaPoints: [], fenceVertices: [], t, ...fields })

describe('the tool bar', () => {
  it.each([
    ['nothing active', {}, null],
    ['measuring, one point', { active: 'measure', measurePoints: [BASE] }, { tool: 'measure', text: 'measure: ---', reset: true, done: null }],
    ['measured two legs', { active: 'measure', measurePoints: [BASE, north(600), north(1200)] }, { tool: 'measure', text: 'measure: 1.2km', reset: true, done: null }],
    ['a measure kept after the tool ended', { measurePoints: [BASE, north(80)] }, { tool: 'measure', text: 'measure: 80m', reset: true, done: null }],
    ['an area of two vertices', { active: 'area', areaPoints: [BASE, north(100)] }, { tool: 'area', text: 'measureArea: ---', reset: false, done: false }],
    ['an area of three', { active: 'area', areaPoints: [BASE, east(100), north(100)] }, { tool: 'area', text: 'measureArea: 5000 m²', reset: false, done: true }],
    ['a finished area', { areaPoints: [BASE, east(100), north(100)] }, { tool: 'area', text: 'measureArea: 5000 m²', reset: false, done: null }],
    ['a fence of two vertices', { active: 'fencePoly', fenceVertices: [BASE, north(1)] }, { tool: 'fencePoly', text: 'polyFence: points(2)', reset: false, done: false }],
    ['the circle fence waiting for its click', { active: 'fenceCircle' }, null],
  ])('%s', (_, fields, expected) => {
    expect(bar(fields)).toEqual(expected)
  })
})

describe('choosing and using tools', () => {
  let map
  let calls
  beforeEach(() => {
    const container = document.createElement('div')
    container.style.cssText = 'width: 600px; height: 400px'
    document.body.appendChild(container)
    map = L.map(container, { center: [BASE.lat, BASE.lng], zoom: 15 })
    calls = []
  })
  afterEach(() => {
    map.remove()
    document.body.innerHTML = ''
  })

  // The fence actions' stand-ins: no vehicle linked, so nothing is offered for upload.
  function tools({ hasHome = true, radius = '120' } = {}) {
    const deps = {
      t, linkUp: () => false, shown: () => true,
      dialog: { prompt: async () => radius, confirm: async () => true, alert: (message) => calls.push(['alert', message]) },
      mission: {
        hasHome,
        setFenceCircle: (r) => calls.push(['setFenceCircle', r]) && hasHome,
        clearFence: () => calls.push(['clearFence']),
        addFencePoint: (lat, lng) => calls.push(['addFencePoint', lat, lng]),
      },
    }
    const box = useMapTools(deps)
    box.attach(map)
    return box
  }
  const click = (box, point) => box.mapClicked(point)
  const flush = () => new Promise((resolve) => setTimeout(resolve, 0))

  it('ends a tool chosen again, and the current one when another is chosen', () => {
    const box = tools()
    box.choose('measure')
    expect([box.active.value, map.doubleClickZoom.enabled()]).toEqual(['measure', false])
    box.choose('measure')
    expect([box.active.value, map.doubleClickZoom.enabled()]).toEqual(['', true])
    box.choose('fencePoly')
    click(box, BASE)
    box.choose('area')
    expect(box.active.value).toBe('area')
    box.choose('fencePoly')
    expect(box.bar.value.text).toBe('polyFence: points(0)')
  })

  it('leaves map clicks alone while no tool is active', () => {
    const box = tools()
    expect(click(box, BASE)).toBe(false)
    expect(box.bar.value).toBe(null)
  })

  it('keeps a measured total after the tool ends; Reset clears it, close ends and clears', () => {
    const box = tools()
    box.choose('measure')
    for (const p of [BASE, north(300)]) click(box, p)
    box.choose('measure')
    expect(box.bar.value.text).toBe('measure: 300m')
    box.reset()
    expect(box.bar.value).toBe(null)
    box.choose('measure')
    for (const p of [BASE, north(300)]) click(box, p)
    box.close()
    expect([box.active.value, box.bar.value]).toEqual(['', null])
  })

  it('replaces the fence with the drawn vertices in order on Done, from three', async () => {
    const box = tools()
    box.choose('fencePoly')
    const vertices = [BASE, east(100), north(100)]
    click(box, vertices[0])
    click(box, vertices[1])
    box.done()
    expect(calls).toEqual([])
    click(box, vertices[2])
    box.done()
    await flush()
    expect(calls).toEqual([['clearFence'], ...vertices.map(({ lat, lng }) => ['addFencePoint', lat, lng])])
    expect(box.active.value).toBe('')
  })

  it.each([
    ['sets the radius with home', { hasHome: true }, [['setFenceCircle', 120]]],
    ['refuses without home', { hasHome: false }, [['alert', 'circleNeedsHome']]],
  ])('ends the circle fence on its first click and %s', async (_, setup, expected) => {
    const box = tools(setup)
    box.choose('fenceCircle')
    expect(click(box, north(500))).toBe(true)
    await flush()
    expect(box.active.value).toBe('')
    expect(calls).toEqual(expected)
  })
})
