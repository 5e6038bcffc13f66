import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, reactive } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useMissionStore } from '../../stores/mission.js'
import TakeoffLandingPanel from './TakeoffLandingPanel.vue'
import { tolButtons } from './tol/tolPanel.js'

const stand = vi.hoisted(() => ({ telemetry: null, connection: null, parameters: null }))
vi.mock('../../stores/telemetry.js', () => ({ useTelemetryStore: () => stand.telemetry }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => stand.connection }))
vi.mock('../../stores/parameters.js', () => ({ useParametersStore: () => stand.parameters }))

const HOME = { lat: 47.3977, lng: 8.5456 }
const row = (command, lat, lng, alt, fields = {}) => ({ command, lat, lng, alt, ...fields })

let pinia
let mission
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.stubGlobal('fetch', vi.fn(async () => ({ ok: false, status: 503, json: async () => ({}) })))
  pinia = createPinia()
  setActivePinia(pinia)
  stand.telemetry = reactive({ vehicleType: 'copter', armed: false })
  stand.connection = reactive({ connected: false })
  stand.parameters = reactive({ params: [] })
  mission = useMissionStore()
})
afterEach(() => {
  view?.unmount()
  view = null
  document.body.innerHTML = ''
  vi.unstubAllGlobals()
})

async function open(props = {}) {
  const events = { preview: [], close: 0, reset: 0 }
  view = mount(TakeoffLandingPanel, {
    plugins: [pinia],
    props: {
      landingPoint: null,
      onPreview: (record) => events.preview.push(record),
      onClose: () => { events.close += 1 },
      onResetLandingPoint: () => { events.reset += 1 },
      ...props,
    },
  })
  await nextTick()
  return events
}

const $ = (test) => document.querySelector(`[data-test="${test}"]`)
const setting = (name) => document.querySelector(`[data-setting="${name}"] input`)
const choose = async (test, value) => {
  $(test).value = String(value)
  $(test).dispatchEvent(new Event('change'))
  await nextTick()
}
const type = async (name, value) => {
  setting(name).value = String(value)
  setting(name).dispatchEvent(new Event('change'))
  await nextTick()
}
const click = async (el) => {
  el.click()
  await nextTick()
}
const commands = () => mission.items.map((i) => i.command)
function withMission(rows, home = HOME) {
  if (home) mission.setHome(home.lat, home.lng, 400)
  mission.appendItems(rows.map((r) => ({ frame: 3, ...r })))
}

describe('tolButtons', () => {
  const P = { lat: 1, lng: 1 }
  // [takeoff, landing, both]: "on", "off" (disabled), "present" (disabled, with ✕), "-" (not shown)
  const states = (b) => [
    b.takeoff.present ? 'present' : b.takeoff.disabled ? 'off' : 'on',
    b.landing.present ? 'present' : b.landing.disabled ? 'off' : 'on',
    b.both.shown ? (b.both.disabled ? 'off' : 'on') : '-',
  ]
  it.each([
    ['no home', { hasHome: false, landingPoint: P }, ['off', 'off', 'off']],
    ['home, no landing point', { hasHome: true, landingPoint: null }, ['on', 'off', 'off']],
    ['home and a landing point', { hasHome: true, landingPoint: P }, ['on', 'on', 'on']],
    ['a takeoff first', { hasHome: true, landingPoint: P, items: [{ command: 22 }, { command: 16 }] }, ['present', 'on', '-']],
    ['a VTOL takeoff first', { hasHome: true, landingPoint: P, items: [{ command: 84 }] }, ['present', 'on', '-']],
    ['a takeoff later on only', { hasHome: true, landingPoint: P, items: [{ command: 16 }, { command: 22 }] }, ['on', 'on', 'on']],
    ['a land last', { hasHome: true, landingPoint: P, items: [{ command: 16 }, { command: 21 }] }, ['on', 'present', '-']],
    ['a VTOL land last, no home', { hasHome: false, landingPoint: P, items: [{ command: 85 }] }, ['off', 'present', '-']],
    ['both present', { hasHome: true, landingPoint: P, items: [{ command: 22 }, { command: 21 }] }, ['present', 'present', '-']],
  ])('%s', (_, input, expected) => {
    expect(states(tolButtons(input))).toEqual(expected)
  })
})

