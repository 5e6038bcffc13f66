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
    expect(page.cal.value).toMatchObject({ state: 'recording', taken: 5 })
    expect([page.cal.value.min[0], page.cal.value.max[0]]).toEqual([1012, 1988])
  })

  it('goes on taking messages while no frame comes (a hidden window)', () => {
    page.calibration.begin()
    page.calibration.startRecording()
    for (let i = 0; i < 250; i++) service.message(1000 + i * 4)
    runFrame()
    expect(page.cal.value).toMatchObject({ taken: 250 })
    expect([page.cal.value.min[0], page.cal.value.max[0]]).toEqual([1000, 1996])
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
