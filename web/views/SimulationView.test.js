import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../components/mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'
import { setMapServices } from '../services/maps/mapServices.js'
import { useConnectionStore } from '../stores/connection.js'
import { useSimulationStore } from '../stores/simulation.js'
import SimulationView from './SimulationView.vue'

const fakes = vi.hoisted(() => ({ calls: [], ports: [], tiles: [] }))

// The store as the page sees it: its settings, state and derived values, and actions that only record.
vi.mock('../stores/simulation.js', async () => {
  const { defineStore } = await import('pinia')
  const { computed, ref } = await import('vue')
  return {
    useSimulationStore: defineStore('simulation', () => {
      const settings = {
        vehicleType: ref('copter'), model: ref(''), channel: ref('dev'), homeLat: ref(25.881493761512992),
        homeLng: ref(115.00142392261102), homeAlt: ref(200), homeHeading: ref(0), speedup: ref(1), instance: ref(0),
        sysid: ref(1), wipe: ref(false), extraArgs: ref(''), autoConnect: ref(true), serial6Port: ref(''),
        serial6Baud: ref(115200), forwardTcpEnabled: ref(false), forwardTcpPort: ref(5762), forwardUdpEnabled: ref(false),
        forwardUdpPort: ref(14550), forwardUdpTargets: ref(''),
      }
      const state = {
        sitlStatus: ref('stopped'), sitlError: ref(null), consoleOutput: ref([]),
        downloadProgress: ref({ received: 0, total: 0, percent: 0 }), firmwareAvailable: ref({}), platformInfo: ref(null),
        forwarderStatus: ref({ running: false, tcpEnabled: false, udpEnabled: false, tcpPort: 0, udpPort: 0, tcpClients: [], udpRemotes: [] }),
        processHeld: ref(false), isDesktopApp: ref(true),
      }
      const record = (name) => (...args) => { fakes.calls.push([name, ...args]) }
      return {
        ...settings,
        ...state,
        hasFirmware: computed(() => state.firmwareAvailable.value[settings.vehicleType.value] === true),
        isPlatformSupported: computed(() => (state.platformInfo.value ? state.platformInfo.value.isSupported : true)),
        tcpPort: computed(() => 5760 + 10 * settings.instance.value),
        persistConfig: () => fakes.calls.push(['persist', Object.fromEntries(Object.entries(settings).map(([k, v]) => [k, v.value]))]),
        checkFirmware: record('checkFirmware'),
        downloadFirmware: record('downloadFirmware'),
        start: record('start'),
        stop: record('stop'),
        sendCommand: record('sendCommand'),
        clearConsole: () => { state.consoleOutput.value = [] },
      }
    }),
  }
})
vi.mock('../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useConnectionStore: defineStore('connection', () => ({
      connected: ref(false), transportType: ref('serial'), serialConfig: ref({ baudRate: 115200, portPath: '' }),
    })),
  }
})
vi.mock('../services/desktopAPI.js', async (importOriginal) => {
  const desktopAPI = { serialList: async () => fakes.ports }
  return { ...(await importOriginal()), desktopAPI, default: desktopAPI }
})
// Tiles are never fetched here: the picker's layers only record where they would load from.
vi.mock('../services/maps/cachedTileLayer.js', async () => {
  const L = (await import('leaflet')).default
  return {
    createCachedTileLayer: (url, options) => {
      fakes.tiles.push(url)
      return L.layerGroup([], options)
    },
  }
})

const LOOPBACK = 'http://127.0.0.1:9'
let pinia
let view

const $ = (selector) => document.body.querySelector(selector)
const $$ = (selector) => [...document.body.querySelectorAll(selector)]
const byTest = (name) => $(`[data-test="${name}"]`)
const persisted = () => fakes.calls.filter(([name]) => name === 'persist').map(([, settings]) => settings)
const actions = (name) => fakes.calls.filter(([call]) => call === name)

async function settle() {
  for (let i = 0; i < 4; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}

async function openPage(setup = () => {}) {
  setup(useSimulationStore(), useConnectionStore())
  view = mount(SimulationView, { plugins: [pinia] })
  await settle()
  return useSimulationStore()
}

function type(input, value) {
  input.value = value
  input.dispatchEvent(new Event('input'))
}

function commit(input, value) {
  type(input, value)
  input.dispatchEvent(new Event('change'))
}

const key = (input, name) => input.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true }))

