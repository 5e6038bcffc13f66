// Parameter metadata (display names, descriptions, units, ranges, increments, enumerations, bits) from
// per-firmware data modules loaded on demand, with a Simplified Chinese overlay; and the firmware keys
// and version checks of shared configurations.
//
//   await paramMetaService.load('ArduPlane')
//   paramMetaService.getDescription('RTL_ALT', 'zh-CN')
//   detectFirmwareKey({ softwareName: 'ArduCopter', vehicleType: 'copter', pluginId: 'ardupilot' })  // "ArduCopter2"
import { markRaw, shallowReactive } from 'vue'
import i18n from '../locales/index.js'

export const DEFAULT_META_KEY = 'ArduCopter2'
export const PARAM_META_KEYS = Object.freeze(['ArduCopter2', 'ArduPlane', 'ArduRover', 'ArduSub', 'ArduTracker', 'PX4'])

// Literal import() calls so that each table becomes its own chunk.
const MODULE_LOADERS = {
  ArduCopter2: () => import('./paramMeta/params-ArduCopter2.js'),
  ArduPlane: () => import('./paramMeta/params-ArduPlane.js'),
  ArduRover: () => import('./paramMeta/params-ArduRover.js'),
  ArduSub: () => import('./paramMeta/params-ArduSub.js'),
  ArduTracker: () => import('./paramMeta/params-ArduTracker.js'),
  PX4: () => import('./paramMeta/params-PX4.js'),
}
const loadZhModule = () => import('./paramMeta/params-descriptions-zh.js')

// loaders: key -> () => module; loadZh: () => overlay module; language(): the interface language.
export function createParamMetaService({ loaders = MODULE_LOADERS, loadZh = loadZhModule, language = interfaceLanguage } = {}) {
  const state = shallowReactive({ meta: markRaw({}), zhDesc: null, loaded: false, loading: false, vehicleType: null, zhLoading: false })
  let running = null
  let queuedKey = null
  let zhLoad = null

  const loaderFor = (key) => loaders[key] ?? loaders[DEFAULT_META_KEY]
  const tableOf = (module) => markRaw(module?.default ?? {})

  // key: a metadata key. Without one (a page that only needs some metadata), nothing happens while a
  // load runs; a vehicle's key asked for meanwhile is loaded after it, so it is not lost.
  function load(key) {
    const wanted = key ?? DEFAULT_META_KEY
    if (state.loading) {
      if (key !== undefined && key !== state.vehicleType) queuedKey = key
      return running
    }
    if (state.loaded && state.vehicleType === wanted) return Promise.resolve()
    state.loading = true
    state.vehicleType = wanted
    running = (async () => {
      try {
        const [module] = await Promise.all([loaderFor(wanted)(), isChinese(language()) ? loadZhDescriptions() : null])
        state.meta = tableOf(module)
        state.loaded = true
      } catch (error) {
        console.warn('[ParamMeta] Failed to load metadata for', wanted, error)
        if (wanted !== DEFAULT_META_KEY) {
          try {
            state.meta = tableOf(await loaders[DEFAULT_META_KEY]())
            state.loaded = true
            state.vehicleType = DEFAULT_META_KEY
          } catch {
            // Without any table the pages show bare names.
          }
        }
      } finally {
        state.loading = false
        running = null
      }
      const next = queuedKey
      queuedKey = null
      if (next !== null) await load(next)
    })()
    return running
  }

  // Once; concurrent callers share the load; a failure leaves the English texts.
  function loadZhDescriptions() {
    if (state.zhDesc) return Promise.resolve()
    if (!zhLoad) {
      state.zhLoading = true
      zhLoad = Promise.resolve()
        .then(() => loadZh())
        .then((module) => { state.zhDesc = tableOf(module) })
        .catch(() => { zhLoad = null })
        .finally(() => { state.zhLoading = false })
    }
    return zhLoad
  }

  const getMeta = (name) => state.meta[name] ?? null
  const overlayText = (name, locale, field) => (isChineseLocale(locale) ? state.zhDesc?.[name]?.[field] : undefined)

  return {
    state,
    load,
    loadZhDescriptions,
    getMeta,
    getDescription: (name, locale) => overlayText(name, locale, 'd') || getMeta(name)?.d || '',
    getDisplayName: (name, locale) => overlayText(name, locale, 'n') || getMeta(name)?.n || '',
    getRange: (name) => getMeta(name)?.r ?? null,
    getUnits: (name) => getMeta(name)?.u ?? '',
    getIncrement: (name) => getMeta(name)?.i ?? null,
    getValues: (name) => (getMeta(name)?.v ?? []).map(([value, label]) => ({ value, label })),
    getBitmask: (name) => (getMeta(name)?.b ?? []).map(([bit, label]) => ({ bit, label })),
    isEnum: (name) => Boolean(getMeta(name)?.v?.length),
    isBitmask: (name) => Boolean(getMeta(name)?.b?.length),
    getType(name) {
      const meta = getMeta(name)
      if (meta?.b?.length) return 'bitmask'
      return meta?.v?.length ? 'enum' : 'number'
    },
  }
}

