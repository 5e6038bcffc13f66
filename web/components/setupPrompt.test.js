import { beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick, reactive } from 'vue'
import { DISMISSED_KEY, createSetupPrompt } from './setupPrompt.js'

// An ArduPilot set with every basic setting made.
const CONFIGURED = {
  FRAME_CLASS: 1, BATT_MONITOR: 4, COMPASS_ENABLE: 1, ARMING_CHECK: 1,
  INS_ACCOFFS_X: 0.02, INS_ACCOFFS_Y: -0.01, INS_ACCOFFS_Z: 0.05,
  COMPASS_OFS_X: 12, COMPASS_OFS_Y: -40, COMPASS_OFS_Z: 88,
}
const PX4_SET = { MC_ROLLRATE_P: 0.15, CAL_ACC0_XOFF: 0, CAL_MAG0_XOFF: 0, BAT1_SOURCE: 0, COM_ARM_WO_GPS: 1 }

const records = (values) => Object.entries(values).map(([name, value]) => ({ name, value }))

let storage
let world
let prompt
let opened

function memoryStorage() {
  const items = new Map()
  return { getItem: (k) => items.get(k) ?? null, setItem: (k, v) => items.set(k, String(v)) }
}

beforeEach(() => {
  storage = memoryStorage()
  world = {
    vehicles: reactive({ activeDeviceId: null }),
    parameters: reactive({ params: [], paramTotal: 0, loading: false }),
    telemetry: reactive({ vehicleType: 'copter' }),
    routeName: 'flightData',
  }
  opened = vi.fn()
  prompt = createSetupPrompt({ storage })
  prompt.install({ ...world, route: () => world.routeName, onOpen: opened })
})

// The vehicle comes up and its whole list arrives, as the MAVLink service fills the stores.
async function connect({ id = 257, type = 'copter', values = CONFIGURED } = {}) {
  world.telemetry.vehicleType = type
  world.vehicles.activeDeviceId = id
  world.parameters.loading = true
  await nextTick()
  world.parameters.paramTotal = Object.keys(values).length
  world.parameters.params = records(values)
  world.parameters.loading = false
  await nextTick()
}

async function disconnect() {
  world.vehicles.activeDeviceId = null
  world.parameters.params = []
  world.parameters.paramTotal = 0
  await nextTick()
}

describe('the set-up prompt watcher', () => {
  it.each([
    ['a copter without a frame class', 'copter', { ...CONFIGURED, FRAME_CLASS: 0 }, true],
    ['a configured copter', 'copter', CONFIGURED, false],
    ['a plane whose only zero is the frame class', 'plane', { ...CONFIGURED, FRAME_CLASS: 0 }, false],
    ['a rover without a battery monitor', 'rover', { ...CONFIGURED, BATT_MONITOR: 0 }, true],
    ['a plane with the compass off', 'plane', { ...CONFIGURED, COMPASS_ENABLE: 0 }, true],
    ['a copter with pre-arm checks off', 'copter', { ...CONFIGURED, ARMING_CHECK: 0 }, true],
    ['an uncalibrated accelerometer', 'copter', { ...CONFIGURED, INS_ACCOFFS_X: 0, INS_ACCOFFS_Y: 0, INS_ACCOFFS_Z: 0 }, true],
    ['one accelerometer axis at zero', 'copter', { ...CONFIGURED, INS_ACCOFFS_Z: 0 }, false],
    ['an enabled, uncalibrated compass', 'copter', { ...CONFIGURED, COMPASS_OFS_X: 0, COMPASS_OFS_Y: 0, COMPASS_OFS_Z: 0 }, true],
    ['a PX4 copter, whose set has none of the names', 'copter', PX4_SET, false],
    ['a copter whose set lacks FRAME_CLASS and the offsets', 'copter', { BATT_MONITOR: 4, COMPASS_ENABLE: 1, ARMING_CHECK: 1 }, false],
    ['a submarine without a frame class', 'sub', { ...CONFIGURED, FRAME_CLASS: 0, BATT_MONITOR: 0 }, false],
  ])('%s: prompt %s', async (_, type, values, expected) => {
    await connect({ type, values })
    expect(prompt.state.isOpen).toBe(expected)
  })

  it('prompts once per vehicle in a page life, and again for another vehicle', async () => {
    const unset = { ...CONFIGURED, FRAME_CLASS: 0 }
    await connect({ id: 257, values: unset })
    expect(prompt.state.isOpen).toBe(true)
    prompt.dismiss()
    await disconnect()
    await connect({ id: 257, values: unset })
    expect(prompt.state.isOpen).toBe(false)
    await disconnect()
    await connect({ id: 513, values: unset })
    expect(prompt.state.isOpen).toBe(true)
  })

  it('waits for the whole list before judging the vehicle', async () => {
    world.vehicles.activeDeviceId = 257
    world.parameters.paramTotal = 10
    world.parameters.params = records({ FRAME_CLASS: 0 })
    await nextTick()
    expect(prompt.state.isOpen).toBe(false)
    world.parameters.params = records({ ...CONFIGURED, FRAME_CLASS: 0 })
    await nextTick()
    expect(prompt.state.isOpen).toBe(true)
  })

  it('leaves a vehicle unjudged while the quick-setup page is shown', async () => {
    world.routeName = 'quickSetup'
    await connect({ values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    expect(prompt.state.isOpen).toBe(false)
    world.routeName = 'flightData'
    await disconnect()
    await connect({ values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    expect(prompt.state.isOpen).toBe(true)
  })

  it('never asks again after "Don\'t ask again", not even for another vehicle', async () => {
    await connect({ id: 257, values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    prompt.dontAskAgain()
    expect(storage.getItem(DISMISSED_KEY)).toBe('1')
    expect(prompt.state.isOpen).toBe(false)
    await disconnect()
    await connect({ id: 513, values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    expect(prompt.state.isOpen).toBe(false)
  })

  it('asks nothing when dismissed for good in an earlier run', async () => {
    storage.setItem(DISMISSED_KEY, '1')
    await connect({ values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    expect(prompt.state.isOpen).toBe(false)
  })

  it('"Open wizard" closes the prompt and runs the open action', async () => {
    await connect({ values: { ...CONFIGURED, FRAME_CLASS: 0 } })
    prompt.openWizard()
    expect(prompt.state.isOpen).toBe(false)
    expect(opened).toHaveBeenCalledOnce()
  })
})
