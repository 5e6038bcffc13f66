import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'

const fakes = vi.hoisted(() => ({ sent: [] }))
vi.mock('../../../services/mavlinkService.js', () => ({
  mavlinkService: { sendMountControl: (...args) => { fakes.sent.push(args); return Promise.resolve(0) } },
}))
vi.mock('../../../stores/telemetry.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useTelemetryStore: defineStore('telemetry', () => ({ gimbalPitch: ref(0), gimbalRoll: ref(0), gimbalYaw: ref(0) })) }
})
vi.mock('../../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useConnectionStore: defineStore('connection', () => ({ connected: ref(true) })) }
})

const { useTelemetryStore } = await import('../../../stores/telemetry.js')
const { useConnectionStore } = await import('../../../stores/connection.js')
const { default: GimbalControl } = await import('./GimbalControl.vue')

const find = (wrapper, name) => wrapper.host.querySelector(`[data-test="${name}"]`)
function slide(wrapper, value) {
  const slider = find(wrapper, 'gimbal-slider')
  slider.value = String(value)
  slider.dispatchEvent(new Event('input'))
}

describe('gimbal card', () => {
  let wrapper
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    vi.useFakeTimers()
    setActivePinia(createPinia())
    fakes.sent.length = 0
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.useRealTimers()
  })

  it('is absent while every gimbal angle is zero, even with the link up', () => {
    wrapper = mount(GimbalControl)
    expect(find(wrapper, 'gimbal-control')).toBeNull()
  })

  it('shows the reported angles and sends the slider\'s pitch and the buttons\' as mount control', async () => {
    Object.assign(useTelemetryStore(), { gimbalPitch: -12.34, gimbalYaw: 3 })
    wrapper = mount(GimbalControl)
    await nextTick()
    expect(find(wrapper, 'gimbal-pitch').textContent).toBe('-12.3°')
    slide(wrapper, -30)
    vi.advanceTimersByTime(150)
    find(wrapper, 'gimbal-down').click()
    vi.advanceTimersByTime(150)
    find(wrapper, 'gimbal-neutral').click()
    vi.advanceTimersByTime(150)
    expect(fakes.sent).toEqual([[-30, 0, 0], [-90, 0, 0], [0, 0, 0]])
  })

  it('sends nothing with the link down, nor a turn that was waiting when it went', async () => {
    useTelemetryStore().gimbalRoll = 1
    wrapper = mount(GimbalControl)
    await nextTick()
    slide(wrapper, -20)
    slide(wrapper, -40)
    useConnectionStore().connected = false
    await nextTick()
    vi.advanceTimersByTime(300)
    expect(fakes.sent).toEqual([[-20, 0, 0]])
    expect(find(wrapper, 'gimbal-slider').disabled).toBe(true)
    expect(find(wrapper, 'gimbal-neutral').disabled).toBe(true)
  })
})
