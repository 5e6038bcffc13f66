import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import InavRebootProgressModal from './InavRebootProgressModal.vue'
import { mount } from './mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'
import { useInavSessionStore } from '../stores/inavSession.js'

const REBOOT = ['Rebooting flight controller', 'Reboot command sent. Waiting for the FC to come back online and re-handshake...']
const SAVE = ['Saving', 'Writing configuration to the flight controller...']
const LOAD = ['Loading', 'Fetching configuration from the flight controller...']

let view
let pinia
const live = () => document.querySelector('.bm-overlay:not(.bm-leave-active)')

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

describe('InavRebootProgressModal', () => {
  it.each([
    [{}, null],
    [{ pageLoading: true }, LOAD],
    [{ saving: true }, SAVE],
    [{ saving: true, pageLoading: true }, SAVE],
    [{ rebooting: true, saving: true }, REBOOT],
    [{ rebooting: true, saving: true, pageLoading: true }, REBOOT],
  ])('with %o shows %o, 420 px wide, not closable', async (flags, expected) => {
    Object.assign(useInavSessionStore(), flags)
    view = mount(InavRebootProgressModal, { plugins: [pinia] })
    await nextTick()
    const overlay = live()
    if (!expected) {
      expect(overlay).toBeNull()
      return
    }
    expect([overlay.querySelector('.bm-title').textContent, overlay.querySelector('.bm-body').textContent.trim()]).toEqual(expected)
    expect(overlay.querySelector('.bm-box').style.maxWidth).toBe('420px')
    expect(overlay.querySelector('.bm-close')).toBeNull()
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))
    overlay.dispatchEvent(new MouseEvent('mousedown'))
    overlay.click()
    await nextTick()
    expect(live()).not.toBeNull()
  })

  it('follows the flags as they change', async () => {
    const session = useInavSessionStore()
    view = mount(InavRebootProgressModal, { plugins: [pinia] })
    session.saving = true
    await nextTick()
    session.rebooting = true
    await nextTick()
    expect(live().querySelector('.bm-title').textContent).toBe(REBOOT[0])
    session.rebooting = false
    session.saving = false
    await nextTick()
    expect(live()).toBeNull()
  })
})
