import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, reactive } from 'vue'
import {
  claimOverride, overrideOwner, releaseOverride, resetOverrideGate, takeOwedOverrideRelease,
} from '../../services/rc/overrideGate.js'
import { manualControlFrom, useKeyboardRc } from './useKeyboardRc.js'

const ARDUPILOT = { joystickProtocol: 'rc_override' }
const PX4 = { joystickProtocol: 'manual_control' }

// The control with stand-ins for the link, the vehicle, the dialog and the window's close; the display's
// frames run only when the test paints one: frame(at) with the clock at `at` ms.
function control({ plugin = ARDUPILOT, armed = false, connected = true, answer = true } = {}) {
  const connection = reactive({ connected })
  const vehicles = reactive({ activeDeviceId: 257, activeFirmwarePlugin: plugin })
  const telemetry = reactive({ armed })
  const sent = []
  const service = {
    sendRcChannelsOverride: (values) => sent.push(['RC_CHANNELS_OVERRIDE', [...values]]),
    sendManualControl: (x, y, z, r, buttons) => sent.push(['MANUAL_CONTROL', { x, y, z, r, buttons }]),
  }
  const dialog = { confirm: vi.fn(async () => answer) }
  const desktop = { requestClose: null }
  desktop.onCloseRequested = vi.fn((fn) => {
    desktop.requestClose = fn
    return () => { desktop.requestClose = null }
  })
  let clock = 0
  let nextFrame = 1
  const frames = new Map()
  const scope = effectScope()
  const rc = scope.run(() => useKeyboardRc({
    connection, vehicles, telemetry, service, dialog, desktop,
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    target: window,
    now: () => clock,
    requestAnimationFrame: (fn) => { frames.set(nextFrame, fn); return nextFrame++ },
    cancelAnimationFrame: (id) => frames.delete(id),
  }))
  const frame = (at) => {
    clock = at
    const due = [...frames.values()]
    frames.clear()
    due.forEach((fn) => fn())
  }
  return { rc, connection, vehicles, telemetry, sent, dialog, desktop, frame, scope, pendingFrames: () => frames.size }
}

const key = (type, code, on = window) => {
  const event = new KeyboardEvent(type, { code, bubbles: true, cancelable: true })
  on.dispatchEvent(event)
  return event
}

// "down KeyW", "up KeyW", "frame 100" (paint at 100 ms), "blur", "rate 0.5"
function play(world, script) {
  for (const step of script) {
    const [what, arg] = step.split(' ')
    if (what === 'down' || what === 'up') key(`key${what}`, arg)
    else if (what === 'frame') world.frame(Number(arg))
    else if (what === 'blur') window.dispatchEvent(new Event('blur'))
    else if (what === 'rate') world.rc.rate = Number(arg)
  }
}

const sticks = (rc) => rc.channels.slice(0, 4) // roll, pitch, throttle, yaw
const releases = (sent) => sent.filter(([name, values]) => name === 'RC_CHANNELS_OVERRIDE' && values.every((v) => v === 0))

let world = null

beforeEach(() => {
  setActivePinia(createPinia())
  resetOverrideGate()
  vi.useFakeTimers()
})

afterEach(() => {
  world?.scope.stop()
  world = null
  vi.useRealTimers()
  document.body.innerHTML = ''
})

