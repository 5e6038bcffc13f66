import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import OutputsView from './OutputsView.vue'
import { cleanUpPage, connectedState, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// Each call in the order the page made it; the load puts a quad with the chosen motor outputs in.
const service = vi.hoisted(() => ({ calls: [], motors: [] }))
vi.mock('../../services/mspService.js', () => {
  const record = (name, fn = () => {}) => async (...args) => {
    service.calls.push({ name, args })
    fn(...args)
  }
  return {
    mspService: {
      loadOutputsData: record('loadOutputsData', () => {
        service.fc.MOTOR_RULES = [0, 1, 2, 3].map(() => ({ throttle: 1, roll: 0, pitch: 0, yaw: 0 }))
        service.fc.MOTOR_DATA = [...service.motors]
        service.fc.MISC = { ...service.fc.MISC, mincommand: 1000, maxthrottle: 2000 }
      }),
      loadStatus: record('loadStatus'),
      loadRawImu: record('loadRawImu'),
      loadMotors: record('loadMotors'),
      loadServos: record('loadServos'),
      sendMotorTest: record('sendMotorTest'),
      saveOutputs: record('saveOutputs'),
      saveOutputsAndReboot: record('saveOutputsAndReboot'),
      saveOutputsLive: record('saveOutputsLive'),
    },
  }
})

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  service.fc = useInavFcStore()
  service.calls = []
  connection.state = connectedState()
})
afterEach(() => {
  cleanUpPage(view)
  view = null
})

async function open(motors = [1000, 1000, 1000, 1000]) {
  service.motors = motors
  view = mountPage(OutputsView, pinia)
  await settle()
}

const REST = [new Array(8).fill(1000), 1000, { final: true }]
const sends = () => service.calls.filter((c) => c.name === 'sendMotorTest').map((c) => c.args)
const el = (test) => document.querySelector(`[data-test="${test}"]`)

async function switchOn({ high = false } = {}) {
  el('outputs-test-switch').click()
  await settle()
  el('outputs-test-props-off').click()
  if (high) el('outputs-test-high').click()
  await settle()
  el('outputs-test-start').click()
  await settle()
}

describe('the outputs page\'s motor test', () => {
  it('finds motor 1 running at 1300 on opening: sends the resting values once, stays off and says so', async () => {
    await open([1300, 1000, 1000, 1000])
    expect(sends()).toEqual([REST])
    expect(el('outputs-test-switch').checked).toBe(false)
    expect(el('outputs-test-notice').dataset.notice).toBe('runningOnLoad')
  })

  it('starts only after the question, and sends the slider held to 30 % without the second tick', async () => {
    await open()
    el('outputs-test-switch').click()
    await settle()
    expect(sends()).toEqual([])
    await switchOn()
    const slider = document.querySelector('[data-motor="0"] input')
    slider.value = '1900'
    slider.dispatchEvent(new Event('input'))
    await new Promise((resolve) => setTimeout(resolve, 150))
    await settle()
    expect(el('outputs-test-switch').checked).toBe(true)
    expect(sends().at(-1)[0]).toEqual([1300, 1000, 1000, 1000])
    expect(slider.value).toBe('1300')
  })

  it.each([
    ['the switch', () => el('outputs-test-switch').click()],
    ['arming', () => { service.fc.CONFIG = { ...service.fc.CONFIG, armed: true } }],
    ['a hidden window', () => {
      Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true })
      document.dispatchEvent(new Event('visibilitychange'))
      delete document.visibilityState
    }],
    ['leaving the page', () => { view.unmount(); view = null }],
  ])('%s sends the resting values once', async (_, end) => {
    await open()
    await switchOn()
    const before = sends().length
    end()
    await settle()
    expect(sends().slice(before)).toEqual([REST])
  })

  it('after a lost link the resting values are the first request of the new handshake, before the page loads', async () => {
    await open()
    await switchOn()
    const session = useInavSessionStore()
    connection.state.connected = false
    session.connectionValid = false
    await settle()
    expect(el('outputs-test-switch')).toBe(null)
    const before = service.calls.length
    connection.state.connected = true
    session.connectionValid = true
    await settle()
    expect(service.calls.slice(before).slice(0, 2).map((c) => c.name)).toEqual(['sendMotorTest', 'loadOutputsData'])
    expect(service.calls[before].args).toEqual(REST)
    expect(el('outputs-test-switch').checked).toBe(false)
    expect(el('outputs-test-notice').dataset.notice).toBe('linkLost')
  })
})