describe('TakeoffLandingPanel', () => {
  it('without home: warns, keeps every action disabled and previews no takeoff', async () => {
    const events = await open()
    expect($('tol-no-home').textContent).toContain('⚠')
    expect($('tol-no-home').textContent).toContain('Please set Home first (click "Set Home" in toolbar or right-click map)')
    for (const button of ['tol-takeoff', 'tol-landing', 'tol-both']) expect($(button).disabled, button).toBe(true)
    expect(events.preview.at(-1)).toMatchObject({ takeoff: [], landing: [], landingPoint: null })
  })

  it('adds takeoff and landing at home for a copter, as two undo steps', async () => {
    mission.setHome(HOME.lat, HOME.lng, 400)
    const events = await open()
    expect($('tol-no-home')).toBeNull()
    expect(events.preview.at(-1).takeoff).toEqual([{ ...HOME, alt: 50, command: 22 }])
    await click($('tol-both'))
    expect(mission.items.map(({ command, lat, lng, alt, param1 }) => ({ command, lat, lng, alt, param1 }))).toEqual([
      { command: 22, ...HOME, alt: 50, param1: 15 },
      { command: 21, ...HOME, alt: 0, param1: 0 },
    ])
    expect($('tol-takeoff').textContent).toContain('Takeoff sequence present')
    expect($('tol-landing').textContent).toContain('Landing sequence present')
    expect($('tol-both')).toBeNull()
    mission.undo()
    expect(commands()).toEqual([22])
  })

  it('removes a present sequence with its ✕', async () => {
    withMission([row(22, HOME.lat, HOME.lng, 50), row(31, HOME.lat, HOME.lng, 100), row(16, 47.4, 8.55, 50), row(21, 47.4, 8.55, 0)])
    await open()
    expect($('tol-takeoff').disabled).toBe(true)
    await click($('tol-remove-takeoff'))
    expect(commands()).toEqual([16, 21])
    expect($('tol-takeoff').disabled).toBe(false)
    expect($('tol-remove-takeoff')).toBeNull()
    await click($('tol-remove-landing'))
    expect(commands()).toEqual([16])
    expect($('tol-landing').textContent).toContain('Append Landing')
  })

  it('lands on the map point once one is set, and asks the page to forget it', async () => {
    mission.setHome(HOME.lat, HOME.lng, 400)
    const events = await open()
    await choose('tol-land-at', 'map')
    expect($('tol-landing-point').textContent).toContain('Click map to set landing point')
    // Until a point is clicked, home stands in for it.
    expect(events.preview.at(-1).landingPoint).toEqual(HOME)

    view.props.landingPoint = { lat: 47.401234567, lng: 8.551 }
    await nextTick()
    expect($('tol-landing-point').textContent).toContain('47.40123, 8.55100')
    expect(events.preview.at(-1).landingPoint).toEqual({ lat: 47.401234567, lng: 8.551 })
    await click($('tol-landing'))
    expect(mission.items.at(-1)).toMatchObject({ command: 21, lat: 47.401234567, lng: 8.551 })
    await click($('tol-reset-landing'))
    expect(events.reset).toBe(1)
  })

  it('applies a preset, highlights it until a setting changes, and keeps inputs within limits', async () => {
    mission.setHome(HOME.lat, HOME.lng, 400)
    await open()
    expect(document.querySelector('.tolp-active')).toBeNull()
    await click(document.querySelector('[data-preset="plane_small"]'))
    expect($('tol-vehicle').value).toBe('plane')
    expect(setting('takeoffAlt').value).toBe('50')
    expect(setting('loiterClimb').checked).toBe(true)
    expect(setting('loiterClimbAlt').value).toBe('80')
    expect(setting('loiterRadius').value).toBe('50')
    expect(setting('guideAlt').value).toBe('15')
    expect(document.querySelector('.tolp-active').dataset.preset).toBe('plane_small')

    await type('takeoffAlt', 5000)
    expect(setting('takeoffAlt').value).toBe('1000')
    expect(document.querySelector('.tolp-active')).toBeNull()
    await type('takeoffAlt', 'x')
    expect(setting('takeoffAlt').value).toBe('1000')

    await click(document.querySelector('[data-preset="copter_large"]'))
    expect(setting('pitch')).toBeNull()
    expect(setting('loiterRadius')).toBeNull()
    await click($('tol-takeoff'))
    expect(mission.items[0]).toMatchObject({ command: 22, alt: 50, param1: 0 })
    expect(mission.items).toHaveLength(1)
  })

  it('follows the telemetry vehicle type', async () => {
    await open()
    expect(setting('approachDistance')).toBeNull()
    stand.telemetry.vehicleType = 'plane'
    await nextTick()
    expect($('tol-vehicle').value).toBe('plane')
    expect(setting('approachDistance').value).toBe('300')
  })

  it.each([
    ['connected, first of the names present', true, [{ name: 'NAV_LOITER_RAD', value: 90 }, { name: 'WP_LOITER_RAD', value: 80 }], 80],
    ['connected, radius 0', true, [{ name: 'WP_LOITER_RAD', value: 0 }], null],
    ['not connected', false, [{ name: 'WP_LOITER_RAD', value: 80 }], null],
  ])('takes the vehicle loiter radius when %s', async (_, connected, params, radius) => {
    stand.telemetry.vehicleType = 'plane'
    stand.connection.connected = connected
    stand.parameters.params = params
    await open()
    if (radius === null) {
      expect($('tol-fc-radius')).toBeNull()
      expect(setting('loiterRadius').value).toBe('60')
      return
    }
    expect($('tol-fc-radius').textContent.trim()).toBe(`FC Loiter Radius ${radius}m`)
    expect(setting('loiterRadius').value).toBe(String(radius))
  })

  it('shows the mission check, and a row of an item focuses it', async () => {
    withMission([row(22, HOME.lat, HOME.lng, 2), row(16, 47.4, 8.55, 50)], null)
    await open()
    const rows = () => [...document.querySelectorAll('[data-test="tol-check-row"]')]
    expect($('tol-check-count').textContent).toBe(String(rows().length))
    const shown = rows().map((r) => [r.dataset.index, r.querySelector('.tolc-dot').textContent, r.querySelector('.tolc-dot').style.color])
    expect(shown).toEqual([
      ['-1', '●', 'var(--danger)'],
      ['1', '▲', '#42a5f5'],
      ['0', '●', 'var(--danger)'],
    ])
    expect(rows()[2].textContent).toContain('Takeoff altitude too low (2m')

    mission.selectOne(-1)
    await click(rows()[0])
    expect(mission.selectedIndex).toBe(-1)
    await click(rows()[1])
    expect(mission.selectedIndex).toBe(1)
    await click(rows()[2])
    expect(mission.selectedIndex).toBe(0)

    await click($('tol-check-toggle'))
    expect(rows()).toHaveLength(0)
  })

  it('says the check passed for a mission without findings, and shows no check for an empty one', async () => {
    await open()
    expect($('tol-check')).toBeNull()
    withMission([row(22, HOME.lat, HOME.lng, 50), row(16, 47.4, 8.55, 50), row(21, 47.401, 8.551, 0)])
    await nextTick()
    expect($('tol-check-count').textContent).toBe('✓')
    expect($('tol-check').textContent).toContain('Mission check passed')
  })

  it('tells why a plane has no approach, and refuses the landing', async () => {
    stand.telemetry.vehicleType = 'plane'
    mission.setHome(HOME.lat, HOME.lng, 400)
    const events = await open()
    expect($('tol-error').textContent).toContain('No approach direction')
    expect(events.preview.at(-1)).toMatchObject({ landing: [], errorKey: 'mission.tol.noApproach' })
    await click($('tol-landing'))
    expect(mission.items).toHaveLength(0)
  })

  it('sends its preview on every change, null once closed, and close on its ✕', async () => {
    withMission([row(16, 47.41, 8.5456, 50)])
    stand.telemetry.vehicleType = 'plane'
    const events = await open()
    const first = events.preview.length
    await type('approachDistance', 500)
    expect(events.preview).toHaveLength(first + 1)
    expect(events.preview.at(-1)).toMatchObject({ loiterRadius: 60, approachBearing: expect.any(Number) })
    await click($('tol-close'))
    expect(events.close).toBe(1)
    view.unmount()
    view = null
    expect(events.preview.at(-1)).toBeNull()
  })

  it('applies its frame to every item', async () => {
    withMission([row(16, 47.41, 8.55, 50), row(16, 47.42, 8.55, 50)])
    await open()
    await choose('tol-frame', 10)
    await click($('tol-frame-all'))
    expect(mission.items.map((i) => i.frame)).toEqual([10, 10])
  })
})
