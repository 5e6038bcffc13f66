import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { DEFAULT_LIVE_TRAIL, DEFAULT_TLOG_TRAIL, useSettingsStore } from './settings.js'
import { DEFAULT_VOICE_SETTINGS } from '../services/voiceAnnouncer.js'

// A colour-scheme query whose answer the test changes.
function fakeColourScheme(dark) {
  const listeners = new Set()
  const query = {
    matches: dark,
    addEventListener: (_, fn) => listeners.add(fn),
    set(next) {
      query.matches = next
      for (const fn of listeners) fn({ matches: next })
    },
  }
  vi.spyOn(window, 'matchMedia').mockImplementation(() => query)
  return query
}

const theme = () => document.documentElement.getAttribute('data-theme')

beforeEach(() => {
  localStorage.clear()
  document.documentElement.removeAttribute('data-theme')
  setActivePinia(createPinia())
})
afterEach(() => vi.restoreAllMocks())

describe('theme', () => {
  it.each([
    [null, false, 'system', 'light'],
    [null, true, 'system', 'dark'],
    ['dark', false, 'dark', 'dark'],
    ['light', true, 'light', 'light'],
  ])('stored %s with a dark system %s: mode %s shows %s', (stored, systemDark, mode, shown) => {
    fakeColourScheme(systemDark)
    if (stored) localStorage.setItem('theme', stored)
    const settings = useSettingsStore()
    expect(settings.themeMode).toBe(mode)
    expect(settings.resolvedTheme).toBe(shown)
    expect(settings.isDark).toBe(shown === 'dark')
    expect(theme()).toBe(shown)
  })

  it('follows a change of the system colour scheme at once in system mode', async () => {
    const query = fakeColourScheme(false)
    const settings = useSettingsStore()
    query.set(true)
    await nextTick()
    expect(settings.resolvedTheme).toBe('dark')
    expect(theme()).toBe('dark')
  })

  it.each([
    ['light', 'dark'],
    ['dark', 'system'],
    ['system', 'light'],
    ['sepia', 'light'],
  ])('cycleTheme from %s gives %s and stores it', (from, to) => {
    fakeColourScheme(false)
    localStorage.setItem('theme', from)
    const settings = useSettingsStore()
    settings.cycleTheme()
    expect(settings.themeMode).toBe(to)
    expect(localStorage.getItem('theme')).toBe(to)
  })

  it('setTheme re-themes the page', async () => {
    fakeColourScheme(false)
    const settings = useSettingsStore()
    settings.setTheme('dark')
    await nextTick()
    expect(theme()).toBe('dark')
    expect(localStorage.getItem('theme')).toBe('dark')
  })
})

describe('stored records', () => {
  it('loads a voice record as the defaults with only the known stored keys', () => {
    localStorage.setItem('voice-settings', JSON.stringify({ enabled: true, thresholds: { batteryLow: 30 }, chatter: 1 }))
    const { voice } = useSettingsStore()
    const expected = structuredClone(DEFAULT_VOICE_SETTINGS)
    expected.enabled = true
    expected.thresholds.batteryLow = 30
    expect(voice).toEqual(expected)
    expect('chatter' in voice).toBe(false)
  })

  it('keeps stored trail keys that the defaults lack', () => {
    localStorage.setItem('trail-live-config', JSON.stringify({ weight: 4, dashed: true }))
    const { liveTrail } = useSettingsStore()
    expect(liveTrail).toEqual({ ...DEFAULT_LIVE_TRAIL, weight: 4, dashed: true })
  })

  it.each(['trail-live-config', 'trail-tlog-config', 'voice-settings'])(
    'falls back to the defaults for unreadable %s and overwrites it at the next change',
    async (key) => {
      localStorage.setItem(key, '{not json')
      const settings = useSettingsStore()
      const record = { 'trail-live-config': settings.liveTrail, 'trail-tlog-config': settings.tlogTrail, 'voice-settings': settings.voice }[key]
      const defaults = { 'trail-live-config': DEFAULT_LIVE_TRAIL, 'trail-tlog-config': DEFAULT_TLOG_TRAIL, 'voice-settings': DEFAULT_VOICE_SETTINGS }[key]
      expect(record).toEqual(defaults)
      record.opacity = 0.5
      await nextTick()
      expect(JSON.parse(localStorage.getItem(key))).toEqual({ ...defaults, opacity: 0.5 })
    },
  )

  it('writes a nested change of the voice record back', async () => {
    const settings = useSettingsStore()
    settings.voice.events.gpsLost = false
    await nextTick()
    expect(JSON.parse(localStorage.getItem('voice-settings')).events.gpsLost).toBe(false)
  })

  it('reset copies the defaults back over each record', async () => {
    localStorage.setItem('voice-settings', JSON.stringify({
      enabled: true, volume: 0.2, rate: 1.5, events: { armDisarm: false }, thresholds: { speedHigh: 40 },
    }))
    localStorage.setItem('trail-tlog-config', JSON.stringify({ palette: 'mono', weight: 8 }))
    const settings = useSettingsStore()
    settings.liveTrail.color = '#000000'
    settings.resetLiveTrail()
    settings.resetTlogTrail()
    settings.resetVoice()
    expect(settings.liveTrail).toEqual(DEFAULT_LIVE_TRAIL)
    expect(settings.tlogTrail).toEqual(DEFAULT_TLOG_TRAIL)
    expect(settings.voice).toEqual(DEFAULT_VOICE_SETTINGS)
    await nextTick()
    expect(JSON.parse(localStorage.getItem('voice-settings'))).toEqual(DEFAULT_VOICE_SETTINGS)
  })
})
