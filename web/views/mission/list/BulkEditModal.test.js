import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'
import BulkEditModal from './BulkEditModal.vue'

vi.mock('../../../stores/connection.js', () => ({ useConnectionStore: () => ({ connected: false }) }))

let pinia
let mission
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  mission = useMissionStore()
  mission.addWaypoints([{ lat: 22.1, lng: 113.1, alt: 30 }, { lat: 22.2, lng: 113.2, alt: 40 }, { lat: 22.3, lng: 113.3, alt: 50 }, { lat: 22.4, lng: 113.4, alt: 60 }])
  mission.selectRange([0, 2, 3])
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

async function open() {
  view = mount(BulkEditModal, { props: { modelValue: true }, plugins: [pinia] })
  await nextTick()
}

const applyButton = () => document.querySelector('[data-test="bulk-apply"]')
const control = (name) => document.querySelector(`[data-field="${name}"]`)
async function setControl(name, value, event = 'change') {
  control(name).value = String(value)
  control(name).dispatchEvent(new Event(event))
  await nextTick()
}
async function chooseCommand(label) {
  document.querySelector('.bp-trigger').click()
  await nextTick()
  ;[...document.querySelectorAll('.bp-card')].find((card) => card.textContent.trim() === label).click()
  await nextTick()
}
async function apply() {
  applyButton().click()
  await nextTick()
}

describe('the bulk editor', () => {
  it('sets the altitude of the selected rows as one undo step', async () => {
    const before = mission.items
    await open()
    expect(document.querySelector('.be-intro').textContent).toBe('Apply the following changes to 3 selected waypoint(s)')
    await setControl('altMode', 'set')
    await setControl('altValue', '75', 'input')
    await apply()
    expect(mission.items.map((row) => row.alt)).toEqual([75, 40, 75, 75])
    mission.undo()
    expect(mission.items).toBe(before)
  })

  it('adjusts the altitude by the value', async () => {
    await open()
    await setControl('altMode', 'adjust')
    await setControl('altValue', '-10', 'input')
    await apply()
    expect(mission.items.map((row) => row.alt)).toEqual([20, 40, 40, 50])
  })

  it.each([
    ['everything kept', [], true],
    ['a frame', [['frame', '0']], false],
    ['an altitude without a value', [['altMode', 'set'], ['altValue', '', 'input']], true],
    ['an altitude with a value', [['altMode', 'set'], ['altValue', '10', 'input']], false],
  ])('Apply with %s: disabled %s', async (_, steps, disabled) => {
    await open()
    for (const step of steps) await setControl(...step)
    expect(applyButton().disabled).toBe(disabled)
  })

  it('changes the command before the altitude, and a default frame follows the command', async () => {
    mission.setFrameForAll(0)
    mission.updateWaypoint(2, { frame: 3 })
    const before = mission.items
    await open()
    await chooseCommand('Return to Launch')
    await setControl('altMode', 'set')
    await setControl('altValue', '99', 'input')
    await apply()
    // Row 1 kept its chosen frame 0; row 3's default frame 3 became RTL's 2; RTL has no altitude to set.
    expect(mission.items.map(({ command, frame, alt }) => [command, frame, alt])).toEqual([[20, 0, 30], [16, 0, 40], [20, 2, 50], [20, 0, 60]])
    // Both choices are one step: a single undo brings the rows back.
    mission.undo()
    expect(mission.items).toBe(before)
  })

  it('starts from "Keep unchanged" at every opening', async () => {
    await open()
    await setControl('frame', '10')
    view.props.modelValue = false
    await nextTick()
    view.props.modelValue = true
    await nextTick()
    expect([control('frame').value, control('altMode').value, applyButton().disabled]).toEqual(['keep', 'keep', true])
  })
})
