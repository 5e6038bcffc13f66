// The English catalogue as a plain t(), so tests read the texts a user sees.
import { createI18n } from 'vue-i18n'
import en from '../../locales/en.js'

const i18n = createI18n({ legacy: false, locale: 'en', messages: { en } })
export const t = (key, values) => i18n.global.t(key, values ?? {})
