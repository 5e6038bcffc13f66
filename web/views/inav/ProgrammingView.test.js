import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'
import ProgrammingView from './ProgrammingView.vue'
import { EMPTY_CONDITION, EMPTY_PID } from './programming/programmingRules.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The controller as the loads and polls put it into the store; a save records what it would send.
const service = vi.hoisted(() => ({ fc: null, controller: null, sent: [], failure: null, polls: 0 }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadProgrammingData: async () => {
      const c = service.controller
      Object.assign(service.fc, {
        LOGIC_CONDITIONS: structuredClone(c.conditions), PROGRAMMING_PID: structuredClone(c.pids),
        GLOBAL_VARIABLES_STATUS: [...c.gvars], PROGRAMMING_PID_STATUS: [...c.pidStatus],
      })
    },
    pollProgrammingStatus: async () => {
      service.polls += 1
      const c = service.controller
      Object.assign(service.fc, { LOGIC_CONDITIONS_STATUS: [...c.status], GLOBAL_VARIABLES_STATUS: [...c.gvars], PROGRAMMING_PID_STATUS: [...c.pidStatus] })
    },
    loadStatus: async () => { service.fc.CONFIG = { ...service.fc.CONFIG, armed: service.controller.armed } },
    saveProgramming: async () => {
      if (service.failure) throw service.failure
      service.sent.push(JSON.parse(JSON.stringify({ conditions: service.fc.LOGIC_CONDITIONS, pids: service.fc.PROGRAMMING_PID })))
    },
  },
}))

// Conditions 0 and 5 configured, 3 gated by the disabled condition 7; the rest empty.
function controller() {
  const conditions = Array.from({ length: 64 }, () => ({ ...EMPTY_CONDITION }))
  conditions[0] = { ...EMPTY_CONDITION, enabled: 1, operation: 2, operandAType: 2, operandAValue: 12, operandBType: 0, operandBValue: 500 }
  conditions[5] = { ...EMPTY_CONDITION, enabled: 1, operation: 14, operandAType: 5, operandAValue: 1, operandBType: 0, operandBValue: 3 }
  conditions[3] = { ...EMPTY_CONDITION, enabled: 1, activatorId: 7, operation: 2, operandAType: 0, operandAValue: 7, operandBType: 0, operandBValue: 9 }
  return {
    conditions, status: Array(64).fill(0), gvars: [0, 42, 0, 0, 0, 0, 0, -7],
    pids: Array.from({ length: 4 }, () => ({ ...EMPTY_PID })), pidStatus: [0, 0, 0, 0], armed: false,
  }
}

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  Object.assign(service, { fc: useInavFcStore(), controller: controller(), sent: [], failure: null, polls: 0 })
  connection.state = connectedState()
})
afterEach(() => cleanUpPage(view))

async function open() {
  view = mountPage(ProgrammingView, pinia)
  await settle()
}

const row = (i) => document.querySelector(`[data-test="logic-row"][data-row="${i}"]`)
const inRow = (i, name) => row(i).querySelector(`[data-test="${name}"]`)
const operand = (i, which, name) => inRow(i, `logic-operand-${which}`)?.querySelector(`[data-test="${name}"]`) ?? null
const optionTexts = (select) => [...select.options].map((o) => o.textContent.trim())
const chosen = (select) => select.selectedOptions[0].textContent.trim()
async function choose(select, value) {
  select.value = String(value)
  select.dispatchEvent(new Event('change'))
  await settle()
}
async function type(input, text) {
  input.value = text
  input.dispatchEvent(new Event('change'))
  await settle()
}
const save = async () => {
  document.querySelector('[data-test="inav-page-save"]').click()
  await settle(10)
}
async function until(check, timeoutMs = 1500) {
  const end = Date.now() + timeoutMs
  while (!check()) {
    if (Date.now() > end) throw new Error('not within time')
    await new Promise((resolve) => setTimeout(resolve, 20))
  }
}

