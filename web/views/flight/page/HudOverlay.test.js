import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'

vi.mock('../AttitudeIndicator.vue', () => ({ __esModule: true, default: { render: () => null } }))
const { default: HudOverlay } = await import('./HudOverlay.vue')

const pointer = (type, x, y, target = window) => target.dispatchEvent(new MouseEvent(type, { clientX: x, clientY: y, bubbles: true, cancelable: true }))
const edge = (wrapper) => wrapper.host.querySelector('[data-test="hud-overlay"]').style.width

describe('head-up display overlay', () => {
  let wrapper
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    setActivePinia(createPinia())
    localStorage.clear()
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
  })

  it('starts at the stored size of the older object form', () => {
    localStorage.setItem('ft-hud-size', JSON.stringify({ width: 300, height: 240 }))
    wrapper = mount(HudOverlay)
    expect(edge(wrapper)).toBe('300px')
  })

  it('grows with a drag on its handle and keeps the size once the pointer is up', async () => {
    wrapper = mount(HudOverlay)
    const handle = wrapper.host.querySelector('[data-test="hud-resize"]')
    pointer('pointerdown', 500, 500, handle)
    pointer('pointermove', 540, 510)
    await nextTick()
    expect(edge(wrapper)).toBe('220px')
    expect(localStorage.getItem('ft-hud-size')).toBeNull()
    pointer('pointerup', 540, 510)
    expect(localStorage.getItem('ft-hud-size')).toBe('220')
    pointer('pointermove', 700, 700)
    await nextTick()
    expect(edge(wrapper)).toBe('220px')
  })

  it('stops at 100 however far the drag shrinks it', async () => {
    wrapper = mount(HudOverlay)
    pointer('pointerdown', 500, 500, wrapper.host.querySelector('[data-test="hud-resize"]'))
    pointer('pointermove', 300, 350)
    pointer('pointerup', 300, 350)
    await nextTick()
    expect(edge(wrapper)).toBe('100px')
    expect(localStorage.getItem('ft-hud-size')).toBe('100')
  })

  it('goes back to 180 on a double click of the handle', async () => {
    localStorage.setItem('ft-hud-size', '400')
    wrapper = mount(HudOverlay)
    wrapper.host.querySelector('[data-test="hud-resize"]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await nextTick()
    expect(edge(wrapper)).toBe('180px')
    expect(localStorage.getItem('ft-hud-size')).toBe('180')
  })

  it('drops the window listeners of a drag still running when it goes', () => {
    const removed = vi.spyOn(window, 'removeEventListener')
    wrapper = mount(HudOverlay)
    pointer('pointerdown', 500, 500, wrapper.host.querySelector('[data-test="hud-resize"]'))
    wrapper.unmount()
    wrapper = null
    expect(removed.mock.calls.map(([type]) => type)).toEqual(expect.arrayContaining(['pointermove', 'pointerup']))
    pointer('pointerup', 600, 600)
    expect(localStorage.getItem('ft-hud-size')).toBeNull()
    removed.mockRestore()
  })
})
