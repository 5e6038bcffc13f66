// Where the page runs (desktop shell, Android, iOS, plain browser), the link and
// clipboard helpers, and the input behaviour start-up installs for each host.
import { desktopAPI } from './desktopAPI.js'

export function isDesktopShell() {
  const w = globalThis.window
  return Boolean(w?.desktopAPI?.isDesktop || w?.__PELLAN__)
}

export function isAndroid() {
  return /android/i.test(userAgent())
}

export function isIOS() {
  const ua = userAgent()
  if (/iPhone|iPad|iPod/.test(ua)) return true
  // iPadOS presents itself as a Mac; only the touch points give it away.
  return ua.includes('Mac') && (globalThis.navigator?.maxTouchPoints ?? 0) > 1
}

// "ios" | "android" | "mac" | "win" | "linux" | "unknown"
export function platformName() {
  if (isIOS()) return 'ios'
  const ua = userAgent()
  if (/android/i.test(ua)) return 'android'
  if (ua.includes('Mac')) return 'mac'
  if (ua.includes('Windows')) return 'win'
  if (ua.includes('Linux')) return 'linux'
  return 'unknown'
}

export const detectPlatform = platformName

// Resolves true when the text reached the clipboard.
export async function copyText(text) {
  try {
    if (globalThis.navigator?.clipboard?.writeText) {
      await navigator.clipboard.writeText(text)
      return true
    }
  } catch {
    // The web view may refuse the asynchronous API (no user gesture, no permission): try the old way.
  }
  return copyWithTextArea(text)
}

// Resolves {mode: "opened" | "copied" | "failed"}.
export async function openLink(url) {
  if (!url) return { mode: 'failed' }
  if (isDesktopShell()) {
    try {
      await (globalThis.window?.desktopAPI ?? desktopAPI).openExternal(url)
      return { mode: 'opened' }
    } catch {
      return copyInstead(url)
    }
  }
  // With a "noopener" feature string window.open always answers null, which would look like a
  // blocked pop-up; open plainly and cut the opener by hand instead.
  let opened = null
  try {
    opened = window.open(url, '_blank')
  } catch {
    opened = null
  }
  if (!opened) return copyInstead(url)
  try {
    opened.opener = null
  } catch {
    // A window of another origin may refuse the write; it is already on its own.
  }
  return { mode: 'opened' }
}

export const openExternalLink = openLink

// Client-download address for the running platform; the host is the maker's download server.
export const DOWNLOAD_SERVER = 'https://download.orvane.com'

export function clientDownloadLink(server = DOWNLOAD_SERVER) {
  const nav = globalThis.navigator
  const file = (() => {
    if (!nav) return 'orvane-pellan.exe'
    const ua = String(nav.userAgent || '')
    if (/mac|iphone|ipad|ipod/i.test(ua) || /mac/i.test(String(nav.platform || ''))) return 'orvane-pellan.dmg'
    if (/linux/i.test(ua) && !/android/i.test(ua)) return 'orvane-pellan.deb'
    return 'orvane-pellan.exe'
  })()
  return `${server}/client/${file}`
}

// Desktop shell: the page should behave like an application window, not a browser tab
// (no reload, find, print or zoom keys, no context menu, no dragged images).
export function installDesktopInputGuards(win = window) {
  const stop = (e) => e.preventDefault()
  win.addEventListener('contextmenu', stop)
  win.addEventListener('keydown', (e) => { if (isBrowserShortcut(e)) e.preventDefault() }, true)
  win.addEventListener('wheel', (e) => { if (e.ctrlKey || e.metaKey) e.preventDefault() }, { passive: false })
  win.addEventListener('dragstart', (e) => { if (e.target?.tagName === 'IMG') e.preventDefault() })
}

const FUNCTION_KEYS = new Set(['F5', 'F3', 'F7'])
const CTRL_LETTERS = new Set(['r', 'f', 'g', 'p'])
const ZOOM_KEYS = new Set(['=', '+', '-', '_', '0'])

export function isBrowserShortcut(e) {
  if (FUNCTION_KEYS.has(e.key)) return true
  const key = String(e.key || '')
  if (e.ctrlKey && CTRL_LETTERS.has(key.toLowerCase())) return true
  return Boolean((e.ctrlKey || e.metaKey) && ZOOM_KEYS.has(key))
}

export const LONG_PRESS_MS = 550
export const LONG_PRESS_SLOP_PX = 10

let longPressInstalled = false

