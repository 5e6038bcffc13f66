import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { destinationPoint } from '../../services/missionModel.js'
import { useMissionStore } from '../../stores/mission.js'

// Tiles are never fetched here: the base layers only record where they would load from.
const tiles = []
vi.mock('../../services/maps/cachedTileLayer.js', async () => {
  const L = (await import('leaflet')).default
  return {
    createCachedTileLayer: (url, options) => {
      tiles.push(url)
      return L.layerGroup([], options)
    },
  }
})

const { default: MissionMap } = await import('./MissionMap.vue')

const HOME = { lat: 47.3977, lng: 8.5456 }
const north = (metres) => destinationPoint(HOME.lat, HOME.lng, 0, metres)
let pinia
let store
let view
let events

beforeAll(() => Promise.all([loadLocaleMessages('en'), loadLocaleMessages('zh-CN')]))

beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  store = useMissionStore()
  events = []
})

afterEach(() => {
  view?.unmount()
  view = null
  localStorage.clear()
  tiles.length = 0
})

const EVENTS = ['wpSelected', 'mapClick', 'surveyPointAdded', 'contextMenu', 'removeRally', 'removeFencePoint', 'toggleAltProfile']

async function open(props = {}) {
  const listeners = Object.fromEntries(EVENTS.map((name) => [`on${name[0].toUpperCase()}${name.slice(1)}`, (payload) => events.push([name, payload])]))
  view = mount(MissionMap, { props: { ...listeners, ...props }, plugins: [pinia] })
  await nextTick()
  return view
}

const $$ = (selector) => [...view.host.querySelectorAll(selector)]
const mapElement = () => view.host.querySelector('.leaflet-container')
const mouse = (type, target, init = {}) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, clientX: 200, clientY: 150, ...init }))
const waypoints = (count) => store.addWaypoints(Array.from({ length: count }, (_, i) => ({ ...north(100 * i), alt: 40 })))

describe('pins follow the rows that changed', () => {
  // Each case starts from five waypoints on the map; `changed`: pins built anew, `removed`: pins taken away.
  it.each([
    ['an edit of one row', (s) => s.updateWaypoint(2, { alt: 80 }), 1, 1],
    ['a move of one row', (s) => s.moveWaypoint(1, north(50).lat, north(50).lng), 1, 1],
    ['a move of two selected rows', (s) => {
      s.selectRange([0, 4])
      s.moveSelectedWaypoints(0.0001, 0)
    }, 2, 2],
    ['a removal, which renumbers the rows after it', (s) => s.removeWaypoint(1), 3, 4],
    ['an undo of an edit', (s) => {
      s.updateWaypoint(3, { alt: 10 })
      s.undo()
    }, 0, 0],
    ['a selection', (s) => s.selectOne(3), 0, 0],
  ])('%s', async (_, change, built, removed) => {
    waypoints(5)
    await open()
    const before = $$('.mm-pin')
    expect(before).toHaveLength(5)
    change(store)
    await nextTick()
    const after = $$('.mm-pin')
    expect(after.filter((element) => !before.includes(element))).toHaveLength(built)
    expect(before.filter((element) => !element.isConnected)).toHaveLength(removed)
    expect(after).toHaveLength(store.items.length)
  })

  it('draws a leg label per leg of the path through home and the drawn items', async () => {
    store.setHome(HOME.lat, HOME.lng)
    waypoints(3)
    store.addWaypointWithCommand(0, 0, 93) // a delay: no pin, no leg
    store.addRTL()
    await open()
    expect($$('.mm-pin')).toHaveLength(3)
    expect($$('.mm-leg-label').map((label) => label.textContent)).toEqual(['0m', '100m', '100m'])
    store.removeWaypoint(0)
    await nextTick()
    expect($$('.mm-leg-label').map((label) => label.textContent)).toEqual(['100m', '100m'])
  })
})

