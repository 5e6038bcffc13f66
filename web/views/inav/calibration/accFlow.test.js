import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { createAccFlow } from './accFlow.js'

// A controller that records one more position per trigger; the page sees it on the next read.
function fakeController(fc) {
  const controller = { positions: new Set(), failNext: null, triggers: 0 }
  controller.trigger = vi.fn(async () => {
    controller.triggers += 1
    if (controller.failNext) {
      const error = controller.failNext
      controller.failNext = null
      throw error
    }
    controller.positions.add(controller.positions.size)
  })
  controller.reload = vi.fn(async () => {
    const acc = Object.fromEntries([0, 1, 2, 3, 4, 5].map((i) => [`Pos${i}`, controller.positions.has(i)]))
    fc.CALIBRATION_DATA = { ...fc.CALIBRATION_DATA, acc }
  })
  return controller
}

describe('six-position accelerometer calibration', () => {
  let fc
  let controller
  let log
  let flow
  beforeEach(() => {
    setActivePinia(createPinia())
    fc = useInavFcStore()
    fc.CALIBRATION_DATA = { ...fc.CALIBRATION_DATA, acc: { Pos0: true, Pos1: true, Pos2: true, Pos3: true, Pos4: true, Pos5: true } }
    controller = fakeController(fc)
    log = vi.fn()
    flow = createAccFlow({ fc, trigger: controller.trigger, reload: controller.reload, wait: async () => {}, log })
  })

  it('the first press clears the positions and asks before anything is sent', () => {
    flow.press()
    expect(flow.startOpen.value).toBe(true)
    expect(flow.tiles.value).toEqual(Array(6).fill('pending'))
    expect(controller.trigger).not.toHaveBeenCalled()
  })

  it('after the first recording the second position is the active one', async () => {
    flow.press()
    await flow.confirmStart()
    expect(flow.step.value).toBe(2)
    expect(flow.tiles.value).toEqual(['done', 'active', 'pending', 'pending', 'pending', 'pending'])
    expect(flow.processing.value).toBe(false)
  })

  it('six recordings end the calibration with the completion dialog', async () => {
    flow.press()
    await flow.confirmStart()
    for (let i = 1; i < 6; i++) {
      expect(flow.completeOpen.value).toBe(false)
      await flow.press()
    }
    expect(controller.trigger).toHaveBeenCalledTimes(6)
    expect(flow.completeOpen.value).toBe(true)
    expect(flow.step.value).toBe(null)
    expect(flow.tiles.value).toEqual(Array(6).fill('done'))
  })

  it.each([
    ['the trigger', (c) => { c.failNext = new Error('MSP_ACC_CALIBRATION timed out') }, 'MSP_ACC_CALIBRATION timed out'],
    ['the read after it', (c) => { c.reload.mockRejectedValueOnce(new Error('MSP_CALIBRATION_DATA timed out')) }, 'MSP_CALIBRATION_DATA timed out'],
  ])('a failure of %s is logged and changes nothing', async (_, fail, message) => {
    flow.press()
    await flow.confirmStart()
    const before = { step: flow.step.value, tiles: flow.tiles.value, data: fc.CALIBRATION_DATA }
    fail(controller)
    await flow.press()
    expect(log).toHaveBeenCalledWith('[Calibration] acc step failed:', message)
    expect({ step: flow.step.value, tiles: flow.tiles.value, data: fc.CALIBRATION_DATA }).toEqual(before)
    expect(flow.processing.value).toBe(false)
  })

  it('a refused step sends nothing', async () => {
    const refusing = createAccFlow({ fc, guard: async () => undefined, trigger: controller.trigger, reload: controller.reload, wait: async () => {} })
    refusing.press()
    await refusing.confirmStart()
    expect(controller.trigger).not.toHaveBeenCalled()
    expect(refusing.step.value).toBe(1)
    expect(refusing.tiles.value[0]).toBe('active')
  })

  it('closing the start dialog puts the positions back', () => {
    flow.press()
    flow.cancelStart()
    expect(flow.startOpen.value).toBe(false)
    expect(flow.tiles.value).toEqual(Array(6).fill('done'))
  })

  it('a step under way when the page goes reads nothing more', async () => {
    let release
    const slow = createAccFlow({ fc, trigger: controller.trigger, reload: controller.reload, wait: () => new Promise((r) => { release = r }) })
    slow.press()
    const step = slow.confirmStart()
    await vi.waitFor(() => expect(release).toBeTypeOf('function'))
    slow.stop()
    release()
    await step
    expect(controller.reload).not.toHaveBeenCalled()
  })
})
