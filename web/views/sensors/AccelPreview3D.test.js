import { afterEach, describe, expect, it, vi } from 'vitest'
import { mount } from '../../components/mountForTest.js'
import AccelPreview3D from './AccelPreview3D.vue'

afterEach(() => vi.useRealTimers())

describe('the position preview without WebGL', () => {
  it('starts nothing, throws nothing and leaves its card as it is', async () => {
    vi.useFakeTimers()
    const frames = vi.spyOn(globalThis, 'requestAnimationFrame')
    const warn = vi.spyOn(console, 'warn')
    const view = mount(AccelPreview3D, { props: { currentPos: 4 } })
    await vi.runAllTimersAsync()
    view.props.currentPos = 2
    await vi.runAllTimersAsync()
    expect(view.host.querySelector('canvas')).toBeNull()
    expect(frames).not.toHaveBeenCalled()
    expect(warn).not.toHaveBeenCalled()
    view.unmount()
  })

  it('left before it starts, never asks for a context', async () => {
    vi.useFakeTimers()
    const getContext = vi.spyOn(HTMLCanvasElement.prototype, 'getContext')
    const view = mount(AccelPreview3D)
    view.unmount()
    await vi.runAllTimersAsync()
    expect(getContext).not.toHaveBeenCalled()
  })
})
