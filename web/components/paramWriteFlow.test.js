import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useParametersStore } from '../stores/parameters.js'
import { useVehiclesStore } from '../stores/vehicles.js'
import { createWriteOutcomes, rebootNow, writeOutcome } from './paramWriteFlow.js'

// The store writes through the MAVLink service, loaded on demand; this vehicle stands in for it and
// holds what was written.
const service = vi.hoisted(() => ({ vehicle: new Map(), silent: new Set(), requestParamList: null, sendParamSetAck: null }))
vi.mock('../services/mavlinkService.js', () => ({ mavlinkService: service }))

const record = (name, value, mavType = 4) => ({ name, value, default: value, min: -Infinity, max: Infinity, mavType })

function setup(params) {
  const device = useVehiclesStore().ensureDevice(1, 1)
  device.paramState.params = params
  return { device, parameters: useParametersStore() }
}

beforeEach(() => {
  setActivePinia(createPinia())
  service.vehicle = new Map()
  service.silent = new Set()
  service.requestParamList = vi.fn(async () => {})
  service.sendParamSetAck = vi.fn(async (name, value) => {
    if (service.silent.has(name)) throw new Error('PARAM_SET timeout: ' + name)
    service.vehicle.set(name, value)
    return value
  })
})

describe('what a write leads to', () => {
  it('two edits of which one times out: the failure names it, and Retry writes only that one', async () => {
    const { parameters } = setup([record('RTL_ALT', 1500), record('RTL_SPEED', 500)])
    parameters.applyInlineEdit('RTL_ALT', '2000')
    parameters.applyInlineEdit('RTL_SPEED', '600')
    service.silent.add('RTL_SPEED')
    expect(writeOutcome(await parameters.writeToFC())).toEqual({ dialog: 'failed', success: 1, failed: ['RTL_SPEED'] })
    expect(parameters.modifiedParams).toEqual({ RTL_SPEED: 500 })

    service.silent.clear()
    service.sendParamSetAck.mockClear()
    expect(writeOutcome(await parameters.writeToFC())).toEqual({ dialog: 'toast' })
    expect(service.sendParamSetAck.mock.calls.map(([name, value]) => [name, value])).toEqual([['RTL_SPEED', 600]])
    expect(Object.fromEntries(service.vehicle)).toEqual({ RTL_ALT: 2000, RTL_SPEED: 600 })
  })

  it('still asks for the reboot a partly failed write needed once its retry succeeds', async () => {
    const { parameters } = setup([record('SERIAL1_BAUD', 57), record('RTL_SPEED', 500)])
    const next = createWriteOutcomes()
    parameters.applyInlineEdit('SERIAL1_BAUD', '115')
    parameters.applyInlineEdit('RTL_SPEED', '600')
    service.silent.add('RTL_SPEED')
    expect(next(await parameters.writeToFC())).toMatchObject({ dialog: 'failed', failed: ['RTL_SPEED'] })
    service.silent.clear()
    expect(next(await parameters.writeToFC())).toEqual({ dialog: 'reboot', reloadRequired: false })
    parameters.applyInlineEdit('RTL_SPEED', '700')
    expect(next(await parameters.writeToFC())).toEqual({ dialog: 'toast' })
  })

  it.each([
    ['nothing staged', [], { dialog: null }],
    ['a parameter that needs a reboot', [['SERIAL1_BAUD', '115']], { dialog: 'reboot', reloadRequired: false }],
    ['one that changes the set as well', [['FRAME_CLASS', '2'], ['RTL_ALT', '2000']], { dialog: 'reboot', reloadRequired: true }],
    ['a plain one', [['RTL_ALT', '2000']], { dialog: 'toast' }],
  ])('%s', async (_, edits, outcome) => {
    const { parameters } = setup([record('RTL_ALT', 1500), record('SERIAL1_BAUD', 57), record('FRAME_CLASS', 1, 2)])
    for (const [name, text] of edits) parameters.applyInlineEdit(name, text)
    expect(writeOutcome(await parameters.writeToFC())).toEqual(outcome)
  })
})

describe('Reboot Now', () => {
  async function written() {
    const { device, parameters } = setup([record('FRAME_CLASS', 1, 2)])
    parameters.applyInlineEdit('FRAME_CLASS', '2')
    const { reloadRequired } = writeOutcome(await parameters.writeToFC())
    let onComplete = null
    const startReboot = vi.fn((options) => { onComplete = options.onComplete })
    return { device, parameters, reloadRequired, startReboot, complete: () => onComplete() }
  }

  it('keeps the reload due until the vehicle is back, then fetches the set again', async () => {
    const { device, parameters, reloadRequired, startReboot, complete } = await written()
    expect(rebootNow({ armed: false, startReboot, parameters, reloadRequired })).toBe(true)
    expect(device.paramState.needsReloadOnReconnect).toBe(true)
    await complete()
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
    expect(device.paramState.needsReloadOnReconnect).toBe(false)
  })

  it('does not fetch a second time when the reconnection already did', async () => {
    const { parameters, reloadRequired, startReboot, complete } = await written()
    rebootNow({ armed: false, startReboot, parameters, reloadRequired })
    await parameters.refresh()
    await complete()
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
  })

  it('is refused while the vehicle is armed', async () => {
    const { device, parameters, reloadRequired, startReboot } = await written()
    expect(rebootNow({ armed: true, startReboot, parameters, reloadRequired })).toBe(false)
    expect(startReboot).not.toHaveBeenCalled()
    expect(device.paramState.needsReloadOnReconnect).toBe(true)
  })
})
