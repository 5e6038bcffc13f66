import { describe, it, expect, vi, beforeEach, afterEach } from 'vitest'
import { createI18n } from 'vue-i18n'
import en from './en.js'
import zh from './zh-CN.js'
import { detectInitialLocale } from './index.js'

// Chinese-only entries of the quick-setup enumerations (dotted keys); everything else must match English.
const ZH_ONLY_KEYS = []

function leaves(obj, prefix = '', out = new Map()) {
  for (const [k, v] of Object.entries(obj)) {
    const key = prefix ? `${prefix}.${k}` : k
    if (v && typeof v === 'object') leaves(v, key, out)
    else out.set(key, v)
  }
  return out
}

const LITERAL = /\{\s*'[^']*'\s*\}/g
const PLACEHOLDER = /\{\s*(\w+)\s*\}/g

function placeholders(text) {
  return [...new Set([...text.replace(LITERAL, '').matchAll(PLACEHOLDER)].map((m) => m[1]))].sort()
}

// Positional placeholders ({0}) take a list, named ones a record.
function valuesFor(names) {
  if (names.length && names.every((n) => /^\d+$/.test(n))) {
    const list = []
    for (const n of names) list[Number(n)] = `<${n}>`
    return list
  }
  return Object.fromEntries(names.map((n) => [n, `<${n}>`]))
}

const enLeaves = leaves(en)
const zhLeaves = leaves(zh)
const catalogues = [['en', en, enLeaves], ['zh-CN', zh, zhLeaves]]

describe('catalogue contents', () => {
  it('has the voice phrases under voiceTpl', () => {
    expect(en.voiceTpl.batteryLow).toBe('Battery low {pct}')
    expect(zh.voiceTpl.armed).toBe('已解锁')
  })

  it('has the same namespaces in both locales', () => {
    expect(Object.keys(zh).sort()).toEqual(Object.keys(en).sort())
  })

  it('has every English key in Chinese', () => {
    const missing = [...enLeaves.keys()].filter((k) => !zhLeaves.has(k))
    expect(missing).toEqual([])
  })

  it('has no Chinese key that English lacks, apart from the listed ones', () => {
    const extra = [...zhLeaves.keys()].filter((k) => !enLeaves.has(k) && !ZH_ONLY_KEYS.includes(k))
    expect(extra).toEqual([])
  })

  it('uses the same placeholders in both locales', () => {
    const differing = [...enLeaves]
      .filter(([k]) => zhLeaves.has(k))
      .map(([k, text]) => ({ key: k, en: placeholders(String(text)), zh: placeholders(String(zhLeaves.get(k))) }))
      .filter((row) => row.en.join() !== row.zh.join())
    expect(differing).toEqual([])
  })

  it.each(catalogues)('%s: every message is a non-empty text', (_, __, all) => {
    const bad = [...all].filter(([, v]) => typeof v !== 'string' || v.trim() === '').map(([k]) => k)
    expect(bad).toEqual([])
  })

  // "@", "|" and stray braces are message syntax: they throw at render or silently drop text.
  it.each(catalogues)('%s: no message carries unescaped message syntax', (_, __, all) => {
    const bad = [...all]
      .filter(([, v]) => /[{}|@]/.test(String(v).replace(LITERAL, '').replace(PLACEHOLDER, '')))
      .map(([k]) => k)
    expect(bad).toEqual([])
  })

  it.each(catalogues)('%s: every message renders with its placeholders filled', (locale, messages, all) => {
    const i18n = createI18n({ legacy: false, locale, messages: { [locale]: messages }, missingWarn: false })
    for (const [key, text] of all) {
      const out = i18n.global.t(key, valuesFor(placeholders(String(text))))
      expect(out, key).not.toMatch(/\{\s*\w+\s*\}/)
    }
  })
})