describe('keyboard stick integration', () => {
  // The first frame counts 16 ms; later ones the time since the last, at most 100 ms; 350 ms of a held
  // key is full travel at rate 1.
  it.each([
    ['W for 175 ms raises a held throttle from 1000 to 1500', 'latching', ['down KeyW', 'frame 0', 'frame 100', 'frame 159'], [1500, 1500, 1500, 1500]],
    ['a held throttle stays where W left it', 'latching', ['down KeyW', 'frame 0', 'frame 100', 'frame 159', 'up KeyW', 'frame 259', 'frame 359'], [1500, 1500, 1500, 1500]],
    ['S cannot take a held throttle below 1000', 'latching', ['down KeyS', 'frame 0', 'frame 100'], [1500, 1500, 1000, 1500]],
    ['W drives a returning throttle to 2000', 'center', ['down KeyW', 'frame 0', 'frame 100', 'frame 159'], [1500, 1500, 2000, 1500]],
    ['a returning throttle heads back toward 1500 once W is up', 'center', ['down KeyW', 'frame 0', 'frame 100', 'frame 159', 'up KeyW', 'frame 259'], [1500, 1500, 1714, 1500]],
    ['a returning throttle stops at 1500, not past it', 'center', ['down KeyS', 'frame 0', 'frame 100', 'up KeyS', 'frame 200', 'frame 300'], [1500, 1500, 1500, 1500]],
    ['W wins over S in Return mode', 'center', ['down KeyS', 'down KeyW', 'frame 0', 'frame 100', 'frame 200', 'frame 300', 'frame 400'], [1500, 1500, 2000, 1500]],
    ['left and right together drive roll to 1000', 'latching', ['down ArrowLeft', 'down ArrowRight', 'frame 0', 'frame 100', 'frame 200', 'frame 300', 'frame 400'], [1000, 1500, 1000, 1500]],
    ['up is pitch 1000, D is yaw 2000', 'latching', ['down ArrowUp', 'down KeyD', 'frame 0', 'frame 100', 'frame 200', 'frame 300', 'frame 400'], [1500, 1000, 1000, 2000]],
    ['a frame after a 2 s pause moves 100 ms worth', 'latching', ['down KeyW', 'frame 0', 'frame 2000'], [1500, 1500, 1331, 1500]],
    ['response 0.5 halves the travel', 'latching', ['rate 0.5', 'down KeyA', 'frame 0', 'frame 100'], [1500, 1500, 1000, 1334]],
    ['released sticks spring back to centre', 'latching', ['down ArrowRight', 'frame 0', 'frame 100', 'up ArrowRight', 'frame 240', 'frame 340'], [1500, 1500, 1000, 1500]],
    ['losing the window releases keys: axes centre, a held throttle holds', 'latching',
      ['down KeyW', 'down ArrowLeft', 'frame 0', 'frame 100', 'frame 159', 'blur', 'frame 259', 'frame 359'], [1500, 1500, 1500, 1500]],
  ])('%s', async (_, mode, script, expected) => {
    world = control()
    world.rc.setThrottleMode(mode)
    expect(await world.rc.enable()).toBe(true)
    play(world, script)
    expect(sticks(world.rc)).toEqual(expected)
  })

  it.each([
    ['a text field', () => Object.assign(document.createElement('input'), { type: 'text' }), false],
    ['a text area', () => document.createElement('textarea'), false],
    ['an editable block', () => Object.assign(document.createElement('div'), { contentEditable: 'true' }), false],
    ['the response slider', () => Object.assign(document.createElement('input'), { type: 'range' }), true],
    ['a button', () => document.createElement('button'), true],
  ])('W typed in %s moves the throttle: %s', async (_, make, moves) => {
    world = control()
    await world.rc.enable()
    const element = document.body.appendChild(make())
    element.focus()
    const down = key('keydown', 'KeyW', element)
    world.frame(0)
    world.frame(100)
    expect(world.rc.channels[2] > 1000).toBe(moves)
    expect(down.defaultPrevented).toBe(moves)
  })

  it('suppresses the default of mapped keys only', async () => {
    world = control()
    await world.rc.enable()
    expect(['ArrowDown', 'KeyD'].map((code) => key('keydown', code).defaultPrevented)).toEqual([true, true])
    expect(['KeyQ', 'Enter'].map((code) => key('keydown', code).defaultPrevented)).toEqual([false, false])
    expect(key('keyup', 'ArrowDown').defaultPrevented).toBe(true)
  })

  it('keeps the throttle mode while live; while off the mode sets the throttle channel', async () => {
    world = control()
    expect(world.rc.setThrottleMode('center')).toBe(true)
    expect(world.rc.channels[2]).toBe(1500)
    world.rc.setThrottleMode('latching')
    await world.rc.enable()
    play(world, ['down KeyW', 'frame 0', 'frame 100'])
    expect(world.rc.setThrottleMode('center')).toBe(false)
    world.frame(101)
    expect(world.rc).toMatchObject({ throttleMode: 'latching' })
    expect(world.rc.channels[2]).toBe(1334)
  })
})

