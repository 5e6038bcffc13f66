import { afterEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, h } from 'vue'
import { mount } from '../../components/mountForTest.js'

// Both views stood in by components that record the calls the wrapper forwards.
const calls = []
const standIn = (name) => defineComponent({
  props: { mapMode: String },
  emits: ['toggle-mode'],
  setup(props, { emit, expose }) {
    expose(Object.fromEntries(['clearTrail', 'centerVehicle', 'updateHome', 'clearGuidedTarget']
      .map((call) => [call, (...args) => calls.push([name, call, ...args])])))
    return () => h('button', { 'data-view': name, 'data-mode': props.mapMode, onClick: () => emit('toggle-mode') })
  },
})
vi.mock('./TelemetryMap.vue', () => ({ __esModule: true, default: standIn('2d') }))
vi.mock('../../components/Cesium3DMap.vue', () => ({ __esModule: true, default: standIn('3d') }))

const { default: TelemetryMapWrapper } = await import('./TelemetryMapWrapper.vue')

// The globe's view loads on its first use: wait until the expected view is there.
const shown = (wrapper, view) => vi.waitFor(() => {
  const element = wrapper.host.querySelector('[data-view]')
  if (element?.dataset.view !== view) throw new Error(`showing ${element?.dataset.view}`)
  return element
})

describe('flight map wrapper', () => {
  afterEach(() => {
    localStorage.clear()
    calls.length = 0
    document.body.innerHTML = ''
  })

  it.each([
    [null, '2d'], ['2d', '2d'], ['3d', '3d'], ['anything else', '3d'],
  ])('with the stored mode %s shows the %s view', async (stored, view) => {
    if (stored !== null) localStorage.setItem('telemetry-map-mode', stored)
    const wrapper = mount(TelemetryMapWrapper)
    expect((await shown(wrapper, view)).dataset.mode).toBe(view)
    wrapper.unmount()
  })

  it('flips the mode on the view\'s toggle and keeps it', async () => {
    const wrapper = mount(TelemetryMapWrapper)
    ;(await shown(wrapper, '2d')).click()
    await shown(wrapper, '3d')
    expect(localStorage.getItem('telemetry-map-mode')).toBe('3d')
    ;(await shown(wrapper, '3d')).click()
    await shown(wrapper, '2d')
    expect(localStorage.getItem('telemetry-map-mode')).toBe('2d')
    wrapper.unmount()
  })

  it('forwards the page\'s calls to whichever view is shown', async () => {
    localStorage.setItem('telemetry-map-mode', '3d')
    const wrapper = mount(TelemetryMapWrapper)
    await shown(wrapper, '3d')
    wrapper.exposed.clearTrail()
    wrapper.exposed.centerVehicle()
    wrapper.exposed.updateHome(22.5, 113.9)
    wrapper.exposed.clearGuidedTarget()
    expect(calls).toEqual([['3d', 'clearTrail'], ['3d', 'centerVehicle'], ['3d', 'updateHome', 22.5, 113.9], ['3d', 'clearGuidedTarget']])
    ;(await shown(wrapper, '3d')).click()
    await shown(wrapper, '2d')
    wrapper.exposed.updateHome(0, 0)
    expect(calls.at(-1)).toEqual(['2d', 'updateHome', 0, 0])
    wrapper.unmount()
  })
})
