import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { ACK_WARNING_MS, NOTICE, STREAM_MS, createControlSticks, frameOf, padPoint, restValues } from './controlSticks.js'

const REST_FRAME = [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000]

let link
let service
let world
let quitTasks

// A fresh controller over a fake service whose stream frames are answered unless `answering` is off.
function make({ armed = false, disarmedNow = true, confirm = true } = {}) {
  link = { connected: true, armed, answering: true }
  service = {
    setRawRx: vi.fn(async (channels, { final = false } = {}) => {
      if (final) return undefined
      return link.answering ? true : undefined
    }),
  }
  quitTasks = new Set()
  world = {
    win: new EventTarget(),
    doc: Object.assign(new EventTarget(), { visibilityState: 'visible' }),
    confirm: vi.fn(async () => confirm),
    disarmedNow: vi.fn(async () => disarmedNow),
    onClosed: vi.fn(),
    onRestFailed: vi.fn(),
  }
  return createControlSticks({
    service,
    state: reactive({}),
    connected: () => link.connected,
    armed: () => link.armed,
    disarmedNow: world.disarmedNow,
    confirm: world.confirm,
    beforeQuit: (task) => { quitTasks.add(task); return () => quitTasks.delete(task) },
    onClosed: world.onClosed,
    onRestFailed: world.onRestFailed,
    win: world.win,
    doc: world.doc,
  })
}

const frames = () => service.setRawRx.mock.calls
const finals = () => frames().filter(([, options]) => options?.final)
const pointer = (type, clientX, clientY, button = 0) => Object.assign(new Event(type), { clientX, clientY, button })
const PAD_RECT = { left: 100, top: 50, width: 200, height: 200 }

async function streaming(options) {
  const sticks = make(options)
  sticks.open()
  await sticks.enable()
  await vi.advanceTimersByTimeAsync(STREAM_MS)
  return sticks
}

beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('control sticks: starting the stream', () => {
  it('sends nothing from opening until the user enabled the controls, then the values every tick', async () => {
    const sticks = make()
    sticks.open()
    await vi.advanceTimersByTimeAsync(STREAM_MS * 5)
    expect(frames()).toEqual([])
    await sticks.enable()
    await vi.advanceTimersByTimeAsync(STREAM_MS * 3)
    expect(frames().map(([channels]) => channels)).toEqual([REST_FRAME, REST_FRAME, REST_FRAME])
    expect(world.confirm).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['armed as last known', { armed: true }, NOTICE.ARMED, false],
    ['armed by the latest status', { disarmedNow: false }, null, true],
    ['declined', { confirm: false }, null, true],
  ])('stays silent when %s', async (_, options, notice, asked) => {
    const sticks = make(options)
    sticks.open()
    await expect(sticks.enable()).resolves.toBe(false)
    await vi.advanceTimersByTimeAsync(STREAM_MS * 4)
    expect(frames()).toEqual([])
    expect(sticks.state.enabled).toBe(false)
    expect(sticks.state.notice).toBe(notice)
    expect(world.confirm).toHaveBeenCalledTimes(asked ? 1 : 0)
  })

  it.each([
    ['throttle up', (s) => s.press('left', pointer('pointerdown', 200, 100), PAD_RECT)],
    ['an aux channel up', (s) => s.setAux(3, 1700)],
  ])('refuses to start with %s, asking nothing and sending nothing', async (_, move) => {
    const sticks = make()
    sticks.open()
    move(sticks)
    world.win.dispatchEvent(pointer('pointerup', 0, 0))
    await expect(sticks.enable()).resolves.toBe(false)
    await vi.advanceTimersByTimeAsync(STREAM_MS * 4)
    expect([sticks.state.notice, world.confirm.mock.calls.length, frames().length]).toEqual([NOTICE.NOT_AT_REST, 0, 0])
  })

  it('shows itself enabled only once a frame was answered, and warns after half a second without an answer', async () => {
    const sticks = make()
    link.answering = false
    sticks.open()
    await sticks.enable()
    await vi.advanceTimersByTimeAsync(ACK_WARNING_MS - STREAM_MS)
    expect([sticks.state.enabled, sticks.state.acknowledged, sticks.state.noAck]).toEqual([true, false, false])
    await vi.advanceTimersByTimeAsync(STREAM_MS)
    expect([sticks.state.acknowledged, sticks.state.noAck]).toEqual([false, true])
    link.answering = true
    await vi.advanceTimersByTimeAsync(STREAM_MS)
    expect([sticks.state.acknowledged, sticks.state.noAck]).toEqual([true, false])
    // Answers that stop later bring the warning back.
    link.answering = false
    await vi.advanceTimersByTimeAsync(ACK_WARNING_MS + STREAM_MS)
    expect(sticks.state.noAck).toBe(true)
  })
})

