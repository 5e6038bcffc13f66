// The store "inavSession": the flags of an INAV link that the frame and the pages watch. The MSP service
// sets connectionValid, shouldShowWizard, rebooting and firmwareIncompatible ({reason "tooOld" | "tooNew",
// version, min, max}); the connection store shows and clears the latter; the command-line page sets
// cliMode; pages set saving through `runSave` and pageLoading through `useInavPageLoad`, and say through
// `setUnsaved` whether they hold edits not yet saved (the quit dialog lists them).
import { defineStore } from 'pinia'
import { computed, getCurrentScope, onScopeDispose, ref, watch } from 'vue'
import { useRouteProgress } from '../router/routeProgress.js'
import { useConnectionStore } from './connection.js'

// A page load shorter than this never shows the loading overlay.
export const PAGE_LOADING_DELAY_MS = 300

const INITIAL_FLAGS = {
  connectionValid: false,
  cliMode: false,
  isLoadingProfile: false,
  shouldShowWizard: false,
  firmwareIncompatible: null,
  rebooting: false,
  saving: false,
  pageLoading: false,
}

export const useInavSessionStore = defineStore('inavSession', () => {
  const flags = Object.fromEntries(Object.entries(INITIAL_FLAGS).map(([name, value]) => [name, ref(value)]))
  // Kept out of the state: only the pages themselves say when their edits are saved or dropped.
  const unsaved = ref([])
  const unsavedPages = computed(() => [...unsaved.value])

  function setUnsaved(name, on) {
    const listed = unsaved.value.includes(name)
    if (on && !listed) unsaved.value = [...unsaved.value, name]
    else if (!on && listed) unsaved.value = unsaved.value.filter((page) => page !== name)
  }

  function reset() {
    for (const [name, value] of Object.entries(INITIAL_FLAGS)) flags[name].value = value
  }

  async function runSave(task) {
    flags.saving.value = true
    try {
      return await task()
    } finally {
      flags.saving.value = false
    }
  }

  return { ...flags, unsavedPages, reset, runSave, setUnsaved }
})

// Runs a page's loader whenever the link is up with a valid handshake, and its teardown when that ends
// or the page goes away. Call it from a component's setup (or any effect scope).
export function useInavPageLoad(loader, { onReady, onTeardown } = {}) {
  const connection = useConnectionStore()
  const session = useInavSessionStore()
  const progress = useRouteProgress()
  const loading = ref(false)
  const error = ref('')
  let active = false

  const ready = () => connection.connected && session.connectionValid

  async function refresh() {
    if (!ready() || loading.value) return
    loading.value = true
    error.value = ''
    progress.start()
    const slow = setTimeout(() => {
      if (loading.value) session.pageLoading = true
    }, PAGE_LOADING_DELAY_MS)
    try {
      await loader()
      // Left, or the link went, while the load was out: nothing the page starts may outlive it.
      if (active) await onReady?.()
    } catch (e) {
      error.value = e?.message || String(e)
    } finally {
      loading.value = false
      progress.done()
      clearTimeout(slow)
      session.pageLoading = false
    }
  }

  function teardown() {
    if (!active) return
    active = false
    onTeardown?.()
  }

  watch(ready, (isReady) => {
    if (isReady) {
      active = true
      refresh()
    } else {
      teardown()
    }
  }, { immediate: true })
  if (getCurrentScope()) onScopeDispose(teardown)

  return { loading, error, refresh }
}
