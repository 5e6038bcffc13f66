// What every INAV setup page shares: its load on each valid handshake, its save with the armed check
// and the failure alert, the copy of its records as loaded (so that edits show as unsaved), the question
// before leaving with unsaved edits, and the armed check of every other hazard.
//
//   const page = useInavPage({ ns: 'inav.ports', load, save, runSave: true, records: ['SERIAL_CONFIG'] })
//   page.save()                              // nothing while disconnected; refused while armed
//   page.whenDisarmed(() => mspService.reboot())
import { computed, getCurrentInstance, inject, onScopeDispose, reactive, ref, shallowRef, toRaw, watch } from 'vue'
import { matchedRouteKey, onBeforeRouteLeave } from 'vue-router'
import { useDialog } from '../../components/useDialog.js'
import { t } from '../../locales/index.js'
import { mspService } from '../../services/mspService.js'
import { useConnectionStore } from '../../stores/connection.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavPageLoad, useInavSessionStore } from '../../stores/inavSession.js'

export function useInavPage({ ns, load = null, save = null, runSave = false, records = [], edited = null, onReady, onTeardown }) {
  const connection = useConnectionStore()
  const session = useInavSessionStore()
  const fc = useInavFcStore()
  const dialog = useDialog()
  // The records as the controller last gave or took them; null while there is no such copy.
  const loaded = shallowRef(null)
  const saving = ref(false)

  const takeCopy = () => { loaded.value = Object.fromEntries(records.map((name) => [name, copyOf(fc[name])])) }
  const pageLoad = useInavPageLoad(async () => {
    loaded.value = null
    await load?.()
  }, {
    onReady: async () => {
      await onReady?.()
      takeCopy()
    },
    onTeardown: () => {
      loaded.value = null
      onTeardown?.()
    },
  })

  const connected = computed(() => connection.connected)
  const live = computed(() => connection.connected && session.connectionValid)
  const armed = computed(() => Boolean(fc.CONFIG?.armed))
  // edited: the page's own word for edits that live outside the store's records (settings read by name).
  const dirty = computed(() => loaded.value !== null && (records.some((name) => !sameValue(fc[name], loaded.value[name])) || Boolean(edited?.())))

  // The latest status from the controller, not the last poll's, decides; a failed read refuses too.
  async function disarmedNow() {
    if (typeof mspService.loadStatus === 'function') {
      try {
        await mspService.loadStatus()
      } catch (e) {
        dialog.alert(t('inav.common.statusFailed', { error: errorText(e) }))
        return false
      }
    }
    if (!fc.CONFIG?.armed) return true
    dialog.alert(t('inav.common.armedRefused'))
    return false
  }

  async function whenDisarmed(task) {
    if (!live.value || !(await disarmedNow())) return undefined
    return task()
  }

  async function savePage() {
    if (!save || !live.value || saving.value || pageLoad.loading.value) return false
    saving.value = true
    try {
      if (!(await disarmedNow())) return false
      await (runSave ? session.runSave(save) : save())
      // After a reboot the reload takes the copy; until then the store may be half read.
      if (live.value && !pageLoad.loading.value) takeCopy()
      return true
    } catch (e) {
      dialog.alert(t(`${ns}.saveFailed`, { error: errorText(e) }))
      return false
    } finally {
      saving.value = false
    }
  }

  watch(dirty, (on) => session.setUnsaved(ns, on))
  onScopeDispose(() => session.setUnsaved(ns, false))
  if (getCurrentInstance() && inject(matchedRouteKey, null)?.value) {
    onBeforeRouteLeave(() => (dirty.value ? askToLeave() : true))
  }

  async function askToLeave() {
    const discard = await dialog.confirm(t('inav.common.unsavedBody'), {
      title: t('inav.common.unsavedTitle'),
      confirmText: t('inav.common.discard'),
      cancelText: t('inav.common.stay'),
      variant: 'warning',
    })
    if (!discard) return false
    if (loaded.value) fc.restoreRecords(copyOf(loaded.value))
    return true
  }

  return reactive({
    connected,
    live,
    // A page with nothing to load never shows the loading state, so a new handshake leaves its cards be.
    loading: load ? pageLoad.loading : false,
    error: pageLoad.error,
    refresh: pageLoad.refresh,
    saving,
    save: savePage,
    dirty,
    armed,
    whenDisarmed,
    markLoaded: takeCopy,
  })
}

const errorText = (e) => e?.message || String(e)
function isPlain(v) {
  if (v === null || typeof v !== 'object') return false
  const proto = Object.getPrototypeOf(v)
  return proto === Object.prototype || proto === null
}

// A deep copy of plain objects and arrays; anything else is kept as it is.
function copyOf(value) {
  const raw = toRaw(value)
  if (Array.isArray(raw)) return raw.map(copyOf)
  if (isPlain(raw)) return Object.fromEntries(Object.entries(raw).map(([key, v]) => [key, copyOf(v)]))
  return raw
}

// Read through the store's proxies, so that a computed over it follows every member.
function sameValue(a, b) {
  if (Object.is(toRaw(a), toRaw(b))) return true
  if (Array.isArray(a)) return Array.isArray(b) && a.length === b.length && a.every((v, i) => sameValue(v, b[i]))
  if (!isPlain(a) || !isPlain(b)) return false
  const keys = Object.keys(a)
  return keys.length === Object.keys(b).length && keys.every((key) => Object.hasOwn(b, key) && sameValue(a[key], b[key]))
}
