import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import en from '../../locales/en/keyboardRc.js'
import { claimOverride, resetOverrideGate } from '../../services/rc/overrideGate.js'
import { useConnectionStore } from '../../stores/connection.js'
import KeyboardGamepadPanel from './KeyboardGamepadPanel.vue'

const sent = vi.hoisted(() => [])

// The link as the panel sees it: whether it is up, and the MAVLink service it sends through.
vi.mock('../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useConnectionStore: defineStore('connection', () => ({
      connected: ref(true),
      mavlink: {
        sendRcChannelsOverride: (values) => sent.push([...values]),
        sendManualControl: () => sent.push('MANUAL_CONTROL'),
      },
    })),
  }
})

const find = (wrapper, css) => wrapper.host.querySelector(css)

async function openPanel() {
  const wrapper = mount(KeyboardGamepadPanel)
  expect(find(wrapper, '.kr-body')).toBe(null) // folded at start
  find(wrapper, '[data-test="keyboard-rc-header"]').click()
  await nextTick()
  return wrapper
}

describe('keyboard-control panel', () => {
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    setActivePinia(createPinia())
    resetOverrideGate()
    vi.useFakeTimers()
    sent.length = 0
  })
  afterEach(() => {
    vi.useRealTimers()
    document.body.innerHTML = ''
  })

  it.each([
    ['the link is down', () => { useConnectionStore().connected = false }, en.connectFirst],
    ['the receiver panel forwards', () => claimOverride('receiver'), en.receiverForwarding],
  ])('while %s Enable is off and says why', async (_, arrange, reason) => {
    arrange()
    const wrapper = await openPanel()
    const toggle = find(wrapper, '[data-test="keyboard-rc-toggle"]')
    expect(toggle.disabled).toBe(true)
    expect(toggle.title).toBe(reason)
    expect(find(wrapper, '[data-test="keyboard-rc-refusal"]').textContent).toBe(reason)
    toggle.click()
    vi.advanceTimersByTime(200)
    expect(sent).toEqual([])
    wrapper.unmount()
  })

  it('goes live on Enable, lights held keys, locks the throttle mode and lets go when the page is left', async () => {
    const wrapper = await openPanel()
    find(wrapper, '[data-test="keyboard-rc-toggle"]').click()
    await nextTick()
    expect(find(wrapper, '[data-test="keyboard-rc-live"]').textContent).toBe(en.enabled)
    expect(find(wrapper, '[data-test="keyboard-rc-toggle"]').textContent.trim()).toBe(en.disable)
    expect(find(wrapper, '[data-mode="center"]').disabled).toBe(true)
    expect(find(wrapper, '[data-bar="2"] [data-field="value"]').textContent).toBe('1000')
    window.dispatchEvent(new KeyboardEvent('keydown', { code: 'KeyW', cancelable: true }))
    await nextTick()
    expect(find(wrapper, '[data-key="w"]').classList.contains('lit')).toBe(true)
    vi.advanceTimersByTime(50)
    expect(sent).toHaveLength(1)
    wrapper.unmount()
    vi.advanceTimersByTime(200)
    expect(sent).toHaveLength(2)
    expect(sent[1].every((v) => v === 0)).toBe(true)
  })
})
