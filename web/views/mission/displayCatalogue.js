// For the display tests: the real catalogues with the map and list texts, a missing key an error.
import { createI18n } from 'vue-i18n'
import en from '../../locales/en.js'
import zh from '../../locales/zh-CN.js'
import enMap from '../../locales/en/mission/map.js'
import enList from '../../locales/en/mission/list.js'
import zhMap from '../../locales/zh-CN/mission/map.js'
import zhList from '../../locales/zh-CN/mission/list.js'

const withTexts = (catalogue, ...parts) => ({ ...catalogue, mission: Object.assign({}, catalogue.mission, ...parts) })

export function displayCatalogue(locale = 'en') {
  const i18n = createI18n({
    legacy: false,
    locale,
    fallbackLocale: false,
    messages: { en: withTexts(en, enMap, enList), 'zh-CN': withTexts(zh, zhMap, zhList) },
    missing: (lang, key) => {
      throw new Error(`no text ${key} in ${lang}`)
    },
  })
  return { t: i18n.global.t, te: i18n.global.te }
}