describe('clicks and right-clicks', () => {
  it.each([
    ['waypoint', false, (s) => [s.items.length, s.rallyPoints.length, s.fencePoints.length], [1, 0, 0], []],
    ['rally', false, (s) => [s.items.length, s.rallyPoints.length, s.fencePoints.length], [0, 1, 0], []],
    ['fence', false, (s) => [s.items.length, s.rallyPoints.length, s.fencePoints.length], [0, 0, 1], []],
    ['survey', false, (s) => [s.items.length, s.rallyPoints.length, s.fencePoints.length], [0, 0, 0], ['surveyPointAdded']],
    ['none', false, (s) => [s.items.length, s.rallyPoints.length, s.fencePoints.length], [0, 0, 0], []],
    ['waypoint', true, (s) => [s.items.length, s.hasHome], [0, false], []],
  ])('a map click in %s mode (setting home: %s) emits its position, then acts by the mode', async (editMode, settingHome, read, counts, more) => {
    await open({ editMode, settingHome })
    mouse('click', mapElement())
    await nextTick()
    expect(read(store)).toEqual(counts)
    expect(events.map(([name]) => name)).toEqual(['mapClick', ...more])
    const [, at] = events[0]
    expect(Number.isFinite(at.lat) && Number.isFinite(at.lng)).toBe(true)
  })

  it.each([
    ['waypoint', 1], ['rally', 1], ['survey', 0], ['corridor', 0],
  ])('a right-click on the map in %s mode opens the map menu %i time(s)', async (editMode, menus) => {
    await open({ editMode })
    mouse('contextmenu', mapElement())
    const opened = events.filter(([name]) => name === 'contextMenu')
    expect(opened).toHaveLength(menus)
    if (menus) expect(opened[0][1]).toMatchObject({ x: 200, y: 150, wpIndex: -1 })
  })

  it('a right-click on a pin opens the menu for that item', async () => {
    waypoints(3)
    await open()
    mouse('contextmenu', $$('.mm-pin')[1])
    expect(events).toEqual([['contextMenu', expect.objectContaining({ wpIndex: 1, lat: store.items[1].lat, lng: store.items[1].lng })]])
  })

  it.each([
    ['a rally point', '.mm-rally', (s) => s.rallyPoints, 'removeRally'],
    ['a fence vertex', '.mm-fence', (s) => s.fencePoints, 'removeFencePoint'],
  ])('a right-click on %s asks the page and removes nothing', async (_, selector, list, event) => {
    for (const metres of [0, 100, 200]) {
      const p = north(metres)
      store.addRallyPoint(p.lat, p.lng, 30)
      store.addFencePoint(p.lat, p.lng)
    }
    await open()
    const before = list(store).map((p) => ({ ...p }))
    mouse('contextmenu', $$(selector)[1])
    await nextTick()
    expect(events).toEqual([[event, 1]])
    expect(list(store)).toEqual(before)
  })
})

describe('map controls', () => {
  it('shows its buttons and legend, and asks the page to toggle the altitude profile', async () => {
    await open({ showAltProfile: true })
    const button = (name) => view.host.querySelector(`[data-test="${name}"]`)
    expect([button('map-fit'), button('map-center-vehicle'), button('map-alt-profile')].map((b) => b.textContent.trim()))
      .toEqual(['Fit all waypoints', 'Center on vehicle', 'Alt Profile'])
    expect(button('map-alt-profile').getAttribute('aria-pressed')).toBe('true')
    expect(button('map-legend').textContent).toBe('WaypointLoiter UnlimitedTakeoffLandRTL')
    button('map-alt-profile').click()
    expect(events).toEqual([['toggleAltProfile', undefined]])
  })
})

describe('tool drawings', () => {
  it('draws the survey handles, the circle centre and the takeoff and landing marks, and clears them with their props', async () => {
    const [a, b, c] = [north(0), north(200), { ...north(100), lng: HOME.lng + 0.002 }]
    await open({
      surveyPolygon: [a, b, c],
      surveyPreview: { gridLines: [[a, b]], waypoints: [a, b] },
      circleCenter: c,
      circlePreview: { waypoints: [a, b, c], circlePreview: { center: c, radius: 50 } },
      shiftPreview: { points: [a, b], home: c, origin: a },
      tolPreview: {
        takeoff: [{ ...a, alt: 30, command: 22 }], landing: [{ ...b, alt: 40, command: 31 }, { ...c, alt: 20, command: 16 }, { ...a, alt: 0, command: 21 }],
        loiterRadius: 60, loiterCenter: b, approachBearing: 90, landingPoint: a,
      },
    })
    expect($$('.mm-handle').map((h) => h.textContent)).toEqual(['1', '2', '3', '\u25C9'])
    expect($$('.mm-tol').map((m) => m.textContent)).toEqual(['▲', '↕', '●', '▼'])
    expect($$('.mm-tol-label').map((m) => m.textContent)).toEqual(['30m', '40m', '20m', '0m'])
    Object.assign(view.props, { surveyPolygon: [], surveyPreview: null, circleCenter: null, circlePreview: null, tolPreview: null })
    await nextTick()
    expect($$('.mm-handle, .mm-tol, .mm-tol-label')).toEqual([])
  })
})

describe('base map', () => {
  it.each([
    ['a stored provider', 'osm', 'en', 'osm'],
    ['a stored key that no longer exists, in Chinese', 'bing', 'zh-CN', 'tdt_img'],
    ['a stored key that no longer exists, in English', 'bing', 'en', 'google_sat'],
  ])('starts on %s', async (_, stored, locale, expected) => {
    localStorage.setItem('mission-map-provider', stored)
    const { default: i18n } = await import('../../locales/index.js')
    const previous = i18n.global.locale.value
    i18n.global.locale.value = locale
    try {
      await open()
      expect(view.host.querySelector('[data-test="map-provider-select"]').value).toBe(expected)
    } finally {
      i18n.global.locale.value = previous
    }
  })

  it('switches to a chosen provider, keeps the choice, and ignores an unknown key', async () => {
    await open()
    view.exposed.switchProvider('osm')
    await nextTick()
    expect(localStorage.getItem('mission-map-provider')).toBe('osm')
    expect(tiles.at(-1)).toMatch(/\{z\}\/\{x\}\/\{y\}\.png$/)
    view.exposed.switchProvider('nowhere')
    await nextTick()
    expect(localStorage.getItem('mission-map-provider')).toBe('osm')
    expect(view.host.querySelector('[data-test="map-provider-select"]').value).toBe('osm')
  })
})
