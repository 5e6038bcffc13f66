import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { useConnectionStore } from '../../stores/connection.js'
import { useRadioPage } from './useRadioPage.js'

// The MAVLink service as the page uses it: RC_CHANNELS readers and the stream request.
function fakeService() {
  const readers = new Set()
  return {
    STREAM_RC_CHANNELS: 3,
    setStreamRate: vi.fn(),
    onRcChannels: vi.fn((fn) => {
      readers.add(fn)
      return () => readers.delete(fn)
    }),
    readers,
    // One RC_CHANNELS with channel 1 at the pulse given.
    message(ch1) {
      const values = new Array(16).fill(0)
      values[0] = ch1
      for (const fn of [...readers]) fn(values)
    },
  }
}

let page
let view
let service
let frames
const runFrame = () => {
  const due = frames
  frames = []
  for (const fn of due) fn()
}

beforeEach(() => {
  const pinia = createPinia()
  setActivePinia(pinia)
  service = fakeService()
  useConnectionStore().mavlink = service
  frames = []
  const Page = defineComponent({
    setup() {
      page = useRadioPage({ requestFrame: (fn) => frames.push(fn), cancelFrame: () => { frames = [] } })
      return () => h('div')
    },
  })
  view = mount(Page, { plugins: [pinia] })
})
afterEach(() => view?.unmount())

describe('the radio page\'s recording', () => {
  it('takes every message between two frames, and shows them at the next frame', () => {
    page.calibration.begin()
    page.calibration.startRecording()
    runFrame()
    for (const p of [1500, 1012, 1499, 1988, 1500]) service.message(p)
    expect(page.cal.value.min[0]).toBe(0)
    runFrame()
    expect(page.cal.value).toMatchObject({ state: 'recording' })
    expect(page.taken.value).toBe(5)
    expect([page.cal.value.min[0], page.cal.value.max[0]]).toEqual([1012, 1988])
  })

  it('goes on taking messages while no frame comes (a hidden window)', () => {
    page.calibration.begin()
    page.calibration.startRecording()
    for (let i = 0; i < 250; i++) service.message(1000 + i * 4)
    runFrame()
    expect(page.taken.value).toBe(250)
    expect([page.cal.value.min[0], page.cal.value.max[0]]).toEqual([1000, 1996])
  })

  it('keeps the shown pulses and ranges while a frame brings nothing new, counting every message', () => {
    page.calibration.begin()
    page.calibration.startRecording()
    service.message(1200)
    service.message(1800)
    runFrame()
    const shown = { values: page.values.value, cal: page.cal.value }
    runFrame()
    // Inside the range: taken, but nothing shown moves.
    service.message(1500)
    runFrame()
    expect(page.taken.value).toBe(3)
    expect(page.values.value).toBe(shown.values)
    expect(page.cal.value).toBe(shown.cal)
    service.message(1900)
    runFrame()
    expect(page.cal.value).not.toBe(shown.cal)
    expect([page.cal.value.min[0], page.cal.value.max[0]]).toEqual([1200, 1900])
  })

  it('goes on with its frames after a drawer threw', () => {
    page.onFrame(() => { throw new Error('no canvas') })
    expect(runFrame).toThrow('no canvas')
    page.calibration.begin()
    page.calibration.startRecording()
    service.message(1234)
    expect(runFrame).toThrow('no canvas')
    expect(page.cal.value.min[0]).toBe(1234)
  })

  it('stops reading, drawing and the raised stream when the page closes mid-recording', () => {
    page.calibration.begin()
    page.calibration.startRecording()
    expect(service.setStreamRate.mock.calls).toEqual([[3, 10]])
    const draw = vi.fn()
    page.onFrame(draw)
    runFrame()
    expect(draw).toHaveBeenCalledTimes(1)
    view.unmount()
    view = null
    expect(service.setStreamRate.mock.calls).toEqual([[3, 10], [3, 2]])
    expect(service.readers.size).toBe(0)
    expect(frames).toEqual([])
  })
})
