import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import RebootProgressModal from './RebootProgressModal.vue'
import { mount } from './mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'

let view
const live = () => document.querySelector('.bm-overlay:not(.bm-leave-active)')

beforeAll(() => loadLocaleMessages('en'))
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

const WAIT = 'Waiting for flight controller to reconnect...'
const RELOAD = 'Parameters will be re-fetched after reconnection'
const LOADING = 'Reading the full parameter list from the flight controller; this can take up to a minute.'
const TIMEOUT = 'Reboot timed out. The flight controller may not have restarted properly.'

describe('RebootProgressModal', () => {
  it.each([
    [{ phase: 'idle' }, null],
    [{ phase: 'done' }, null],
    [{ phase: 'waiting_loss' }, { title: 'Rebooting', text: WAIT, closable: false }],
    [{ phase: 'waiting_resume', reloadNeeded: true }, { title: 'Rebooting', text: WAIT + RELOAD, closable: false }],
    [{ phase: 'idle', reloadNeeded: true, loadingParams: true }, { title: 'Loading parameters…', text: LOADING, closable: false }],
    [{ phase: 'waiting_loss', loadingParams: true }, { title: 'Rebooting', text: WAIT, closable: false }],
    [{ phase: 'timed_out' }, { title: 'Rebooting', text: TIMEOUT, closable: true }],
    [{ phase: 'waiting_resume', error: '<b>link lost</b>' }, { title: 'Rebooting', text: '<b>link lost</b>', closable: true }],
  ])('%o shows %o', (props, expected) => {
    view = mount(RebootProgressModal, { props })
    const overlay = live()
    if (!expected) {
      expect(overlay).toBeNull()
      return
    }
    expect(overlay.querySelector('.bm-title').textContent).toBe(expected.title)
    expect(overlay.querySelector('.bm-body').textContent.trim()).toBe(expected.text)
    expect(overlay.querySelector('.bm-close') !== null).toBe(expected.closable)
    expect(overlay.querySelector('.bm-footer') !== null).toBe(expected.closable)
    expect(overlay.querySelector('.bm-body b')).toBeNull()
  })

  it('emits dismiss from the Close button and the close control once failed', () => {
    const onDismiss = vi.fn()
    view = mount(RebootProgressModal, { props: { phase: 'timed_out', onDismiss } })
    live().querySelector('.bm-footer button').click()
    live().querySelector('.bm-close').click()
    expect(onDismiss).toHaveBeenCalledTimes(2)
  })
})
