import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { DEFAULT_RATES, GROUP_IDS } from './sensorGroups.js'
import { createSensorPoller, pollPlan } from './sensorPolling.js'

const only = (...ids) => Object.fromEntries(GROUP_IDS.map((id) => [id, ids.includes(id)]))

describe('the sensors poll plan', () => {
  it.each([
    ['the default graphs', only('gyro', 'accel', 'mag', 'altitude'), {},
      [['loadRawImu', 50, ['gyro', 'accel', 'mag']], ['loadAltitude', 100, ['altitude']]]],
    ['gyro at 10 ms with accel and mag at 50', only('gyro', 'accel', 'mag'), { gyro: 10 },
      [['loadRawImu', 10, ['gyro', 'accel', 'mag']]]],
    ['the IMU without gyro, at the faster of accel and mag', only('accel', 'mag'), { gyro: 10, accel: 40, mag: 20 },
      [['loadRawImu', 20, ['accel', 'mag']]]],
    ['the groups with their own timers', only('sonar', 'airspeed', 'temperature', 'debug'), { sonar: 250, debug: 20 },
      [['loadSonar', 250, ['sonar']], ['loadAirSpeed', 50, ['airspeed']], ['loadTemperatures', 1000, ['temperature']],
        ['loadDebug', 20, ['debug']]]],
    ['no graph', only(), {}, []],
  ])('%s', (_, shown, rates, timers) => {
    const plan = pollPlan(shown, { ...DEFAULT_RATES, ...rates })
    expect(plan.map((t) => [t.load, t.period, t.groups])).toEqual(timers)
  })
})

describe('the sensors poller', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  // A service whose raw-IMU answers the test releases one by one (or fails).
  function slowService() {
    const pending = []
    const service = { loadRawImu: vi.fn(() => new Promise((resolve, reject) => pending.push({ resolve, reject }))) }
    return { service, pending }
  }
  const imuPlan = [{ load: 'loadRawImu', period: 10, groups: ['gyro', 'accel', 'mag'] }]

  it('holds one request per timer and asks again as soon as a slow answer came', async () => {
    const { service, pending } = slowService()
    const onReply = vi.fn()
    const poller = createSensorPoller({ service, onReply })
    poller.start(imuPlan)
    await vi.advanceTimersByTimeAsync(35)
    expect(service.loadRawImu).toHaveBeenCalledTimes(1)
    pending.shift().resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(onReply).toHaveBeenCalledExactlyOnceWith(['gyro', 'accel', 'mag'])
    expect(service.loadRawImu).toHaveBeenCalledTimes(2)
    poller.stop()
  })

  it('drops a failed request and tries again on the next tick', async () => {
    const { service, pending } = slowService()
    const onReply = vi.fn()
    const poller = createSensorPoller({ service, onReply })
    poller.start(imuPlan)
    await vi.advanceTimersByTimeAsync(10)
    pending.shift().reject(new Error('MSP timeout waiting for code 102'))
    await vi.advanceTimersByTimeAsync(10)
    expect(service.loadRawImu).toHaveBeenCalledTimes(2)
    pending.shift().resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(onReply).toHaveBeenCalledTimes(1)
    poller.stop()
  })

  it.each([
    ['stopped', (poller) => poller.stop()],
    ['rebuilt', (poller) => poller.start([])],
  ])('asks nothing more once %s, and an answer still on its way is not used', async (_, end) => {
    const { service, pending } = slowService()
    const onReply = vi.fn()
    const poller = createSensorPoller({ service, onReply })
    poller.start(imuPlan)
    await vi.advanceTimersByTimeAsync(15)
    end(poller)
    pending.shift().resolve()
    await vi.advanceTimersByTimeAsync(100)
    expect(service.loadRawImu).toHaveBeenCalledTimes(1)
    expect(onReply).not.toHaveBeenCalled()
  })
})
