import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { guidedSwitch, MODE_WAIT_MS, navigationBlock, switchMode } from './flightCommands.js'

const ARDUPILOT = 3
const PX4 = 12

describe('navigationBlock', () => {
  it.each([
    ['3D Fix', { lat: 1, lng: 2 }, null],
    ['RTK Fixed', { lat: 0, lng: 2 }, null],
    ['2D Fix', { lat: 1, lng: 2 }, 'flightTelemetry.preflight.needGpsFix'],
    ['', { lat: 1, lng: 2 }, 'flightTelemetry.preflight.needGpsFix'],
    ['3D Fix', { lat: 0, lng: 0 }, 'flightTelemetry.preflight.needHome'],
    ['3D Fix', null, 'flightTelemetry.preflight.needHome'],
  ])('fix %j, home %j -> %s', (gpsFix, home, key) => {
    expect(navigationBlock('Fly to Here', { gpsFix, home })?.key ?? null).toBe(key)
  })

  it('names the action and shows --- for an unknown fix', () => {
    expect(navigationBlock('Change Alt', { gpsFix: '', home: null }).params).toEqual({ action: 'Change Alt', fix: '---' })
  })
})

describe('mode changes wait for the heartbeat', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  const vehicle = (fields) => {
    const telemetry = reactive({ autopilotType: ARDUPILOT, vehicleType: 'copter', flightMode: 'loiter', ...fields })
    const service = { sendSetMode: vi.fn() }
    return { telemetry, service }
  }

  it('resolves true once the mode shows, false when it never does', async () => {
    const { telemetry, service } = vehicle()
    const taken = switchMode({ service, telemetry, customMode: 6 })
    expect(service.sendSetMode).toHaveBeenCalledWith(6)
    telemetry.flightMode = 'rtl'
    await expect(taken).resolves.toBe(true)

    const refused = switchMode({ service, telemetry, customMode: 9 })
    vi.advanceTimersByTime(MODE_WAIT_MS)
    await expect(refused).resolves.toBe(false)
  })

  it.each([
    ['copter in loiter', { vehicleType: 'copter' }, 'ardupilot', [4]],
    ['plane in auto', { vehicleType: 'plane', flightMode: 'auto' }, 'ardupilot', [15]],
    ['rover', { vehicleType: 'rover', flightMode: 'manual' }, 'ardupilot', [15]],
    ['copter in guided', { flightMode: 'guided' }, 'ardupilot', []],
    ['PX4', { autopilotType: PX4, flightMode: 'hold' }, 'px4', []],
  ])('guided switch for a %s sends SET_MODE %j', async (_, fields, pluginId, sent) => {
    const { telemetry, service } = vehicle(fields)
    const done = guidedSwitch({ plugin: { id: pluginId }, telemetry, service })
    expect(service.sendSetMode.mock.calls.map(([mode]) => mode)).toEqual(sent)
    if (sent.length) telemetry.flightMode = 'guided'
    await expect(done).resolves.toBe(true)
  })
})