describe('what goes to the vehicle', () => {
  it('sends the 16 channels every 50 ms to ArduPilot', async () => {
    world = control()
    world.rc.setThrottleMode('center')
    await world.rc.enable()
    vi.advanceTimersByTime(49)
    expect(world.sent).toEqual([])
    vi.advanceTimersByTime(1)
    expect(world.sent).toEqual([['RC_CHANNELS_OVERRIDE', [1500, 1500, 1500, 1500, ...Array(12).fill(0)]]])
    vi.advanceTimersByTime(100)
    expect(world.sent).toHaveLength(3)
  })

  it('sends MANUAL_CONTROL to PX4: full up and full throttle, then centred sticks', async () => {
    world = control({ plugin: PX4 })
    await world.rc.enable()
    play(world, ['down ArrowUp', 'down KeyW', 'frame 0', 'frame 100', 'frame 200', 'frame 300', 'frame 400'])
    vi.advanceTimersByTime(50)
    play(world, ['up ArrowUp', 'frame 500', 'frame 600'])
    vi.advanceTimersByTime(50)
    expect(world.sent).toEqual([
      ['MANUAL_CONTROL', { x: -1000, y: 0, z: 1000, r: 0, buttons: 0 }],
      ['MANUAL_CONTROL', { x: 0, y: 0, z: 1000, r: 0, buttons: 0 }],
    ])
  })

  it.each([
    [[1000, 2000, 1000, 2000], { x: 1000, y: -1000, z: 0, r: 1000 }],
    [[1750, 1250, 1600, 1499], { x: -500, y: 500, z: 600, r: -2 }],
    [[0, 0, 0, 0], { x: 0, y: 0, z: 0, r: 0 }],
    [[1500, 1500, 2400, 1500], { x: 0, y: 0, z: 1000, r: 0 }],
  ])('MANUAL_CONTROL of channels %j is %j', (channels, expected) => {
    expect(manualControlFrom(channels)).toEqual(expected)
  })
})

describe('every way the control stops', () => {
  const WAYS = {
    'Disable': (w) => w.rc.disable(),
    'Space': () => key('keydown', 'Space'),
    'leaving the page': (w) => w.scope.stop(),
    'closing the window': (w) => w.desktop.requestClose(),
    'link loss': (w) => { w.connection.connected = false },
    // The connection store clears its vehicles before it reports the link down.
    'link loss, its vehicle going first': (w) => {
      w.vehicles.activeDeviceId = null
      w.connection.connected = false
    },
  }
  const LINK_LOSS = new Set(['link loss', 'link loss, its vehicle going first'])
  it.each(Object.keys(WAYS).flatMap((way) => [[way, 'ArduPilot', ARDUPILOT], [way, 'PX4', PX4]]))(
    '%s with %s ends sending and frees the override', async (way, _, plugin) => {
      world = control({ plugin })
      await world.rc.enable()
      vi.advanceTimersByTime(100)
      const before = world.sent.length
      WAYS[way](world)
      vi.advanceTimersByTime(500)
      const after = world.sent.slice(before)
      // ArduPilot gets its one zero override while the link is up; PX4 just stops hearing (a zero
      // MANUAL_CONTROL would be zero throttle).
      const released = plugin === ARDUPILOT && !LINK_LOSS.has(way)
      expect(after).toEqual(released ? [['RC_CHANNELS_OVERRIDE', Array(16).fill(0)]] : [])
      expect(takeOwedOverrideRelease(ARDUPILOT)).toBe(plugin === ARDUPILOT && LINK_LOSS.has(way))
      expect(world.rc.enabled).toBe(false)
      expect(overrideOwner()).toBe(null)
      expect(world.pendingFrames()).toBe(0)
      expect(world.desktop.requestClose).toBe(null)
      expect(key('keydown', 'KeyW').defaultPrevented).toBe(false)
    })

  it('Space lets go once; its key-up stays off the focused button; Enable again runs one timer', async () => {
    world = control()
    await world.rc.enable()
    play(world, ['down KeyW', 'frame 0', 'frame 100'])
    key('keydown', 'Space')
    expect(world.rc.channels).toEqual(Array(16).fill(0))
    expect(key('keyup', 'Space').defaultPrevented).toBe(true)
    expect(key('keyup', 'Space').defaultPrevented).toBe(false)
    expect(releases(world.sent)).toHaveLength(1)
    await world.rc.enable()
    world.sent.length = 0
    vi.advanceTimersByTime(50)
    expect(world.sent).toEqual([['RC_CHANNELS_OVERRIDE', [1500, 1500, 1000, 1500, ...Array(12).fill(0)]]])
  })

  it.each([
    ['the first vehicle identified keeps it live', null, 257, true],
    ['another vehicle made active ends it', 257, 258, false],
  ])('%s', async (_, from, to, live) => {
    world = control()
    world.vehicles.activeDeviceId = from
    await world.rc.enable()
    world.vehicles.activeDeviceId = to
    expect(world.rc.enabled).toBe(live)
    expect(releases(world.sent)).toHaveLength(live ? 0 : 1)
  })

  it('owes nothing when the link goes before anything was sent', async () => {
    world = control()
    await world.rc.enable()
    world.connection.connected = false
    expect(takeOwedOverrideRelease(ARDUPILOT)).toBe(false)
  })

  it('keeps sending when the window loses focus', async () => {
    world = control()
    await world.rc.enable()
    play(world, ['down KeyW', 'frame 0', 'blur'])
    vi.advanceTimersByTime(200)
    expect(world.rc.enabled).toBe(true)
    expect(world.sent).toHaveLength(4)
    expect(world.rc.activeKey.w).toBe(false)
  })
})

