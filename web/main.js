// Start-up: catalogue first, then the host's behaviour, then the application.
import './styles/theme.css'
import './styles/base.css'
import { createApp } from 'vue'
import { createPinia } from 'pinia'
import App from './App.vue'
import i18n, { loadLocaleMessages } from './locales/index.js'
import { createAppRouter } from './router/index.js'
import { desktopAPI } from './services/desktopAPI.js'
import {
  installDesktopInputGuards, installLongPressContextMenu, installWakeLock,
  isAndroid, isDesktopShell, isIOS, whenIdle,
} from './services/platform.js'

const SPLASH_FADE_MS = 460
const OTHER_LOCALE_FALLBACK_MS = 1500

const root = document.documentElement

// Nothing is shown before the texts are there; a failed load stops start-up here.
const locale = i18n.global.locale.value
await loadLocaleMessages(locale)
root.lang = locale

const pinia = createPinia()
const router = createAppRouter()

if (desktopAPI.isDesktop) {
  window.desktopAPI = desktopAPI
  root.classList.add('is-shell')
}

if (isDesktopShell() && !isAndroid() && !isIOS()) {
  root.classList.add('is-desktop')
  installDesktopInputGuards(window)
}
if (isIOS()) installLongPressContextMenu(document)
if (isAndroid() || isIOS()) installWakeLock(document, navigator)

createApp(App).use(pinia).use(router).use(i18n).mount('#app')

requestAnimationFrame(() => {
  root.classList.add('app-ready')
  setTimeout(() => document.getElementById('boot-splash')?.remove(), SPLASH_FADE_MS)
})

// The other language loads while nothing else happens, so a later switch is instant.
whenIdle(() => {
  loadLocaleMessages(locale === 'zh-CN' ? 'en' : 'zh-CN').catch(() => {})
}, { fallbackMs: OTHER_LOCALE_FALLBACK_MS })