export const paramMetaService = createParamMetaService()
export default paramMetaService

// Firmware type codes of shared configurations.
export const CONFIG_FIRMWARE_TYPES = Object.freeze({ 1: 'ArduPilot / PX4', 2: 'INAV', 3: 'Betaflight' })

const CONFIG_TYPE_NAMES = new Map([
  ...['ArduCopter2', 'ArduCopter', 'ArduPlane', 'ArduRover', 'ArduSub', 'ArduPilot', 'PX4'].map((n) => [n, 1]),
  ...['INAV', 'iNav', 'Inav'].map((n) => [n, 2]),
  ...['Betaflight', 'betaflight', 'BetaFlight'].map((n) => [n, 3]),
])

// A firmware type code, or null.
export function normalizeConfigType(value) {
  if (value === null || value === undefined || value === '') return null
  if (typeof value === 'number') return value
  const text = String(value).trim()
  if (/^\d+$/.test(text)) return Object.hasOwn(CONFIG_FIRMWARE_TYPES, Number(text)) ? Number(text) : null
  return CONFIG_TYPE_NAMES.get(text) ?? null
}

export function configTypeLabel(value) {
  if (value === null || value === undefined || value === '') return ''
  const code = normalizeConfigType(value)
  if (code === null) return String(value)
  return CONFIG_FIRMWARE_TYPES[code] ?? String(code)
}

const SOFTWARE_KEYS = { ArduCopter: 'ArduCopter2', ArduPlane: 'ArduPlane', ArduRover: 'ArduRover', ArduSub: 'ArduSub' }
const FAMILY_KEYS = { copter: 'ArduCopter2', plane: 'ArduPlane', rover: 'ArduRover', sub: 'ArduSub' }

// The metadata key of the vehicle: PX4, else from the firmware's name, else from the vehicle family.
export function detectFirmwareKey({ softwareName, vehicleType, pluginId } = {}) {
  if (pluginId === 'px4') return 'PX4'
  const software = String(softwareName ?? '').replace(/^APM:\s*/i, '').trim()
  if (Object.hasOwn(SOFTWARE_KEYS, software)) return SOFTWARE_KEYS[software]
  const family = String(vehicleType ?? '').toLowerCase()
  return Object.hasOwn(FAMILY_KEYS, family) ? FAMILY_KEYS[family] : null
}

// [major, minor, patch] of the first major.minor[.patch] in the text, or null.
export function parseFirmwareVersion(text) {
  if (typeof text !== 'string') return null
  const match = /(\d+)\.(\d+)(?:\.(\d+))?/.exec(text)
  return match ? [Number(match[1]), Number(match[2]), Number(match[3] ?? 0)] : null
}

export function isVersionBelow(text, minimum = [4, 3, 0]) {
  const version = parseFirmwareVersion(text)
  if (!version) return false
  for (let i = 0; i < 3; i++) {
    if (version[i] !== (minimum[i] ?? 0)) return version[i] < (minimum[i] ?? 0)
  }
  return false
}

export function isArduPilotConfigType(key) {
  return key !== 'PX4' && normalizeConfigType(key) === 1
}

const isChineseLocale = (locale) => locale === 'zh-CN' || locale === 'zh'
const isChinese = (language) => String(language ?? '').toLowerCase().startsWith('zh')

function interfaceLanguage() {
  return i18n.global.locale.value
}