beforeAll(() => Promise.all([loadLocaleMessages('en'), loadLocaleMessages('zh-CN')]))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  fakes.calls.length = 0
  fakes.tiles.length = 0
  fakes.ports = []
})
afterEach(() => {
  view?.unmount()
  view = null
  document.body.innerHTML = ''
  localStorage.clear()
  vi.useRealTimers()
})

describe('actions by state', () => {
  const READY = { desktop: true, supported: true, installed: true, connected: false, held: false }
  // status, conditions -> [Start shown and enabled | 'disabled' | 'hidden', Stop shown, Download enabled, input enabled]
  it.each([
    ['stopped', READY, ['enabled', false, true, false]],
    ['error', READY, ['enabled', false, true, false]],
    ['error', { ...READY, held: true }, ['hidden', true, true, false]],
    ['running', READY, ['hidden', true, false, true]],
    ['starting', READY, ['hidden', true, true, false]],
    ['downloading', READY, ['disabled', false, null, false]],
    ['stopped', { ...READY, installed: false }, ['disabled', false, true, false]],
    ['stopped', { ...READY, connected: true }, ['disabled', false, true, false]],
    ['error', { ...READY, connected: true }, ['disabled', false, true, false]],
    ['stopped', { ...READY, supported: false }, ['disabled', false, false, false]],
  ])('%s with %j', async (status, conditions, [start, stopShown, downloadEnabled, inputEnabled]) => {
    await openPage((sim, connection) => {
      sim.sitlStatus = status
      sim.firmwareAvailable = { copter: conditions.installed }
      sim.platformInfo = { os: 'linux', arch: 'x86_64', isSupported: conditions.supported }
      sim.processHeld = conditions.held
      connection.connected = conditions.connected
    })
    const startButton = byTest('sim-start')
    expect(startButton ? (startButton.disabled ? 'disabled' : 'enabled') : 'hidden').toBe(start)
    expect(Boolean(byTest('sim-stop'))).toBe(stopShown)
    // While downloading the progress bar stands in for the button.
    expect(byTest('sim-download') ? !byTest('sim-download').disabled : null).toBe(downloadEnabled)
    expect(!byTest('sim-console-input').disabled).toBe(inputEnabled)
  })

  it('Stop only asks the store to stop and leaves the vehicle link to it', async () => {
    await openPage((sim, connection) => {
      sim.sitlStatus = 'running'
      connection.connected = true
    })
    byTest('sim-stop').click()
    await settle()
    expect(actions('stop')).toHaveLength(1)
    expect(useConnectionStore().connected).toBe(true)
  })

  it('shows only the notice and the help outside the desktop', async () => {
    await openPage((sim) => { sim.isDesktopApp = false })
    expect(byTest('sim-web-notice')).not.toBeNull()
    expect(byTest('sim-help')).not.toBeNull()
    expect([byTest('sim-start'), byTest('sim-console'), byTest('sim-vehicle-copter')]).toEqual([null, null, null])
    expect(actions('checkFirmware')).toEqual([])
  })
})