describe('enabling', () => {
  it('is refused while the receiver panel forwards, and allowed once it stops', async () => {
    claimOverride('receiver')
    world = control()
    expect(world.rc.interlocked).toBe(true)
    expect(await world.rc.enable()).toBe(false)
    vi.advanceTimersByTime(100)
    expect(world.sent).toEqual([])
    expect(overrideOwner()).toBe('receiver')
    releaseOverride('receiver')
    expect(world.rc.interlocked).toBe(false)
    expect(await world.rc.enable()).toBe(true)
    expect(overrideOwner()).toBe('keyboard')
  })

  it('is refused without a link', async () => {
    world = control({ connected: false })
    expect(world.rc.canEnable).toBe(false)
    expect(await world.rc.enable()).toBe(false)
    expect(overrideOwner()).toBe(null)
  })

  it.each([['latching', 1000], ['center', 1500]])('asks first on an armed vehicle, naming the %s start throttle %i', async (mode, throttle) => {
    world = control({ armed: true })
    world.rc.setThrottleMode(mode)
    expect(await world.rc.enable()).toBe(true)
    const [message, options] = world.dialog.confirm.mock.calls[0]
    expect(message).toBe(`keyboardRc.armedConfirm ${JSON.stringify({ throttle })}`)
    expect(options).toMatchObject({ variant: 'warning' })
  })

  it('sends nothing and takes no keys when the armed question is cancelled', async () => {
    world = control({ armed: true, answer: false })
    expect(await world.rc.enable()).toBe(false)
    vi.advanceTimersByTime(200)
    expect(world.sent).toEqual([])
    expect(overrideOwner()).toBe(null)
    expect(key('keydown', 'KeyW').defaultPrevented).toBe(false)
  })

  it('does not start when the link went while the armed question was open', async () => {
    world = control({ armed: true })
    let answer
    world.dialog.confirm.mockImplementation(() => new Promise((resolve) => { answer = resolve }))
    const enabling = world.rc.enable()
    expect(await world.rc.enable()).toBe(false) // a second press while asking
    world.connection.connected = false
    answer(true)
    expect(await enabling).toBe(false)
    expect(world.dialog.confirm).toHaveBeenCalledTimes(1)
    expect(overrideOwner()).toBe(null)
  })
})