describe('control sticks: every end of the stream', () => {
  it.each([
    ['Close', (s) => s.close(), false],
    ['leaving the page', (s) => s.dispose(), false],
    ['a hidden window', () => { world.doc.visibilityState = 'hidden'; world.doc.dispatchEvent(new Event('visibilitychange')) }, true],
    ['an unfocused window', () => world.win.dispatchEvent(new Event('blur')), true],
    ['quitting', () => Promise.all([...quitTasks].map((task) => task())), true],
  ])('%s sends one rest frame after the stream and nothing after it', async (_, end, staysOpen) => {
    const sticks = await streaming()
    sticks.press('right', pointer('pointerdown', 300, 50), PAD_RECT)
    await vi.advanceTimersByTimeAsync(STREAM_MS)
    expect(frames().at(-1)[0].slice(0, 2)).toEqual([2000, 2000])
    await end(sticks)
    await vi.advanceTimersByTimeAsync(STREAM_MS * 4)
    expect(finals()).toEqual([[REST_FRAME, { final: true }]])
    expect(frames().at(-1)).toEqual([REST_FRAME, { final: true }])
    expect([sticks.state.enabled, sticks.state.open, sticks.state.values]).toEqual([false, staysOpen, restValues()])
    expect(quitTasks.size).toBe(0)
  })

  it('closes the panel on a lost link without a rest frame, and restarts nothing of a page left', async () => {
    const sticks = await streaming()
    link.connected = false
    await vi.advanceTimersByTimeAsync(STREAM_MS * 2)
    expect([sticks.state.open, finals().length]).toEqual([false, 0])
    expect(world.onClosed).toHaveBeenCalledWith('linkLost')
    const left = make()
    left.open()
    left.dispose()
    expect(world.onClosed).not.toHaveBeenCalled()
  })

  it('says why a window change stopped the controls, and hands a refused rest frame to the page', async () => {
    const sticks = await streaming()
    service.setRawRx.mockImplementation(async (channels, options) => {
      if (options?.final) throw new Error('MSP timeout')
      return true
    })
    world.win.dispatchEvent(new Event('blur'))
    await vi.advanceTimersByTimeAsync(0)
    expect(sticks.state.notice).toBe(NOTICE.BLUR)
    expect(world.onRestFailed).toHaveBeenCalledWith(expect.objectContaining({ message: 'MSP timeout' }), 'blur')
  })

  it('sends no rest frame for a stream that never started', async () => {
    const sticks = make()
    sticks.open()
    await sticks.close()
    expect(frames()).toEqual([])
    expect(world.onClosed).toHaveBeenCalledWith('user')
  })
})

describe('control sticks: pads and sliders', () => {
  it.each([
    ['top-left corner', 100, 50, { x: 0, y: 0, horizontal: 1000, vertical: 2000 }],
    ['centre', 200, 150, { x: 0.5, y: 0.5, horizontal: 1500, vertical: 1500 }],
    ['beyond the bottom-right', 900, 900, { x: 1, y: 1, horizontal: 2000, vertical: 1000 }],
    ['a third across, left of the pad', 20, 116.66, { x: 0, y: 0.3333, horizontal: 1000, vertical: 1667 }],
  ])('a pointer at the %s gives its fractions and values', (_, clientX, clientY, expected) => {
    const point = padPoint({ clientX, clientY }, PAD_RECT)
    expect({ ...point, y: Number(point.y.toFixed(4)) }).toEqual(expected)
  })

  it('moves the pad\'s two channels while the button is down, anywhere on the screen, and stops at release', () => {
    const sticks = make()
    sticks.open()
    sticks.press('left', pointer('pointerdown', 200, 150), PAD_RECT)
    world.win.dispatchEvent(pointer('pointermove', -50, 250))
    expect(frameOf(sticks.state.values).slice(0, 4)).toEqual([1500, 1500, 1000, 1000])
    world.win.dispatchEvent(pointer('pointerup', -50, 250))
    world.win.dispatchEvent(pointer('pointermove', 300, 50))
    expect(frameOf(sticks.state.values).slice(0, 4)).toEqual([1500, 1500, 1000, 1000])
    sticks.press('right', pointer('pointerdown', 200, 150, 2), PAD_RECT)
    expect(frameOf(sticks.state.values).slice(0, 2)).toEqual([1500, 1500])
  })

  it('keeps aux channels whole and within 1000..2000', () => {
    const sticks = make()
    sticks.open()
    sticks.setAux(0, 2500)
    sticks.setAux(7, '1234.6')
    sticks.setAux(1, 'abc')
    expect(sticks.state.values.aux).toEqual([2000, 1000, 1000, 1000, 1000, 1000, 1000, 1235])
  })
})
