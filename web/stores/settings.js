// Frame settings that outlive the page: theme, trail styles and voice announcements.
import { defineStore } from 'pinia'
import { computed, reactive, ref, watch } from 'vue'
import { DEFAULT_VOICE_SETTINGS } from '../services/voiceAnnouncer.js'

export const THEME_MODES = ['light', 'dark', 'system']

export const DEFAULT_LIVE_TRAIL = Object.freeze({ color: '#2196f3', weight: 2.5, opacity: 0.7 })

export const DEFAULT_TLOG_TRAIL = Object.freeze({
  colorMode: 'speed',
  solidColor: '#2196f3',
  weight: 3,
  opacity: 0.9,
  palette: 'classic',
  showStartEnd: true,
  showArrows: false,
  arrowDensity: 12,
})

const DARK_QUERY = '(prefers-color-scheme: dark)'

export const useSettingsStore = defineStore('settings', () => {
  const themeMode = ref(readStorage('theme') ?? 'system')
  const systemDark = ref(false)
  const query = globalThis.window?.matchMedia?.(DARK_QUERY)
  if (query) {
    systemDark.value = query.matches
    const follow = (e) => { systemDark.value = e.matches }
    if (query.addEventListener) query.addEventListener('change', follow)
    else query.addListener?.(follow)
  }
  // Anything but "dark" shows light, as the entry page's pre-paint script does.
  const resolvedTheme = computed(() => {
    if (themeMode.value === 'system') return systemDark.value ? 'dark' : 'light'
    return themeMode.value === 'dark' ? 'dark' : 'light'
  })
  const isDark = computed(() => resolvedTheme.value === 'dark')
  watch(resolvedTheme, (theme) => {
    globalThis.document?.documentElement.setAttribute('data-theme', theme)
  }, { immediate: true })

  function setTheme(mode) {
    themeMode.value = mode
    writeStorage('theme', mode)
  }

  function cycleTheme() {
    const next = { light: 'dark', dark: 'system', system: 'light' }[themeMode.value] ?? 'light'
    setTheme(next)
  }

  const liveTrail = persisted('trail-live-config', () => overlay(DEFAULT_LIVE_TRAIL, readJson('trail-live-config')))
  const tlogTrail = persisted('trail-tlog-config', () => overlay(DEFAULT_TLOG_TRAIL, readJson('trail-tlog-config')))
  const voice = persisted('voice-settings', () => mergeKnown(DEFAULT_VOICE_SETTINGS, readJson('voice-settings')))

  const resetLiveTrail = () => Object.assign(liveTrail, DEFAULT_LIVE_TRAIL)
  const resetTlogTrail = () => Object.assign(tlogTrail, DEFAULT_TLOG_TRAIL)
  function resetVoice() {
    const defaults = structuredClone(DEFAULT_VOICE_SETTINGS)
    voice.enabled = defaults.enabled
    voice.volume = defaults.volume
    voice.rate = defaults.rate
    Object.assign(voice.events, defaults.events)
    Object.assign(voice.thresholds, defaults.thresholds)
  }

  return {
    themeMode, resolvedTheme, isDark, setTheme, cycleTheme,
    liveTrail, tlogTrail, voice, resetLiveTrail, resetTlogTrail, resetVoice,
  }
})

// Local storage can be missing or refuse access (private modes, quota); the frame then keeps its defaults.
// storage: the window's local storage, or a stand-in.
export function readStorage(key, storage = globalThis.localStorage) {
  try {
    return storage?.getItem(key) ?? null
  } catch {
    return null
  }
}

export function writeStorage(key, value, storage = globalThis.localStorage) {
  try {
    storage?.setItem(key, value)
  } catch {
    // Nothing to do: the value lasts for this page only.
  }
}

function readJson(key) {
  const text = readStorage(key)
  if (text === null) return null
  try {
    const value = JSON.parse(text)
    return isPlainObject(value) ? value : null
  } catch {
    return null
  }
}

function persisted(key, load) {
  const record = reactive(load())
  watch(record, () => writeStorage(key, JSON.stringify(record)), { deep: true })
  return record
}

// Stored keys win; stored keys without a default are kept.
function overlay(defaults, stored) {
  return { ...structuredClone(defaults), ...(stored ?? {}) }
}

// Only the keys the defaults know, recursively, so an old or foreign record cannot add fields.
function mergeKnown(defaults, stored) {
  const out = {}
  for (const [key, fallback] of Object.entries(defaults)) {
    const value = stored?.[key]
    if (isPlainObject(fallback)) out[key] = mergeKnown(fallback, isPlainObject(value) ? value : null)
    else out[key] = value === undefined ? fallback : value
  }
  return out
}

function isPlainObject(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}
