import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import ConnectionToast from '../../../components/ConnectionToast.vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'

const LINE = 'The mission was changed since it was last saved or uploaded'
let view
let closeRequested
let pinia

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  window.desktopAPI = {
    isDesktop: true,
    confirmClose: vi.fn(async () => null),
    onCloseRequested: (callback) => {
      closeRequested = callback
      return () => {}
    },
  }
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
  delete window.desktopAPI
})

describe('the quit dialog and the mission', () => {
  it.each([
    ['nothing planned', () => {}, false],
    ['a waypoint added', (m) => m.addWaypoint(47.4, 8.5), true],
    ['an edit undone is still a change', (m) => { m.addWaypoint(47.4, 8.5); m.undo() }, true],
    ['a mission loaded, or uploaded, since the edit', (m) => { m.addWaypoint(47.4, 8.5); m.markMissionClean() }, false],
    // the vehicle's own report of its home is no edit
    ['only the vehicle\'s home', (m) => m.onHomePosition(47.4, 8.5, 400), false],
  ])('%s: listed %s', async (_, change, listed) => {
    change(useMissionStore())
    view = mount(ConnectionToast, { plugins: [pinia] })
    await nextTick()
    closeRequested()
    await nextTick()
    const text = document.querySelector('.bm-overlay')?.textContent ?? ''
    expect(text).not.toBe('')
    expect(text.includes(LINE)).toBe(listed)
  })
})
