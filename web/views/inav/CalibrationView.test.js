import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import CalibrationView from './CalibrationView.vue'
import { freshPinia } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The service's calibration calls, recorded; the sensor configuration is what the test puts there.
const service = vi.hoisted(() => ({ sensors: {}, calls: [] }))
vi.mock('../../services/mspService.js', async () => {
  const { useInavFcStore: store } = await import('../../stores/inavFc.js')
  const call = (name, act = () => {}) => async () => {
    service.calls.push(name)
    act(store())
  }
  return {
    mspService: {
      loadStatus: call('loadStatus'),
      loadSensorConfig: call('loadSensorConfig', (fc) => { fc.SENSOR_CONFIG = { ...fc.SENSOR_CONFIG, ...service.sensors } }),
      loadCalibrationData: call('loadCalibrationData'),
      triggerMagCalibration: call('triggerMagCalibration'),
      triggerOpflowCalibration: call('triggerOpflowCalibration'),
      triggerAccCalibration: call('triggerAccCalibration'),
      saveCalibrationAndReboot: call('saveCalibrationAndReboot'),
    },
  }
})

const $ = (view, test) => view.host.querySelector(`[data-test="${test}"]`)
const reads = () => service.calls.filter((name) => name === 'loadCalibrationData').length

async function settle() {
  for (let i = 0; i < 5; i++) {
    await nextTick()
    await vi.advanceTimersByTimeAsync(0)
  }
}

describe('the calibration page', () => {
  let view
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    vi.useFakeTimers()
    freshPinia()
    connection.state = reactive({ connected: true, status: 'connected' })
    service.calls = []
    service.sensors = { magnetometer: 5, opflow: 1 }
  })
  afterEach(() => {
    view?.unmount()
    view = null
    vi.useRealTimers()
  })

  async function open() {
    view = mount(CalibrationView)
    useInavSessionStore().connectionValid = true
    await settle()
  }

  it('greys the magnetometer card of a controller without one', async () => {
    service.sensors = { magnetometer: 0, opflow: 1 }
    await open()
    expect($(view, 'cal-mag-card').classList.contains('absent')).toBe(true)
    expect($(view, 'cal-mag-button').disabled).toBe(true)
    expect($(view, 'cal-opflow-button').disabled).toBe(false)
  })

  it('leaving the page stops both countdowns: nothing is read when their time is up', async () => {
    await open()
    expect(reads()).toBe(1)
    $(view, 'cal-mag-button').click()
    $(view, 'cal-opflow-button').click()
    await settle()
    expect(service.calls).toEqual(expect.arrayContaining(['triggerMagCalibration', 'triggerOpflowCalibration']))
    await vi.advanceTimersByTimeAsync(5000)
    expect($(view, 'cal-mag-button').textContent.trim()).toBe('Calibrating… 25s')
    view.unmount()
    view = null
    await vi.advanceTimersByTimeAsync(60000)
    expect(reads()).toBe(1)
    expect(vi.getTimerCount()).toBe(0)
  })

  it('a countdown that runs out reads the calibration data again', async () => {
    await open()
    $(view, 'cal-mag-button').click()
    await settle()
    await vi.advanceTimersByTimeAsync(31000)
    expect(reads()).toBe(2)
    expect($(view, 'cal-mag-button').textContent.trim()).toBe('Calibrate magnetometer')
  })

  it('a link that drops stops the countdowns too', async () => {
    await open()
    $(view, 'cal-opflow-button').click()
    await settle()
    useInavSessionStore().connectionValid = false
    await settle()
    await vi.advanceTimersByTimeAsync(60000)
    expect(reads()).toBe(1)
  })
})