describe('console', () => {
  const running = (sim) => { sim.sitlStatus = 'running' }

  it('sends on Enter and on the button, and sends nothing blank', async () => {
    await openPage(running)
    const input = byTest('sim-console-input')
    type(input, '   ')
    key(input, 'Enter')
    await nextTick()
    expect(byTest('sim-console-send').disabled).toBe(true)
    type(input, 'param show SYSID*')
    key(input, 'Enter')
    await nextTick()
    expect(input.value).toBe('')
    type(input, 'mode guided')
    await nextTick()
    byTest('sim-console-send').click()
    await nextTick()
    expect(actions('sendCommand')).toEqual([['sendCommand', 'param show SYSID*'], ['sendCommand', 'mode guided']])
    expect(input.value).toBe('')
  })

  it('walks the last 100 commands with Up and Down and gives back the text being typed', async () => {
    await openPage(running)
    const input = byTest('sim-console-input')
    const shown = async (name) => {
      key(input, name)
      await nextTick()
      return input.value
    }
    for (let n = 1; n <= 101; n++) {
      type(input, `cmd ${n}`)
      key(input, 'Enter')
    }
    await nextTick()
    expect(await shown('ArrowDown')).toBe('')
    type(input, 'half typed')
    expect(await shown('ArrowUp')).toBe('cmd 101')
    expect(await shown('ArrowUp')).toBe('cmd 100')
    for (let n = 0; n < 120; n++) await shown('ArrowUp')
    expect(input.value).toBe('cmd 2')
    expect(await shown('ArrowDown')).toBe('cmd 3')
    for (let n = 0; n < 98; n++) await shown('ArrowDown')
    expect(input.value).toBe('cmd 101')
    expect(await shown('ArrowDown')).toBe('half typed')
    expect(await shown('ArrowDown')).toBe('half typed')
  })

  it('shows the empty text until lines come, marks errors and input, and clears', async () => {
    const sim = await openPage()
    expect(byTest('sim-console-empty').textContent).toBe('No output yet — start a simulation to see logs here')
    sim.consoleOutput = [
      { time: Date.UTC(2024, 0, 1, 0, 5, 3), text: '[SITL] Starting copter (model: default)...' },
      { time: 0, text: '[ERROR] bind failed' },
      { time: 0, text: '> arm throttle' },
    ]
    await nextTick()
    expect(byTest('sim-console-empty')).toBeNull()
    expect($$('.scn-line').map((line) => line.className.replace('scn-line', '').trim())).toEqual(['', 'error', 'input'])
    expect($('.scn-time').textContent).toMatch(/^\d\d:\d\d:\d\d$/)
    byTest('sim-console-clear').click()
    await nextTick()
    expect(byTest('sim-console-empty')).not.toBeNull()
  })
})

describe('options', () => {
  // field, typed, value kept and saved (null: nothing saved)
  it.each([
    ['sim-speed', '', null],
    ['sim-speed', 'abc', null],
    ['sim-speed', '80', 50],
    ['sim-speed', '0x10', 16],
    ['sim-sysid', '255', 254],
    ['sim-instance', '2.6', 3],
    ['sim-forward-tcp-port', '0', 1],
  ])('%s given %j keeps a number (%j)', async (field, typed, saved) => {
    const sim = await openPage((store) => {
      store.speedup = 3
      store.forwardTcpEnabled = true
    })
    const settingOf = { 'sim-speed': 'speedup', 'sim-sysid': 'sysid', 'sim-instance': 'instance', 'sim-forward-tcp-port': 'forwardTcpPort' }[field]
    const before = sim[settingOf]
    const input = byTest(field)
    commit(input, typed)
    input.dispatchEvent(new Event('blur'))
    await nextTick()
    const expected = saved ?? before
    expect(sim[settingOf]).toBe(expected)
    expect(input.value).toBe(String(expected))
    expect(persisted().map((settings) => settings[settingOf])).toEqual(saved === null ? [] : [saved])
  })

  it.each([
    ['serial', ['', '/dev/ttyUSB0']],
    ['tcp', ['', '/dev/ttyACM0', '/dev/ttyUSB0']],
  ])('the sixth serial port list with a %s vehicle link offers %j', async (transport, paths) => {
    fakes.ports = [{ path: '/dev/ttyACM0', manufacturer: 'ArduPilot' }, { path: '/dev/ttyUSB0' }]
    await openPage((_, connection) => {
      connection.transportType = transport
      connection.serialConfig = { baudRate: 115200, portPath: '/dev/ttyACM0' }
    })
    byTest('sim-serial6-port').querySelector('.bd-trigger').click()
    await nextTick()
    const labels = $$('.bd-option-label').map((label) => label.textContent)
    expect(labels).toEqual(paths.map((path) => ({ '': 'None', '/dev/ttyACM0': '/dev/ttyACM0 (ArduPilot)' })[path] ?? path))
  })

  it('the model picker lists the vehicle\'s models, sets the chosen one and closes', async () => {
    const sim = await openPage((store) => { store.vehicleType = 'heli' })
    byTest('sim-model-button').click()
    await nextTick()
    const entries = $$('[data-test="sim-model-list"] [data-test^="sim-model-"]').map((entry) => entry.dataset.test)
    expect(entries).toEqual(['sim-model-default', 'sim-model-heli', 'sim-model-heli-dual', 'sim-model-heli-compound', 'sim-model-heli-blade360'])
    byTest('sim-model-heli-dual').click()
    await settle()
    expect(sim.model).toBe('heli-dual')
    expect(persisted().at(-1).model).toBe('heli-dual')
    expect(byTest('sim-model-list')).toBeNull()
    // A model of another vehicle type stays chosen and shows as it is.
    byTest('sim-vehicle-plane').click()
    await nextTick()
    expect(byTest('sim-model-button').textContent.trim()).toBe('heli-dual')
  })

  it('lists who shares the vehicle under the forwarder\'s counts', async () => {
    await openPage((sim) => {
      sim.forwardTcpEnabled = true
      sim.forwarderStatus = {
        running: true, tcpEnabled: true, udpEnabled: true, tcpPort: 5762, udpPort: 14550,
        tcpClients: [{ host: '192.168.1.20', port: 50112 }],
        udpRemotes: [{ host: '10.0.0.1', learned: false, port: 14550 }, { host: 'fe80::1', learned: true, port: 14551 }],
      }
    })
    expect(byTest('sim-forward-tcp-clients').textContent.trim()).toBe('1 TCP client(s)')
    expect(byTest('sim-forward-tcp-peers').textContent.trim()).toBe('192.168.1.20:50112')
    expect(byTest('sim-forward-udp-clients').textContent.trim()).toBe('2 UDP endpoint(s)')
    expect($$('[data-test="sim-forward-udp-peers"] li').map((li) => [...li.children].map((part) => part.textContent).join(' ')))
      .toEqual(['10.0.0.1:14550 configured', '[fe80::1]:14551 learned'])
    expect(byTest('sim-tag-forward-tcp').textContent).toBe('→ TCP :5762')
  })
})

