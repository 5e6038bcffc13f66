// What the page tests of the INAV views share: a fresh store, a live link, mounting, settling and cleaning up.
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, reactive } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import { useInavSessionStore } from '../../stores/inavSession.js'

// A new pinia, made the active one, for the page to be mounted with.
export function freshPinia() {
  const pinia = createPinia()
  setActivePinia(pinia)
  return pinia
}

// The connection store's state while the link is up, for the test's mocked useConnectionStore to return.
export const connectedState = () => reactive({ connected: true, connecting: false, status: 'connected', error: '' })

// Mounts the page with the pinia and marks the handshake done, so the page starts loading.
export function mountPage(component, pinia) {
  const view = mount(component, { plugins: [pinia] })
  useInavSessionStore().connectionValid = true
  return view
}

// Lets the page's awaited service calls and renders run: a timer turn and a tick, `rounds` times.
export async function settle(rounds = 6) {
  for (let i = 0; i < rounds; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0))
    await nextTick()
  }
}

// The dialog's state as it is now.
export const dialog = () => useDialogState().state

// Unmounts the page, dismisses a dialog still open and empties the document.
export function cleanUpPage(view) {
  view?.unmount()
  const { state, close } = useDialogState()
  if (state.visible) close(undefined)
  document.body.innerHTML = ''
}