describe('the programming page', () => {
  it('shows the 64 conditions, the unconfigured ones empty and disabled, and the GVAR cells', async () => {
    await open()
    expect(document.querySelectorAll('[data-test="logic-row"]')).toHaveLength(64)
    expect(inRow(1, 'logic-enabled').checked).toBe(false)
    expect(inRow(1, 'logic-activator')).toBeNull()
    expect(chosen(inRow(1, 'logic-operation'))).toBe('True')
    expect(inRow(1, 'logic-operand-A')).toBeNull()
    expect(chosen(operand(0, 'A', 'operand-choice'))).toBe('Altitude [cm]')
    expect([...document.querySelectorAll('[data-test="gvar-cell"]')].map((c) => [...c.children].map((e) => e.textContent)))
      .toEqual([['GVAR 0', '0'], ['GVAR 1', '42'], ['GVAR 2', '0'], ['GVAR 3', '0'], ['GVAR 4', '0'], ['GVAR 5', '0'], ['GVAR 6', '0'], ['GVAR 7', '-7']])
  })

  it('offers the disabled activator of condition 3 marked, beside Always and the enabled conditions', async () => {
    await open()
    const activator = inRow(3, 'logic-activator')
    expect(optionTexts(activator)).toEqual(['Always', 'Logic Condition 0', 'Logic Condition 3', 'Logic Condition 5', 'Logic Condition 7 (disabled)'])
    expect(chosen(activator)).toBe('Logic Condition 7 (disabled)')
  })

  it('edits condition 3 (operation, operand, activator) and saves the edited list, then says so', async () => {
    await open()
    await choose(inRow(3, 'logic-operation'), 12)
    expect(operand(3, 'A', 'operand-number').value).toBe('0')
    expect(inRow(3, 'logic-operand-B')).toBeNull()
    await choose(operand(3, 'A', 'operand-type'), 1)
    expect(chosen(operand(3, 'A', 'operand-choice'))).toBe('1')
    await choose(operand(3, 'A', 'operand-choice'), 6)
    await choose(inRow(3, 'logic-activator'), 5)
    // A type with a list: its values by text, "Acro" first.
    await choose(operand(0, 'A', 'operand-type'), 3)
    expect(optionTexts(operand(0, 'A', 'operand-choice'))[0]).toBe('Acro')
    await type(operand(0, 'B', 'operand-number'), '1234.9')

    await save()
    expect(service.sent).toHaveLength(1)
    const { conditions } = service.sent[0]
    expect(conditions[3]).toEqual({ ...EMPTY_CONDITION, enabled: 1, activatorId: 5, operation: 12, operandAType: 1, operandAValue: 6 })
    expect(conditions[0]).toMatchObject({ operandAType: 3, operandAValue: 0, operandBValue: 1234 })
    expect(conditions[5]).toEqual(service.controller.conditions[5])
    expect(dialog().message).toBe('EEPROM saved: Programming')
  })

  it('keeps a typed value out of bounds within them and a text that is no number out', async () => {
    await open()
    const box = operand(0, 'B', 'operand-number')
    await type(box, '5000000')
    expect(useInavFcStore().LOGIC_CONDITIONS[0].operandBValue).toBe(1000000)
    await type(operand(0, 'B', 'operand-number'), 'abc')
    expect(useInavFcStore().LOGIC_CONDITIONS[0].operandBValue).toBe(1000000)
    expect(operand(0, 'B', 'operand-number').value).toBe('1000000')
  })

  it('lights a status dot, shows a raw result and follows the GVARs as the controller reports them, until it leaves', async () => {
    await open()
    const dot = () => inRow(0, 'logic-dot')
    expect(dot().classList.contains('plr-dot-on')).toBe(false)
    expect(inRow(1, 'logic-status').textContent.trim()).toBe('')
    Object.assign(service.controller, { status: Object.assign(Array(64).fill(0), { 0: 1, 5: 45 }), gvars: [0, 43, 0, 0, 0, 0, 0, -7] })
    await until(() => dot().classList.contains('plr-dot-on'))
    expect(inRow(5, 'logic-status').textContent.trim()).toBe('45')
    expect(document.querySelectorAll('[data-test="gvar-value"]')[1].textContent).toBe('43')
    view.unmount()
    view = null
    const polls = service.polls
    await new Promise((resolve) => setTimeout(resolve, 250))
    expect(service.polls).toBe(polls)
  })

  it('refuses the save while armed, and keeps the edits when the save fails', async () => {
    await open()
    await choose(inRow(3, 'logic-operation'), 0)
    service.controller.armed = true
    await save()
    expect(service.sent).toEqual([])
    expect(dialog().message).toBe('The flight controller is armed. Disarm it first: nothing was sent.')
    expect(document.querySelector('[data-test="inav-page-save"]').disabled).toBe(true)

    useDialogState().close(undefined)
    service.controller.armed = false
    useInavFcStore().CONFIG = { ...useInavFcStore().CONFIG, armed: false }
    await settle()
    service.failure = new Error('no reply to MSP2_INAV_SET_LOGIC_CONDITIONS')
    await save()
    expect(dialog().message).toBe('Save failed: no reply to MSP2_INAV_SET_LOGIC_CONDITIONS')
    expect(chosen(inRow(3, 'logic-operation'))).toBe('True')
  })

  it('edits a programming PID: operand types with their defaults and gains within 0..32767', async () => {
    await open()
    document.querySelectorAll('[data-test="programming-tabs"] [role="tab"]')[1].click()
    await settle()
    const pid = (name) => document.querySelector(`[data-test="pid-row"][data-row="1"] [data-test="${name}"]`)
    await choose(pid('pid-setpoint').querySelector('[data-test="operand-type"]'), 1)
    await type(pid('pid-gainP'), '40000')
    await type(pid('pid-gainI'), '-3')
    await type(pid('pid-gainD'), '12.8')
    await save()
    expect(service.sent[0].pids[1]).toEqual({ ...EMPTY_PID, setpointType: 1, setpointValue: 1, gainP: 32767, gainI: 0, gainD: 12 })
  })
})