// iOS web views open no context menu on a long touch; pages that rely on one get it dispatched.
export function installLongPressContextMenu(target = globalThis.document) {
  if (longPressInstalled) return
  longPressInstalled = true
  let pending = null
  const cancel = () => {
    if (pending) clearTimeout(pending.timer)
    pending = null
  }
  target.addEventListener('pointerdown', (e) => {
    if (!e.isPrimary || e.pointerType !== 'touch') {
      cancel()
      return
    }
    cancel()
    const press = { x: e.clientX, y: e.clientY, target: e.target }
    press.timer = setTimeout(() => {
      pending = null
      const PointerCtor = globalThis.PointerEvent || globalThis.MouseEvent
      press.target.dispatchEvent(new PointerCtor('contextmenu', {
        bubbles: true, cancelable: true, clientX: press.x, clientY: press.y, pointerType: 'touch',
      }))
    }, LONG_PRESS_MS)
    pending = press
  }, true)
  target.addEventListener('pointermove', (e) => {
    if (pending && Math.hypot(e.clientX - pending.x, e.clientY - pending.y) > LONG_PRESS_SLOP_PX) cancel()
  }, true)
  target.addEventListener('pointerup', cancel, true)
  target.addEventListener('pointercancel', cancel, true)
}

let wakeLockInstalled = false

// Phones and tablets dim the screen mid-flight otherwise.
export function installWakeLock(doc = globalThis.document, nav = globalThis.navigator) {
  if (wakeLockInstalled) return
  wakeLockInstalled = true
  let sentinel = null
  let requesting = false
  const acquire = async () => {
    if (sentinel || requesting || !nav?.wakeLock?.request) return
    requesting = true
    try {
      const lock = await nav.wakeLock.request('screen')
      sentinel = lock
      lock.addEventListener?.('release', () => { if (sentinel === lock) sentinel = null })
    } catch (reason) {
      console.warn('[wakeLock] acquire failed:', reason)
    } finally {
      requesting = false
    }
  }
  doc.addEventListener('visibilitychange', () => {
    if (doc.visibilityState === 'visible') {
      acquire()
    } else if (sentinel) {
      const lock = sentinel
      sentinel = null
      Promise.resolve(lock.release?.()).catch(() => {})
    }
  })
  acquire()
}

function userAgent() {
  return String(globalThis.navigator?.userAgent || '')
}

async function copyInstead(url) {
  return { mode: (await copyText(url)) ? 'copied' : 'failed' }
}

function copyWithTextArea(text) {
  const doc = globalThis.document
  if (!doc?.body) return false
  const area = doc.createElement('textarea')
  area.value = text
  area.setAttribute('readonly', '')
  area.style.position = 'fixed'
  area.style.left = '-9999px'
  area.style.top = '0'
  doc.body.appendChild(area)
  try {
    area.select()
    return Boolean(doc.execCommand?.('copy'))
  } catch {
    return false
  } finally {
    area.remove()
  }
}

// Runs callback when the browser is idle, or after fallbackMs where idle callbacks do not exist.
// Returns a function that cancels it.
export function whenIdle(callback, { timeout, fallbackMs }) {
  const w = globalThis.window
  if (typeof w?.requestIdleCallback === 'function') {
    const id = w.requestIdleCallback(callback, timeout === undefined ? undefined : { timeout })
    return () => w.cancelIdleCallback?.(id)
  }
  const id = setTimeout(callback, fallbackMs)
  return () => clearTimeout(id)
}

// The maker's account service and where it keeps uploaded files; local storage may point both
// elsewhere (a test's stand-in), but the service is only ever spoken to over https.
export const ACCOUNT_SERVICE_URL = 'https://api.orvane.com/pellan'
export const ACCOUNT_FILE_HOSTS = Object.freeze(['files.orvane.com'])
export const WEBSITE_URL = 'https://www.orvane.com'
export const KNOWLEDGE_SITE_URL = 'https://docs.orvane.com'

const ACCOUNT_SERVICE_URL_KEY = 'account-service-url'
const ACCOUNT_FILE_HOSTS_KEY = 'account-file-hosts'

// The base address without a trailing slash; an override that is not https is ignored.
export function accountServiceUrl(storage = globalThis.localStorage) {
  const stored = readStorage(storage, ACCOUNT_SERVICE_URL_KEY)
  return withoutTrailingSlash(isHttpsUrl(stored) ? stored.trim() : ACCOUNT_SERVICE_URL)
}

// Lower-case host[:port] entries; the override is a JSON array or a comma-separated list.
export function accountFileHosts(storage = globalThis.localStorage) {
  const stored = readStorage(storage, ACCOUNT_FILE_HOSTS_KEY)
  if (stored === null || stored.trim() === '') return [...ACCOUNT_FILE_HOSTS]
  let entries
  try {
    const parsed = JSON.parse(stored)
    entries = Array.isArray(parsed) ? parsed : [String(parsed)]
  } catch {
    entries = stored.split(',')
  }
  return entries.filter((e) => typeof e === 'string').map((e) => e.trim().toLowerCase()).filter((e) => /^[a-z0-9.-]+(:\d{1,5})?$/.test(e))
}

function readStorage(storage, key) {
  try {
    return storage?.getItem(key) ?? null
  } catch {
    return null
  }
}

function isHttpsUrl(text) {
  if (typeof text !== 'string' || !text.trim()) return false
  try {
    const url = new URL(text.trim())
    return url.protocol === 'https:' && !url.username && !url.password && !url.search && !url.hash
  } catch {
    return false
  }
}

function withoutTrailingSlash(text) {
  return text.replace(/\/+$/, '')
}
