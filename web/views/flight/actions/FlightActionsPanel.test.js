import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { useDialogState } from '../../../components/useDialog.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { setFirmwarePluginLookup, useVehiclesStore } from '../../../stores/vehicles.js'

const fakes = vi.hoisted(() => ({ sent: [], routes: [] }))

vi.mock('../../../services/mavlinkService.js', () => {
  const record = (name) => (...args) => {
    fakes.sent.push([name, ...args])
    return Promise.resolve(0)
  }
  return { mavlinkService: { sendArmDisarm: record('sendArmDisarm'), sendSetMode: record('sendSetMode'), sendVehicleAction: record('sendVehicleAction') } }
})
vi.mock('../../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useConnectionStore: defineStore('connection', () => ({ connected: ref(true) })) }
})
vi.mock('vue-router', () => ({ useRouter: () => ({ push: (to) => fakes.routes.push(to) }) }))

const { useConnectionStore } = await import('../../../stores/connection.js')
const { default: FlightActionsPanel } = await import('../FlightActionsPanel.vue')

const PLUGIN = {
  id: 'ardupilot',
  getModesForFamily: () => [{ id: 0, key: 'stabilize' }, { id: 5, key: 'loiter' }, { id: 6, key: 'rtl' }],
  getQuickModesForFamily: () => [{ id: 5, key: 'loiter', color: 'blue' }, { id: 6, key: 'rtl', color: 'warning' }],
}

let wrapper
let record
const all = (selector) => [...wrapper.host.querySelectorAll(selector)]
const buttonNamed = (text) => all('button').find((b) => b.textContent.trim() === text)
const flush = async () => {
  vi.advanceTimersToNextFrame()
  await nextTick()
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  setFirmwarePluginLookup(() => PLUGIN)
  record = useVehiclesStore().ensureDevice(1, 1).telemetry
  Object.assign(record, { autopilotType: 3, flightMode: 'loiter' })
  fakes.sent.length = 0
  fakes.routes.length = 0
})
afterEach(() => {
  wrapper?.unmount()
  useDialogState().close(false)
  vi.useRealTimers()
})

describe('flight actions panel', () => {
  it('disables every control that sends while the link is down, but not the way to the mission page', async () => {
    useConnectionStore().connected = false
    wrapper = mount(FlightActionsPanel)
    await flush()
    // Choosing a waypoint or a do action sends nothing; the mode list sends on choice.
    const actionsTab = wrapper.host.querySelector('.fa-body')
    const sending = [...actionsTab.querySelectorAll('button')].filter((b) => b.textContent.trim() !== 'Mission').concat(all('select.mc-list'))
    expect(sending.length).toBeGreaterThan(8)
    expect(sending.filter((control) => !control.disabled).map((control) => control.textContent.trim().slice(0, 20))).toEqual([])
    buttonNamed('Mission').click()
    expect(fakes.routes).toEqual([{ name: 'mission' }])
  })

  it.each([
    [false, 'Arm', 0],
    [true, 'Disarm', 1],
  ])('armed %s: the button reads %s and force disarm is offered %i times', async (armed, label, forceButtons) => {
    record.armed = armed
    wrapper = mount(FlightActionsPanel)
    await flush()
    expect(all('.mc-arm-button')[0].textContent.trim()).toBe(label)
    expect(all('.mc-force')).toHaveLength(forceButtons)
  })

  it('marks the current quick mode and asks before a mode is sent from the list, which returns to its placeholder', async () => {
    wrapper = mount(FlightActionsPanel)
    await flush()
    expect(all('.mc-quick-mode.current').map((b) => b.textContent.trim())).toEqual(['Loiter'])
    const list = wrapper.host.querySelector('.mc-list')
    list.value = '6'
    list.dispatchEvent(new Event('change'))
    await nextTick()
    expect(list.value).toBe('')
    const { state, close } = useDialogState()
    expect(state.message).toBe('Confirm switching to RTL mode?')
    expect(fakes.sent).toEqual([])
    close(true)
    await vi.advanceTimersByTimeAsync(0)
    expect(fakes.sent).toEqual([['sendSetMode', 6]])
  })

  it('counts the checklist on its tab, toggles a manual row and resets the ticks', async () => {
    wrapper = mount(FlightActionsPanel)
    await flush()
    const badge = () => wrapper.host.querySelector('.fa-badge').textContent.trim()
    const before = badge()
    all('[role=tab]')[1].click()
    await nextTick()
    const row = all('.pc-row').find((r) => r.textContent.includes('Propellers secure?'))
    row.click()
    await nextTick()
    expect(row.textContent).toContain('Done')
    expect(badge()).toBe(`${Number(before.split('/')[0]) + 1}/12`)
    buttonNamed('Reset').click()
    await nextTick()
    expect(badge()).toBe(before)
  })
})
