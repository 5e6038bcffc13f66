import { afterEach, describe, expect, it } from 'vitest'
import { mount } from '../../../components/mountForTest.js'
import { GROUP_IDS } from './sensorGroups.js'
import SensorToggles from './SensorToggles.vue'

const all = (value) => Object.fromEntries(GROUP_IDS.map((id) => [id, value]))

describe('the graph toggles', () => {
  let view
  afterEach(() => view?.unmount())

  it('grey the toggle of a sensor the controller lacks and show it off, though it is chosen', () => {
    view = mount(SensorToggles, { props: { enabled: all(true), available: { ...all(true), mag: false } } })
    const box = (id) => view.host.querySelector(`[data-test="sensor-toggle-${id}"] input`)
    expect([box('mag').disabled, box('mag').checked]).toEqual([true, false])
    expect([box('gyro').disabled, box('gyro').checked]).toEqual([false, true])
  })
})