describe('detectInitialLocale', () => {
  const storage = (value) => ({ getItem: (k) => (k === 'locale' ? value : null) })

  it.each([
    // stored, navigator, expected
    ['zh-CN', { language: 'en-US' }, 'zh-CN'],
    ['en', { language: 'zh-CN' }, 'en'],
    [null, { language: 'zh-TW' }, 'zh-CN'],
    [null, { language: 'zh' }, 'zh-CN'],
    [null, { language: 'ZH-hk' }, 'zh-CN'],
    [null, { userLanguage: 'zh-cn' }, 'zh-CN'],
    ['fr', { language: 'zh-HK' }, 'zh-CN'],
    ['zh', { language: 'en-GB' }, 'en'],
    [null, { language: 'en-US' }, 'en'],
    [null, { language: 'fr-FR' }, 'en'],
    [null, {}, 'en'],
    [null, undefined, 'en'],
  ])('stored %j, navigator %j -> %s', (stored, navigator, expected) => {
    expect(detectInitialLocale({ storage: storage(stored), navigator })).toBe(expected)
  })

  it('falls back to the browser language when storage refuses access', () => {
    const storage = { getItem: () => { throw new Error('SecurityError') } }
    expect(detectInitialLocale({ storage, navigator: { language: 'zh-SG' } })).toBe('zh-CN')
  })
})

describe('loading and switching locales', () => {
  // Each test gets a fresh module, so nothing is loaded yet.
  async function freshCatalogue() {
    vi.resetModules()
    return import('./index.js')
  }

  beforeEach(() => {
    localStorage.clear()
    document.documentElement.lang = ''
  })
  afterEach(() => vi.restoreAllMocks())

  it('starts in the stored locale with no messages registered', async () => {
    localStorage.setItem('locale', 'zh-CN')
    const { default: i18n } = await freshCatalogue()
    expect(i18n.global.locale.value).toBe('zh-CN')
    expect(i18n.global.fallbackLocale.value).toBe('en')
    expect(i18n.global.getLocaleMessage('zh-CN')).toEqual({})
  })

  it('registers a locale once, also for concurrent calls', async () => {
    const { default: i18n, loadLocaleMessages, t } = await freshCatalogue()
    const register = vi.spyOn(i18n.global, 'setLocaleMessage')
    await Promise.all([loadLocaleMessages('zh-CN'), loadLocaleMessages('zh-CN')])
    await loadLocaleMessages('zh-CN')
    expect(register).toHaveBeenCalledTimes(1)
    expect(i18n.global.getLocaleMessage('zh-CN').voiceTpl.armed).toBe('已解锁')
    expect(t('voiceTpl.armed', {}, { locale: 'zh-CN' })).toBe('已解锁')
  })

  it.each(['fr', 'zh', '', undefined, '__proto__'])('ignores the unknown locale %j', async (locale) => {
    const { default: i18n, loadLocaleMessages } = await freshCatalogue()
    const register = vi.spyOn(i18n.global, 'setLocaleMessage')
    await expect(loadLocaleMessages(locale)).resolves.toBeUndefined()
    expect(register).not.toHaveBeenCalled()
  })

  it('setLocale loads, switches, stores and labels the document', async () => {
    localStorage.setItem('locale', 'en')
    const { default: i18n, setLocale, t, te } = await freshCatalogue()
    await setLocale('zh-CN')
    expect(i18n.global.locale.value).toBe('zh-CN')
    expect(localStorage.getItem('locale')).toBe('zh-CN')
    expect(document.documentElement.lang).toBe('zh-CN')
    expect(t('voiceTpl.batteryLow', { pct: 19 })).toBe('电量低，剩余百分之19')
    expect(te('voiceTpl.armed')).toBe(true)
    expect(te('voiceTpl.nothing')).toBe(false)
  })

  it('setLocale leaves everything as it was for an unknown locale', async () => {
    localStorage.setItem('locale', 'en')
    const { default: i18n, setLocale } = await freshCatalogue()
    await setLocale('de')
    expect(i18n.global.locale.value).toBe('en')
    expect(localStorage.getItem('locale')).toBe('en')
    expect(document.documentElement.lang).toBe('')
  })
})
