// The settings page's "Check for updates": a non-silent check and its outcome as a short-lived status.
// Subscribes while the calling page (or effect scope) lives.
import { computed, getCurrentScope, onScopeDispose, ref } from 'vue'
import i18n from '../locales/index.js'
import { reasonText } from './updateNotifier.js'
import { desktopAPI } from '../services/desktopAPI.js'

export const STATUS_MS = { upToDate: 6000, foundNew: 6000, checkFailed: 8000, rejected: 6000 }

// status: {key, values, tone} with tone "info" | "success" | "error", or null; message: its text.
export function useUpdateCheck({ api = globalThis.window?.desktopAPI ?? desktopAPI, t = i18n.global.t, timers = globalThis } = {}) {
  const checking = ref(false)
  const status = ref(null)
  const message = computed(() => (status.value ? t(status.value.key, status.value.values ?? {}) : ''))
  let timer = null

  function show(next, ms) {
    timers.clearTimeout(timer)
    timer = null
    status.value = next
    if (ms) timer = timers.setTimeout(() => { status.value = null; timer = null }, ms)
  }

  function outcome(next, ms) {
    checking.value = false
    show(next, ms)
  }

  // The back end runs one check at a time, and every check's events reach every listener, the
  // notifier's silent check among them. A check's first answer says whether it is silent, and a
  // silent check reports a failure only after announcing its update; so an error is this page's
  // to show unless the download it ends is a silent check's. A download whose announcement the
  // page did not hear (it opened later) is taken for the silent one: its failure was never asked for.
  let announced = null // null | 'silent' | 'loud': the check whose download is under way
  const followDownload = () => { announced ??= 'silent' }
  const unsubscribers = [
    api.onUpdateNone?.((payload) => {
      if (payload?.silent !== true) outcome({ key: 'updater.upToDate', tone: 'success' }, STATUS_MS.upToDate)
    }),
    api.onUpdateAvailable?.((payload) => {
      announced = payload?.silent === true ? 'silent' : 'loud'
      if (announced === 'silent') return
      outcome({
        key: 'updater.foundNew', tone: 'info', values: { version: payload?.runtimeVersion || payload?.version || '' },
      }, STATUS_MS.foundNew)
    }),
    api.onUpdateDownloading?.(followDownload),
    api.onUpdateProgress?.(followDownload),
    api.onUpdateReady?.(() => { announced = null }),
    api.onUpdateError?.((error) => {
      const silent = announced === 'silent'
      announced = null
      if (!silent) outcome({ key: 'updater.checkFailed', tone: 'error', values: { error: reasonText(error, t) } }, STATUS_MS.checkFailed)
    }),
  ]

  async function check() {
    if (checking.value) return
    checking.value = true
    show({ key: 'updater.checking', tone: 'info' }, 0)
    try {
      await api.checkForUpdates({ currentVersion: api.clientVersion, silent: false })
    } catch (e) {
      outcome({ key: 'updater.checkFailed', tone: 'error', values: { error: reasonText(e, t) } }, STATUS_MS.rejected)
    }
  }

  function stop() {
    timers.clearTimeout(timer)
    for (const unsubscribe of unsubscribers.splice(0)) unsubscribe?.()
  }

  if (getCurrentScope()) onScopeDispose(stop)

  return { checking, status, message, check, stop }
}
