import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { ref } from 'vue'
import { useParametersStore } from '../../stores/parameters.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createWizardWrite, RELOAD_POLL_MS, RELOAD_TIMEOUT_MS, TOAST_MS } from './wizardWrite.js'

// The store writes through the MAVLink service, loaded on demand: this vehicle stands in for it.
const service = vi.hoisted(() => ({ silent: new Set(), written: [], requestParamList: null, sendParamSetAck: null }))
vi.mock('../../services/mavlinkService.js', () => ({ mavlinkService: service }))

const record = (name, value) => ({ name, value, default: value, mavType: 2 })

// A copter with its list complete; FRAME_CLASS needs a reboot and changes the set, ARMING_REQUIRE
// needs a reboot only, RTL_ALT_M neither.
function setup({ armed = false } = {}) {
  const device = useVehiclesStore().ensureDevice(1, 1)
  const params = [record('FRAME_CLASS', 0), record('ARMING_REQUIRE', 1), record('RTL_ALT_M', 15), record('LOG_BITMASK', 1)]
  Object.assign(device.paramState, { params, paramTotal: params.length, receivedIndices: new Set(params.map((_, i) => i)) })
  const parameters = useParametersStore()
  const rebootWait = { phase: ref('idle'), startReboot: vi.fn(), cancel: vi.fn() }
  const flow = createWizardWrite({ parameters, isArmed: () => armed, rebootWait })
  // The vehicle came back: the reboot wait calls what it was given.
  const completeReboot = () => rebootWait.startReboot.mock.calls.at(-1)[0].onComplete()
  // The download after the reboot ends with every parameter in.
  const listArrives = () => Object.assign(device.paramState, {
    params, paramTotal: params.length, loading: false, receivedIndices: new Set(params.map((_, i) => i)),
  })
  return { device, parameters, rebootWait, flow, completeReboot, listArrives }
}

// The store's download starts once the service module is loaded.
const settle = () => vi.advanceTimersByTimeAsync(0)

async function write(flow) {
  flow.openConfirm()
  await flow.confirmWrite()
}

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  service.silent = new Set()
  service.written = []
  service.requestParamList = vi.fn(async () => {})
  service.sendParamSetAck = vi.fn(async (name, value) => {
    if (service.silent.has(name)) throw new Error(`PARAM_SET timeout: ${name}`)
    service.written.push(name)
    return value
  })
})
afterEach(() => vi.useRealTimers())

describe('the wizard\'s write', () => {
  it('shows the confirmation list of everything staged, another page\'s edit too, before anything goes out', async () => {
    const { parameters, flow } = setup()
    parameters.applyInlineEdit('LOG_BITMASK', '3') // staged on another page
    parameters.applyInlineEdit('RTL_ALT_M', '30')
    flow.openConfirm()
    expect(flow.state.confirming).toBe(true)
    expect(parameters.modifiedList.map((r) => r.name)).toEqual(['LOG_BITMASK', 'RTL_ALT_M'])
    expect(service.sendParamSetAck).not.toHaveBeenCalled()
    flow.state.confirming = false // Cancel
    await flow.confirmWrite()
    expect(service.sendParamSetAck).not.toHaveBeenCalled()
  })

  it('with nothing staged opens no confirmation', () => {
    const { flow } = setup()
    flow.openConfirm()
    expect(flow.state.confirming).toBe(false)
  })

  it('says how many were written and how many timed out, keeps those staged and asks no reboot', async () => {
    const { parameters, flow } = setup()
    parameters.applyInlineEdit('FRAME_CLASS', '1')
    parameters.applyInlineEdit('RTL_ALT_M', '30')
    service.silent.add('RTL_ALT_M')
    await write(flow)
    expect(flow.state.error).toEqual({ key: 'quickSetup.errWriteFailed', args: { success: 1, failed: 1 } })
    expect(flow.state.rebootAsk).toBeNull()
    expect(Object.keys(parameters.modifiedParams)).toEqual(['RTL_ALT_M'])
  })

  it('asks for the reboot the failed write owed once the retry succeeds', async () => {
    const { parameters, flow } = setup()
    parameters.applyInlineEdit('FRAME_CLASS', '1')
    parameters.applyInlineEdit('RTL_ALT_M', '30')
    service.silent.add('RTL_ALT_M')
    await write(flow)
    flow.dismiss()
    service.silent.clear()
    await write(flow)
    expect(flow.state.rebootAsk).toEqual({ reloadRequired: true })
  })

  it('without a reboot shows the success toast for 1.5 s', async () => {
    const { parameters, flow, rebootWait } = setup()
    parameters.applyInlineEdit('RTL_ALT_M', '30')
    await write(flow)
    expect([flow.state.toast, flow.state.rebootAsk]).toEqual([true, null])
    vi.advanceTimersByTime(TOAST_MS)
    expect(flow.state.toast).toBe(false)
    expect(rebootWait.startReboot).not.toHaveBeenCalled()
  })
})