describe('home picker', () => {
  async function openPicker(setup) {
    setMapServices({ hosts: { tianditu: LOOPBACK, google: LOOPBACK, osm: LOOPBACK }, tdtKey: null })
    const sim = await openPage(setup)
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] })
    byTest('sim-home-card').click()
    await nextTick()
    await nextTick()
    await vi.advanceTimersByTimeAsync(100)
    return sim
  }

  it('writes the new position on Confirm, and keeps it on Cancel while altitude and heading stay saved', async () => {
    const sim = await openPicker()
    commit(byTest('sim-home-lat'), '-35.3632621')
    commit(byTest('sim-home-lng'), '149.1652374')
    commit(byTest('sim-home-alt'), '584')
    await nextTick()
    expect([sim.homeLat, sim.homeAlt]).toEqual([25.881493761512992, 584])
    byTest('sim-home-confirm').click()
    await nextTick()
    expect([sim.homeLat, sim.homeLng]).toEqual([-35.3632621, 149.1652374])
    expect(byTest('sim-home-card').textContent).toContain('-35.3632621, 149.1652374')

    byTest('sim-home-card').click()
    await nextTick()
    commit(byTest('sim-home-lat'), '10')
    commit(byTest('sim-home-heading'), '400')
    byTest('sim-home-cancel').click()
    await nextTick()
    expect([sim.homeLat, sim.homeHeading]).toEqual([-35.3632621, 360])
    expect(persisted().at(-1)).toMatchObject({ homeLat: -35.3632621, homeAlt: 584, homeHeading: 360 })
  })

  it.each([
    // stored base map, language, base map selected, tiles drawn
    ['esri_sat', 'en', '', [`${LOOPBACK}/vt/lyrs=y&x={x}&y={y}&z={z}`]],
    [null, 'en', 'google_sat', [`${LOOPBACK}/vt/lyrs=y&x={x}&y={y}&z={z}`]],
    ['osm', 'zh-CN', 'osm', [`${LOOPBACK}/{z}/{x}/{y}.png`]],
    // Tianditu without its key draws nothing and says why.
    [null, 'zh-CN', 'tdt_img', []],
  ])('with the stored base map %j in %s selects %j and draws %j', async (stored, locale, selected, tiles) => {
    if (stored) localStorage.setItem('mission-map-provider', stored)
    const { default: i18n } = await import('../locales/index.js')
    const before = i18n.global.locale.value
    i18n.global.locale.value = locale
    try {
      await openPicker()
      expect(byTest('sim-home-provider').value).toBe(selected)
      expect(fakes.tiles).toEqual(tiles)
      expect(Boolean(byTest('map-key-notice'))).toBe(tiles.length === 0)
      expect(localStorage.getItem('mission-map-provider')).toBe(stored)
    } finally {
      i18n.global.locale.value = before
    }
  })
})
