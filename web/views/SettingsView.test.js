import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import SettingsView from './SettingsView.vue'
import { sliderNumber } from './settings/settingsRows.js'
import { mount } from '../components/mountForTest.js'
import { useDialogState } from '../components/useDialog.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { CLIENT_VERSION } from '../services/desktopAPI.js'
import { DEFAULT_VOICE_SETTINGS } from '../services/voiceAnnouncer.js'
import { useConnectionStore } from '../stores/connection.js'
import { useParametersStore } from '../stores/parameters.js'
import { useSettingsStore } from '../stores/settings.js'
import { useVehiclesStore } from '../stores/vehicles.js'

let pinia
let view

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  i18n.global.locale.value = 'en'
  pinia = createPinia()
  setActivePinia(pinia)
  // The voice card needs speech synthesis to show its rows.
  window.speechSynthesis = { speak: vi.fn(), cancel: vi.fn(), getVoices: () => [] }
  window.SpeechSynthesisUtterance = function Utterance(text) { this.text = text }
})
afterEach(() => {
  view?.unmount()
  view = null
  delete window.speechSynthesis
  delete window.SpeechSynthesisUtterance
  delete window.desktopAPI
  useDialogState().dismiss?.()
  vi.restoreAllMocks()
  vi.useRealTimers()
})

async function show() {
  view = mount(SettingsView, { plugins: [pinia] })
  await nextTick()
  return view.host
}

const q = (css) => view.host.querySelector(css)
const rowButton = (id) => q(`[data-test=st-data-${id}]`)

describe('the page', () => {
  it('draws from stored records that hold junk', async () => {
    localStorage.setItem('trail-live-config', JSON.stringify({ weight: 'thick', opacity: null }))
    localStorage.setItem('voice-settings', JSON.stringify({ rate: 'fast' }))
    await show()
    expect(q('[data-test=st-live-weight] .st-slider-value').textContent).toBe('–px')
    expect(q('[data-test=st-voice-rate] .st-slider-value').textContent).toBe('–×')
    expect(q('[data-test=st-about]')).not.toBeNull()
  })

  it('a slider over junk sets the number it is moved to and leaves the other values be', async () => {
    localStorage.setItem('trail-live-config', JSON.stringify({ weight: 'thick', opacity: null }))
    await show()
    const input = q('[data-test=st-live-weight] input[type=range]')
    input.value = '4'
    input.dispatchEvent(new Event('input'))
    await nextTick()
    expect(useSettingsStore().liveTrail).toMatchObject({ weight: 4, opacity: null })
    expect(q('[data-test=st-live-weight] .st-slider-value').textContent).toBe('4.0px')
  })

  // What the range input is given for a stored value: the same number, or one it reads as no number.
  it.each([
    [2.5, 2.5], [0, 0], ['5', 5], ['5.50', 5.5], ['-.5', -0.5], ['1e1', 10], [[4], 4],
    ['thick', NaN], [null, NaN], [undefined, NaN], ['', NaN], [' 5', NaN], ['5.', NaN], ['+5', NaN], ['0x10', NaN],
    [true, NaN], [{}, NaN], ['Infinity', NaN],
  ])('places a slider holding %o at %o', (stored, position) => {
    expect(sliderNumber(stored)).toBe(position)
  })
})

describe('voice thresholds as typed', () => {
  const field = () => q('[data-event=batteryLow] input[type=number]')

  const type = async (text) => {
    field().value = text
    field().dispatchEvent(new Event('input'))
    await nextTick()
  }

  it.each([
    ['an empty field', '', 30],
    ['blanks', '   ', 30],
    ['text', 'abc', 30],
    ['150, above the field\'s maximum', '150', 150],
    ['a fraction', '12.5', 12.5],
  ])('%s', async (_, typed, stored) => {
    await show()
    await type('30')
    await type(typed)
    expect(useSettingsStore().voice.thresholds.batteryLow).toBe(stored)
    // The value reaches local storage with the record.
    expect(JSON.parse(localStorage.getItem('voice-settings')).thresholds.batteryLow).toBe(stored)
  })

  it('shows the rows of every event, with units where there is a threshold', async () => {
    await show()
    const rows = [...view.host.querySelectorAll('[data-event]')]
    expect(rows.map((r) => r.dataset.event)).toEqual(Object.keys(DEFAULT_VOICE_SETTINGS.events))
    expect(rows.filter((r) => r.querySelector('input[type=number]')).map((r) => r.dataset.event))
      .toEqual(Object.keys(DEFAULT_VOICE_SETTINGS.thresholds))
  })

  it('says so and shows no rows without speech synthesis', async () => {
    delete window.speechSynthesis
    await show()
    expect(q('[data-test=st-voice-unsupported]').textContent).toBe('Speech synthesis is not supported in this browser')
    expect(q('[data-event]')).toBeNull()
  })
})

