import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick, reactive } from 'vue'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { useInavSessionStore } from '../../../stores/inavSession.js'
import { ENABLED_KEY, SETTINGS_KEY } from './sensorChoices.js'
import { useSensorsPage } from './useSensorsPage.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))

const MAG = 1 << 2
const ALL_SENSORS = 0xff
const LOADS = ['loadRawImu', 'loadAltitude', 'loadSonar', 'loadAirSpeed', 'loadTemperatures', 'loadDebug']

let session
let fc
let service
let scope
beforeEach(() => {
  vi.useFakeTimers()
  localStorage.clear()
  setActivePinia(createPinia())
  connection.state = reactive({ connected: false })
  session = useInavSessionStore()
  fc = useInavFcStore()
  // Each read answers on the next turn, as the controller would, with the live values it holds.
  service = Object.fromEntries([...LOADS, 'loadStatus'].map((name) => [name, vi.fn(() => Promise.resolve())]))
})
afterEach(() => {
  scope?.stop()
  vi.useRealTimers()
})

function openPage({ activeSensors = ALL_SENSORS, storage = {} } = {}) {
  for (const [key, value] of Object.entries(storage)) localStorage.setItem(key, value)
  fc.CONFIG = { ...fc.CONFIG, activeSensors }
  scope = effectScope()
  // Frames come every 16 ms of the fake clock.
  return scope.run(() => useSensorsPage({ service, frame: (fn) => setTimeout(fn, 16) }))
}
async function goLive() {
  connection.state.connected = true
  session.connectionValid = true
  await vi.advanceTimersByTimeAsync(0)
}
const calls = () => Object.fromEntries(LOADS.map((name) => [name, service[name].mock.calls.length]))

describe('the sensors page', () => {
  it('with gyro at 10 ms and accel and mag at 50 asks for the IMU every 10 ms and moves all three graphs together', async () => {
    const page = openPage({ storage: { [SETTINGS_KEY]: JSON.stringify({ rates: { gyro: 10 } }) } })
    await goLive()
    await vi.advanceTimersByTimeAsync(100)
    expect(calls()).toMatchObject({ loadRawImu: 10, loadAltitude: 1 })
    const counts = () => ['gyro', 'accel', 'mag'].map((id) => page.buffers[id].count)
    expect(counts()).toEqual([10, 10, 10])
    // What the charts redraw on follows at the next frame, for all three at once.
    session.connectionValid = false
    await vi.advanceTimersByTimeAsync(16)
    expect([page.ticks.gyro, page.ticks.accel, page.ticks.mag]).toEqual(counts())
  })

  it('shows the loading state from the link coming up until the sensors are known, and polls only after', async () => {
    let answerStatus
    service.loadStatus = vi.fn(() => new Promise((resolve) => { answerStatus = resolve }))
    const page = openPage()
    expect(page.loading.value).toBe(false)
    connection.state.connected = true
    await nextTick()
    expect(page.loading.value).toBe(true)
    session.connectionValid = true
    await vi.advanceTimersByTimeAsync(200)
    expect([page.loading.value, calls().loadRawImu]).toEqual([true, 0])
    answerStatus()
    await vi.advanceTimersByTimeAsync(50)
    expect([page.loading.value, calls().loadRawImu]).toEqual([false, 1])
  })

  it('turns off the magnetometer graph of a controller without one and keeps its toggle off, though storage had it on', async () => {
    const page = openPage({ activeSensors: ALL_SENSORS & ~MAG, storage: { [ENABLED_KEY]: '[true,true,true,true]' } })
    await goLive()
    expect([page.enabled.mag, page.shown.value.mag, page.available.value.mag]).toEqual([false, false, false])
    page.setEnabled('mag', true)
    expect(page.enabled.mag).toBe(false)
    expect(JSON.parse(localStorage.getItem(ENABLED_KEY)).slice(0, 4)).toEqual([true, true, false, true])
    await vi.advanceTimersByTimeAsync(50)
    expect([page.buffers.gyro.count, page.buffers.mag.count]).toEqual([1, 0])
  })

  it('stops the timer of a graph switched off and remembers the choice', async () => {
    const page = openPage({ storage: { [ENABLED_KEY]: '[true,true,true,true,false,false,false,true]' } })
    await goLive()
    await vi.advanceTimersByTimeAsync(1000)
    const before = calls()
    expect(before.loadDebug).toBe(2)
    page.setEnabled('debug', false)
    await vi.advanceTimersByTimeAsync(2000)
    expect(calls().loadDebug).toBe(2)
    expect(calls().loadRawImu).toBeGreaterThan(before.loadRawImu)
    expect(JSON.parse(localStorage.getItem(ENABLED_KEY))[7]).toBe(false)
  })

  it.each([
    ['the handshake is invalidated', () => { session.connectionValid = false }],
    ['the link drops', () => { connection.state.connected = false }],
    ['the page is left', () => scope.stop()],
  ])('asks nothing more once %s', async (_, end) => {
    openPage({ storage: { [ENABLED_KEY]: '[true,true,true,true,true,true,true,true]' } })
    await goLive()
    await vi.advanceTimersByTimeAsync(1000)
    end()
    await nextTick()
    const before = calls()
    expect(Object.values(before).every((n) => n > 0)).toBe(true)
    await vi.advanceTimersByTimeAsync(3000)
    expect(calls()).toEqual(before)
  })

  it('starts again on a new handshake and keeps the samples it had', async () => {
    const page = openPage()
    await goLive()
    await vi.advanceTimersByTimeAsync(100)
    session.connectionValid = false
    await vi.advanceTimersByTimeAsync(500)
    expect([page.buffers.gyro.count, page.ticks.gyro]).toEqual([2, 2])
    session.connectionValid = true
    await vi.advanceTimersByTimeAsync(100)
    expect(page.buffers.gyro.count).toBe(4)
    expect(page.buffers.gyro.series[0].map(([n]) => n)).toEqual([1, 2, 3, 4])
  })

  it('takes each sample from the store as the reply left it', async () => {
    service.loadRawImu = vi.fn(async () => {
      fc.SENSOR_DATA = { ...fc.SENSOR_DATA, gyroscope: [1.5, -2, 3], accelerometer: [0, 0, 1] }
    })
    const page = openPage()
    await goLive()
    await vi.advanceTimersByTimeAsync(50)
    expect(page.buffers.gyro.series.map((points) => points.at(-1))).toEqual([[1, 1.5], [1, -2], [1, 3]])
    expect(page.buffers.accel.series[2].at(-1)).toEqual([1, 1])
  })
})
