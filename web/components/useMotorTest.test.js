// The motor test inside a component: the stores' link and armed state reach the controller, the
// confirmation comes and goes with the question, leaving stops a running test, and a lost link is
// told in the frame's dialog, which outlives the page.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { defineComponent, nextTick, reactive } from 'vue'
import { mount } from './mountForTest.js'
import { useDialogState } from './useDialog.js'
import { loadLocaleMessages } from '../locales/index.js'
import texts from '../locales/en/motorTest.js'

const connection = reactive({ connected: true })
const telemetry = reactive({ armed: false })
vi.mock('../stores/connection.js', () => ({ useConnectionStore: () => connection }))
vi.mock('../stores/telemetry.js', () => ({ useTelemetryStore: () => telemetry }))
vi.mock('../services/mavlinkService.js', () => ({ mavlinkService: {} }))

const { useMotorTest } = await import('./useMotorTest.js')

let mounted = null
let motorTest = null
let service = null

function mountWith() {
  service = {
    sendMotorTest: vi.fn(() => new Promise(() => {})),
    stopAllMotors: vi.fn(),
  }
  const Host = defineComponent({
    setup() {
      motorTest = useMotorTest({ motorCount: () => 6, duration: { min: 1, max: 10 }, service })
      return () => null
    },
  })
  mounted = mount(Host)
}

async function confirmedStart(motor) {
  motorTest.controller.start(motor, { throttle: 10, duration: 3 })
  await nextTick()
  expect(motorTest.question.value).toMatchObject({ motor, throttle: 10, duration: 3, highThrottle: false })
  motorTest.answer({ propellersOff: true })
  await vi.advanceTimersByTimeAsync(0)
}

beforeAll(() => loadLocaleMessages('en'))

beforeEach(() => {
  vi.useFakeTimers()
  Object.assign(connection, { connected: true })
  Object.assign(telemetry, { armed: false })
})

afterEach(() => {
  mounted?.unmount()
  mounted = null
  useDialogState().dismiss?.()
  vi.useRealTimers()
})

describe('useMotorTest', () => {
  it('starts after the confirmation and closes the question', async () => {
    mountWith()
    await confirmedStart(2)
    expect(motorTest.question.value).toBe(null)
    expect(service.sendMotorTest).toHaveBeenCalledWith(2, 10, 3, 0)
    expect(motorTest.state.active).toBe(2)
  })

  it('stops a running test when the component goes', async () => {
    mountWith()
    await confirmedStart(5)
    mounted.unmount()
    mounted = null
    expect(service.stopAllMotors).toHaveBeenCalledWith(6, { first: 5 })
  })

  it('closes an open question when the vehicle arms', async () => {
    mountWith()
    motorTest.controller.start(1, { throttle: 10, duration: 3 })
    await nextTick()
    telemetry.armed = true
    expect(motorTest.question.value).toBe(null)
    expect(motorTest.state.notice).toBe('armed')
    expect(service.sendMotorTest).not.toHaveBeenCalled()
  })

  it('on a lost link sends the zero commands and says in the frame\'s dialog that the vehicle ends the spin', async () => {
    mountWith()
    await confirmedStart(3)
    connection.connected = false
    expect(service.stopAllMotors).toHaveBeenCalledWith(6, { first: 3 })
    const { state } = useDialogState()
    expect(state.visible).toBe(true)
    expect(state.message).toBe(texts.notices.linkLost)
  })
})