describe('Data & Cache', () => {
  it('"Clear Map Preferences" clears the 2-D map sources and keeps the 3-D replay provider', async () => {
    const kept = { 'tlog-3d-provider': 'osm', parameterFavorites: '["RTL_ALT"]', theme: 'dark' }
    for (const [key, value] of Object.entries(kept)) localStorage.setItem(key, value)
    for (const key of ['tlog-map-provider', 'log-map-provider', 'mission-map-provider', 'telemetry-map-provider']) localStorage.setItem(key, 'osm')
    await show()
    rowButton('mapPrefs').click()
    await nextTick()
    expect({ ...localStorage }).toEqual(kept)
    expect(rowButton('mapPrefs').textContent.trim()).toBe('Cleared')
    await vi.advanceTimersByTimeAsync(1999)
    expect(rowButton('mapPrefs').textContent.trim()).toBe('Cleared')
    await vi.advanceTimersByTimeAsync(1)
    expect(rowButton('mapPrefs').textContent.trim()).toBe('Delete')
  })

  // The stores read these keys at start; a cleared key must not come back with the store's next write.
  it.each([
    ['favorites', 'parameterFavorites', '["RTL_ALT","WPNAV_SPEED"]',
      () => useParametersStore().toggleFavorite('RTL_SPEED'), (stored) => expect(JSON.parse(stored)).toEqual(['RTL_SPEED'])],
    ['connection', 'connection-config', JSON.stringify({ transportType: 'tcp', tcpConfig: { host: '10.0.0.5', port: 5762 } }),
      () => useConnectionStore().persistConfig(),
      (stored) => expect(JSON.parse(stored)).toMatchObject({ transportType: 'serial', tcpConfig: { host: '127.0.0.1', port: 5760 } })],
  ])('the "%s" row clears what its store holds too', async (id, key, saved, nextWrite, check) => {
    localStorage.setItem(key, saved)
    useParametersStore()
    useConnectionStore()
    await show()
    rowButton(id).click()
    expect(localStorage.getItem(key)).toBeNull()
    nextWrite()
    check(localStorage.getItem(key))
  })

  describe('"Clear All Data"', () => {
    let reload
    let confirm
    beforeEach(() => {
      confirm = window.confirm = vi.fn(() => true)
      localStorage.setItem('theme', 'dark')
      localStorage.setItem('wizard-completed', '1')
      reload = vi.fn()
      vi.spyOn(window, 'location', 'get').mockReturnValue({ ...window.location, reload })
    })

    afterEach(() => { delete window.confirm })

    function armedVehicle(armed) {
      const vehicles = useVehiclesStore()
      vehicles.devices.set(257, { id: 257, telemetry: { armed, statusMessages: [] }, paramState: { params: [] } })
      vehicles.activeDeviceId = 257
      useConnectionStore().status = 'connected'
    }

    it('asks with the browser\'s confirmation, then clears everything and reloads', async () => {
      await show()
      rowButton('all').click()
      expect(confirm).toHaveBeenCalledWith('Are you sure you want to clear all local data? This cannot be undone and the page will reload.')
      expect(localStorage.length).toBe(0)
      expect(reload).toHaveBeenCalledOnce()
    })

    it('keeps everything when the confirmation is declined', async () => {
      confirm.mockReturnValue(false)
      await show()
      rowButton('all').click()
      expect(localStorage.getItem('theme')).toBe('dark')
      expect(reload).not.toHaveBeenCalled()
    })

    it('is refused with a notice while a connected vehicle is armed', async () => {
      armedVehicle(true)
      await show()
      rowButton('all').click()
      expect(confirm).not.toHaveBeenCalled()
      expect(localStorage.getItem('theme')).toBe('dark')
      expect(reload).not.toHaveBeenCalled()
      expect(useDialogState().state).toMatchObject({ visible: true, variant: 'warning', message: expect.stringContaining('armed') })
    })

    it('goes ahead with a disarmed vehicle', async () => {
      armedVehicle(false)
      await show()
      rowButton('all').click()
      expect(reload).toHaveBeenCalledOnce()
    })
  })
})

describe('About', () => {
  it('shows the client version and, in the desktop shell, starts one check for two quick presses', async () => {
    window.desktopAPI = {
      isDesktop: true,
      clientVersion: CLIENT_VERSION,
      checkForUpdates: vi.fn(() => new Promise(() => {})),
      onUpdateNone: () => () => {},
      onUpdateAvailable: () => () => {},
      onUpdateError: () => () => {},
    }
    await show()
    expect(q('[data-test=st-version]').textContent).toBe(`v${CLIENT_VERSION}`)
    q('[data-test=st-check-updates]').click()
    q('[data-test=st-check-updates]').click()
    await nextTick()
    expect(window.desktopAPI.checkForUpdates).toHaveBeenCalledOnce()
    expect(q('[data-test=st-check-updates]').disabled).toBe(true)
    expect(q('[data-test=st-check-updates]').textContent.trim()).toBe('Checking…')
  })

  it('offers no update check in a plain browser', async () => {
    await show()
    expect(q('[data-test=st-check-updates]')).toBeNull()
  })
})
