import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'

const fakes = vi.hoisted(() => ({ drawn: [] }))
vi.mock('./attitudeHud.js', () => ({ drawHud: (ctx, values) => fakes.drawn.push({ ...values }) }))
vi.mock('../../stores/telemetry.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return {
    useTelemetryStore: defineStore('telemetry', () => ({
      attitude: ref({ roll: 0, pitch: 0, yaw: 0 }), altitude: ref(0), groundSpeed: ref(0), climbRate: ref(0), armed: ref(false),
      signalStrength: ref(0), gpsFix: ref('No GPS'), gpsSatCount: ref(0),
    })),
  }
})

const { useTelemetryStore } = await import('../../stores/telemetry.js')
const { default: AttitudeIndicator } = await import('./AttitudeIndicator.vue')

// Animation frames run only when the test says so.
let frames = []
const runFrames = () => {
  const due = frames
  frames = []
  due.forEach(([, fn]) => fn(0))
}
let visibility = 'visible'
let parentWidth = 200

describe('attitude indicator redraw', () => {
  let wrapper
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    setActivePinia(createPinia())
    fakes.drawn.length = 0
    frames = []
    visibility = 'visible'
    parentWidth = 200
    let id = 0
    vi.stubGlobal('requestAnimationFrame', (fn) => { id += 1; frames.push([id, fn]); return id })
    vi.stubGlobal('cancelAnimationFrame', (cancelled) => { frames = frames.filter(([id]) => id !== cancelled) })
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => parentWidth)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(() => parentWidth)
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ setTransform() {} })
    Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => visibility })
  })
  afterEach(() => {
    wrapper?.unmount()
    wrapper = null
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
    delete document.visibilityState
  })

  async function mountLive() {
    wrapper = mount(AttitudeIndicator)
    runFrames()
    fakes.drawn.length = 0
  }

  it('draws nothing while no value it shows changes', async () => {
    await mountLive()
    await nextTick()
    runFrames()
    expect(fakes.drawn).toEqual([])
    expect(frames).toEqual([])
  })

  it('draws once in the next frame however many values changed before it', async () => {
    await mountLive()
    const telemetry = useTelemetryStore()
    telemetry.attitude = { roll: 12, pitch: -3, yaw: 90 }
    telemetry.altitude = 40
    await nextTick()
    telemetry.groundSpeed = 6
    await nextTick()
    expect(frames).toHaveLength(1)
    runFrames()
    expect(fakes.drawn).toHaveLength(1)
    expect(fakes.drawn[0]).toMatchObject({ roll: 12, pitch: -3, heading: 90, alt: 40, speed: 6 })
  })

  it('does not draw while the page is hidden, and draws once when it shows again', async () => {
    await mountLive()
    visibility = 'hidden'
    useTelemetryStore().altitude = 12
    await nextTick()
    runFrames()
    expect(fakes.drawn).toEqual([])
    visibility = 'visible'
    document.dispatchEvent(new Event('visibilitychange'))
    runFrames()
    expect(fakes.drawn.map((v) => v.alt)).toEqual([12])
  })

  it('does not draw while the display has no size', async () => {
    parentWidth = 0
    await mountLive()
    useTelemetryStore().climbRate = 1.5
    await nextTick()
    runFrames()
    expect(fakes.drawn).toEqual([])
  })

  it('draws a source at once and again on its change, not on the vehicle\'s', async () => {
    wrapper = mount(AttitudeIndicator, { props: { source: { roll: 5 } } })
    expect(fakes.drawn).toEqual([{ roll: 5 }])
    wrapper.props.source = { roll: 7 }
    useTelemetryStore().altitude = 30
    await nextTick()
    runFrames()
    expect(fakes.drawn).toEqual([{ roll: 5 }, { roll: 7 }])
  })
})
