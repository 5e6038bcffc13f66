// The message catalogue: one global vue-i18n instance, English fallback, each locale loaded on demand.
import { createI18n } from 'vue-i18n'

export const SUPPORTED_LOCALES = ['en', 'zh-CN']

// Literal import() calls so each locale becomes its own chunk.
const loaders = new Map([
  ['en', () => import('./en.js')],
  ['zh-CN', () => import('./zh-CN.js')],
])

export function detectInitialLocale({ storage = globalThis.localStorage, navigator = globalThis.navigator } = {}) {
  const stored = readStored(storage)
  if (SUPPORTED_LOCALES.includes(stored)) return stored
  const language = String(navigator?.language || navigator?.userLanguage || '')
  return language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en'
}

const i18n = createI18n({
  legacy: false,
  globalInjection: true,
  locale: detectInitialLocale(),
  fallbackLocale: 'en',
  messages: {},
  missingWarn: !import.meta.env.PROD,
  // The Chinese catalogue leaning on English while it is incomplete is expected, not worth a warning.
  fallbackWarn: false,
})

export default i18n

// Shared by concurrent callers; a failed load is forgotten so a later call can retry.
const loads = new Map()

export function loadLocaleMessages(locale) {
  const load = loaders.get(locale)
  if (!load) return Promise.resolve()
  if (!loads.has(locale)) {
    const pending = load().then(
      (mod) => { i18n.global.setLocaleMessage(locale, mod.default) },
      (err) => { loads.delete(locale); throw err },
    )
    loads.set(locale, pending)
  }
  return loads.get(locale)
}

export async function setLocale(locale) {
  // An unknown locale would otherwise be stored and shown with nothing but English fallbacks.
  if (!loaders.has(locale)) return
  await loadLocaleMessages(locale)
  i18n.global.locale.value = locale
  try {
    globalThis.localStorage?.setItem('locale', locale)
  } catch {
    // Storage may be disabled; the choice then lasts for this page only.
  }
  if (globalThis.document) document.documentElement.lang = locale
}

export const t = (...args) => i18n.global.t(...args)
export const te = (...args) => i18n.global.te(...args)

function readStored(storage) {
  try {
    return storage?.getItem('locale') ?? null
  } catch {
    return null
  }
}
