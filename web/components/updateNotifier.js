// The update notifier's state and event handling, apart from its view: a silent check shortly after
// start, the download toast, the ready dialog (install, restart or, when mandatory, quit) and
// Android's "update available" dialog.
import { computed, reactive } from 'vue'
import { byteSize } from '../services/format.js'
import { errorText } from '../services/transports/base.js'

export const CHECK_IDLE_TIMEOUT_MS = 6000
export const CHECK_FALLBACK_MS = 3000
export const LINK_COPIED_MS = 2000

// platform: {desktop, android, ios}; schedule(callback) -> cancel; holdBack() is true while the
// dialogs must not cover the page; alert(text); writeClipboard(text) -> promise.
export function createUpdateNotifier({ api, platform, schedule, holdBack = () => false, alert, writeClipboard, t,
  log = console, timers = globalThis }) {
  const state = reactive({
    downloading: false,
    percent: null,
    received: 0,
    total: 0,
    readyOpen: false,
    version: '',
    installMode: '',
    mandatory: false,
    availableOpen: false,
    availableVersion: '',
    availableLink: '',
    linkCopied: false,
  })
  const unsubscribers = []
  let cancelCheck = null
  let copiedTimer = null

  // Installing or quitting ends the program and with it the link: not while a connected vehicle is armed.
  const readyShown = computed(() => state.readyOpen && !holdBack())
  const availableShown = computed(() => state.availableOpen && !holdBack())

  const progressText = computed(() => {
    if (state.percent != null) return t('updater.downloadProgress', { percent: state.percent })
    return state.received > 0 ? byteSize(state.received) : ''
  })
  const toastTitle = computed(() => (state.version
    ? t('updater.downloadingWithVersion', { version: state.version })
    : t('updater.downloading')))
  const readyMessage = computed(() => t(
    state.installMode === 'installer' ? 'updater.readyInstallerMessage' : 'updater.readyMessage',
    { version: state.version },
  ))

  function start() {
    if (!platform.desktop || platform.ios) return
    if (platform.android) {
      subscribe('onUpdateAvailable', onAvailable)
    } else {
      subscribe('onUpdateDownloading', onDownloading)
      subscribe('onUpdateProgress', onProgress)
      subscribe('onUpdateReady', onReady)
      subscribe('onUpdateError', onError)
    }
    cancelCheck = schedule(check)
  }

  function stop() {
    cancelCheck?.()
    cancelCheck = null
    for (const unsubscribe of unsubscribers.splice(0)) {
      try {
        unsubscribe?.()
      } catch {
        // A subscription that cannot be ended goes with the page anyway.
      }
    }
    timers.clearTimeout(copiedTimer)
  }

  function subscribe(member, handler) {
    unsubscribers.push(api[member]((payload) => handler(payload ?? {})))
  }

  function check() {
    cancelCheck = null
    Promise.resolve()
      .then(() => api.checkForUpdates({ currentVersion: api.clientVersion, silent: true }))
      .catch((e) => log.warn('[update] check failed:', e))
  }

  function onDownloading(payload) {
    Object.assign(state, { downloading: true, percent: null, received: 0, total: 0, version: text(payload.runtimeVersion) })
  }

  function onProgress(payload) {
    state.percent = payload.percent ?? null
    state.received = payload.received ?? 0
    state.total = payload.total ?? 0
  }

  function onReady(payload) {
    state.downloading = false
    state.version = text(payload.runtimeVersion) || state.version || ''
    state.installMode = text(payload.installMode)
    state.mandatory = payload.mandatory === true
    state.readyOpen = true
  }

  function onError(payload) {
    state.downloading = false
    state.percent = null
    log.warn('[update] failed:', payload)
  }

  function onAvailable(payload) {
    if (!payload.installerUrl) return
    state.availableVersion = text(payload.runtimeVersion) || text(payload.version) || ''
    state.availableLink = text(payload.installerUrl)
    state.linkCopied = false
    state.mandatory = payload.mandatory === true
    state.availableOpen = true
  }

  function later() {
    state.readyOpen = false
    state.availableOpen = false
  }

  async function install() {
    state.readyOpen = false
    try {
      await (typeof api.installDownloadedUpdate === 'function' ? api.installDownloadedUpdate() : api.restartApp())
    } catch (e) {
      log.error('[update] restart failed:', e)
      alert(t('updater.installFailed', { error: reasonText(e, t) }))
    }
  }

  async function quitApp() {
    try {
      await api.confirmClose()
    } catch (e) {
      log.error('[update] exitApp failed:', e)
    }
  }

  async function copyLink() {
    try {
      await writeClipboard(state.availableLink)
    } catch (e) {
      log.warn('[update] clipboard failed:', e)
      alert(reasonText(e, t))
      return
    }
    state.linkCopied = true
    timers.clearTimeout(copiedTimer)
    copiedTimer = timers.setTimeout(() => { state.linkCopied = false }, LINK_COPIED_MS)
  }

  return { state, readyShown, availableShown, progressText, toastTitle, readyMessage, start, stop, later, install, quitApp, copyLink }
}

// A rejection's text for the user: back-end rejections are bare strings, others carry a message.
export function reasonText(reason, t) {
  const text = reason == null || reason === '' ? '' : errorText(reason)
  return text && text !== 'undefined' ? text : t('updater.unknownError')
}

// Payload values reach the page as plain text only.
function text(value) {
  return typeof value === 'string' ? value : ''
}