describe('the reboot after a write', () => {
  async function written(options) {
    const ctx = setup(options)
    ctx.parameters.applyInlineEdit('FRAME_CLASS', '1')
    await write(ctx.flow)
    return ctx
  }

  it('is asked for, not started', async () => {
    const { flow, rebootWait } = await written()
    expect(flow.state.rebootAsk).toEqual({ reloadRequired: true })
    expect(rebootWait.startReboot).not.toHaveBeenCalled()
  })

  it('Later: no reboot, and the note to fetch the changed set on the next connection stays', async () => {
    const { flow, rebootWait, parameters } = await written()
    flow.later()
    expect(flow.state.rebootAsk).toBeNull()
    expect(rebootWait.startReboot).not.toHaveBeenCalled()
    expect(parameters.needsReloadOnReconnect).toBe(true)
  })

  it('is refused while the vehicle is armed', async () => {
    const { flow, rebootWait } = await written({ armed: true })
    expect(flow.rebootNow()).toBe(false)
    expect(rebootWait.startReboot).not.toHaveBeenCalled()
    expect(flow.state.rebootAsk).toEqual({ reloadRequired: true })
  })

  it('Reboot now: the list is read again once the vehicle is back, and the page is busy until it is complete', async () => {
    const { flow, rebootWait, completeReboot, listArrives, parameters } = await written()
    expect(flow.rebootNow()).toBe(true)
    expect(flow.state.reloadNeeded).toBe(true)
    rebootWait.phase.value = 'waiting_resume'
    expect(flow.busy.value).toBe(true)
    rebootWait.phase.value = 'completed'
    completeReboot()
    await settle()
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
    expect(parameters.loading).toBe(true)
    expect([flow.busy.value, flow.state.toast]).toEqual([true, false])
    vi.advanceTimersByTime(1000)
    listArrives()
    vi.advanceTimersByTime(RELOAD_POLL_MS)
    expect([flow.busy.value, flow.state.toast, flow.state.error]).toEqual([false, true, null])
  })

  it('reads the list again after a reboot that changes no names', async () => {
    const { parameters, flow, completeReboot } = setup()
    parameters.applyInlineEdit('ARMING_REQUIRE', '0')
    await write(flow)
    expect(flow.state.rebootAsk).toEqual({ reloadRequired: false })
    flow.rebootNow()
    completeReboot()
    await settle()
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
  })

  it('does not start a second download when the connection already started one', async () => {
    const { flow, completeReboot, parameters } = await written()
    flow.rebootNow()
    parameters.refresh() // the connection's own reload on reconnecting
    completeReboot()
    await settle()
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
    expect(flow.busy.value).toBe(true)
  })

  it('gives up on a list that is not complete 45 s after the reboot', async () => {
    const { flow, completeReboot } = await written()
    flow.rebootNow()
    completeReboot()
    vi.advanceTimersByTime(RELOAD_TIMEOUT_MS - RELOAD_POLL_MS)
    expect(flow.busy.value).toBe(true)
    vi.advanceTimersByTime(RELOAD_POLL_MS)
    expect(flow.busy.value).toBe(false)
    expect(flow.state.error).toEqual({ key: 'quickSetup.errReloadTimeout', args: {} })
    expect(flow.state.toast).toBe(false)
  })

  it('dismissing the progress clears the error and busy flag, cancels the wait and stops watching the list', async () => {
    const { flow, completeReboot, rebootWait, listArrives } = await written()
    flow.rebootNow()
    completeReboot()
    flow.dismiss()
    expect([flow.busy.value, flow.state.error]).toEqual([false, null])
    expect(rebootWait.cancel).toHaveBeenCalled()
    listArrives()
    vi.advanceTimersByTime(RELOAD_TIMEOUT_MS)
    expect([flow.state.toast, flow.state.error]).toEqual([false, null])
  })

  it('leaving the page cancels the reboot wait and the watch', async () => {
    const { flow, completeReboot, rebootWait } = await written()
    flow.rebootNow()
    completeReboot()
    flow.dispose()
    vi.advanceTimersByTime(RELOAD_TIMEOUT_MS)
    expect(rebootWait.cancel).toHaveBeenCalled()
    expect(flow.state.error).toBeNull()
  })
})
