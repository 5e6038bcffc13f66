import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import ConnectionToast from './ConnectionToast.vue'
import { mount } from './mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'
import { useConnectionStore } from '../stores/connection.js'

let view
let pinia

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  pinia = createPinia()
  setActivePinia(pinia)
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
  vi.useRealTimers()
})

const notice = () => document.querySelector('[data-test=connection-lost]')

describe('the lost-link notice', () => {
  it.each([
    ['stays for its time while the link is down', false, true],
    ['goes once the link is up again', true, false],
  ])('%s', async (_, reconnect, shown) => {
    const connection = useConnectionStore()
    connection.status = 'connected'
    view = mount(ConnectionToast, { plugins: [pinia] })
    await nextTick()
    connection.status = 'disconnected'
    await nextTick()
    expect(notice()).not.toBeNull()
    if (reconnect) connection.status = 'connected'
    await nextTick()
    vi.advanceTimersByTime(2000)
    await nextTick()
    expect(notice() !== null).toBe(shown)
  })
})
