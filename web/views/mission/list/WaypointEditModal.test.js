import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'
import WaypointEditModal from './WaypointEditModal.vue'

vi.mock('../../../stores/connection.js', () => ({ useConnectionStore: () => ({ connected: false }) }))

// A file as a vehicle's download or another planner writes it: a jump to a row without a position, a
// relay and a servo outside the choice lists, a tag jump to a tag no row carries.
const FILE = [
  'QGC WPL 110',
  '0\t1\t0\t16\t0\t0\t0\t0\t22.3784897\t113.548528\t12\t1',
  '1\t0\t3\t22\t15\t0\t0\t0\t22.379\t113.549\t30\t1',
  '2\t0\t2\t93\t5\t-1\t-1\t-1\t0\t0\t0\t1',
  '3\t0\t3\t16\t0\t2.5\t0\t0\t22.380\t113.550\t80\t0',
  '4\t0\t2\t177\t2\t3\t0\t0\t0\t0\t0\t1',
  '5\t0\t2\t181\t5\t1\t0\t0\t0\t0\t0\t1',
  '6\t0\t2\t183\t17\t1500\t0\t0\t0\t0\t0\t1',
  '7\t0\t2\t601\t7\t-1\t0\t0\t0\t0\t0\t1',
].join('\n')

let pinia
let mission
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  mission = useMissionStore()
  mission.loadFromFile(FILE)
})
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})

async function open(index) {
  view = mount(WaypointEditModal, { props: { modelValue: true, index }, plugins: [pinia] })
  await nextTick()
}

const saveButton = () => document.querySelector('[data-test="editor-save"]')
const field = (name) => document.querySelector(`[data-field="${name}"] input, [data-field="${name}"] select, select[data-field="${name}"]`)
const invalidCount = () => document.querySelector('[data-test="invalid-count"]')?.textContent.trim() ?? ''

async function type(name, text) {
  const input = field(name)
  input.value = text
  input.dispatchEvent(new Event('input'))
  await nextTick()
}

async function choose(name, value) {
  const select = field(name)
  select.value = String(value)
  select.dispatchEvent(new Event('change'))
  await nextTick()
}

async function save() {
  saveButton().click()
  await nextTick()
}

describe('the item editor saves what a vehicle or a file gave unchanged', () => {
  it.each([
    ['a jump to a row without a position', 3],
    ['a relay outside the choice list', 4],
    ['a servo outside the choice list', 5],
    ['a tag jump to a tag no row carries', 6],
    ['a waypoint without auto-continue', 2],
  ])('%s', async (_, index) => {
    const before = mission.items[index]
    await open(index)
    expect(saveButton().disabled).toBe(false)
    await save()
    expect(mission.items[index]).not.toBe(before)
    expect(mission.items[index]).toEqual(before)
    mission.undo()
    expect(mission.items[index]).toBe(before)
    expect(mission.canUndo).toBe(true) // only the load is left
  })

  it('offers every row from seq 1 as a jump target and shows an outside value as itself', async () => {
    await open(3)
    const targets = [...field('param1').options].map((o) => [o.textContent.trim(), o.selected])
    expect(targets.map(([label]) => label)).toEqual(['#1  Takeoff', '#2  Delay', '#3  Waypoint', '#4  Jump', '#5  Set Relay', '#6  Set Servo', '#7  Jump Tag'])
    expect(targets.find(([, selected]) => selected)[0]).toBe('#2  Delay')
    view.unmount()
    await open(4)
    const relay = [...field('param1').options].find((o) => o.selected)
    expect(relay.textContent.trim()).toBe('5')
  })
})

describe('the item editor refuses what it cannot save', () => {
  it('marks a jump target of 0 until an item is chosen', async () => {
    mission.updateWaypoint(3, { param1: 0 })
    await open(3)
    expect(saveButton().disabled).toBe(true)
    expect(invalidCount()).toBe('1 required parameter(s) not selected')
    expect(field('param1').selectedOptions[0].textContent.trim()).toBe('Please select…')
    await choose('param1', 1)
    expect(saveButton().disabled).toBe(false)
    await save()
    expect(mission.items[3].param1).toBe(1)
  })

  it.each([
    ['a tag of 0', 6, 'param1', '0', true],
    ['a tag of 1', 6, 'param1', '1', false],
    ['an empty hold time', 2, 'param1', '', true],
    ['a latitude beyond 90', 2, 'lat', '95', true],
    ['a latitude of -90', 2, 'lat', '-90', false],
    ['a longitude beyond -180', 2, 'lng', '-180.5', true],
    ['a longitude of 180', 2, 'lng', '180', false],
    ['an empty altitude', 2, 'alt', '', true],
  ])('%s', async (_, index, name, text, refused) => {
    const before = mission.items[index]
    await open(index)
    await type(name, text)
    expect(saveButton().disabled).toBe(refused)
    expect(field(name).closest('.ef').classList.contains('invalid')).toBe(refused)
    await save()
    if (refused) expect(mission.items[index]).toBe(before)
    else expect(mission.items[index][name]).toBe(Number(text))
  })

  it('writes an edit as one undo step and keeps the row number', async () => {
    const before = mission.items[2]
    await open(2)
    await type('alt', '120')
    await save()
    expect(mission.items[2]).toEqual({ ...before, alt: 120 })
    mission.undo()
    expect(mission.items[2]).toBe(before)
  })
})

describe('choosing a command', () => {
  it('groups the commands and moves a default frame to the new command\'s default', async () => {
    await open(2)
    document.querySelector('.bp-trigger').click()
    await nextTick()
    const groups = [...document.querySelectorAll('.bp-group-label')].map((g) => g.textContent.trim())
    expect(groups).toEqual(['Navigation', 'Condition', 'Do'])
    const rtl = [...document.querySelectorAll('.bp-card')].find((card) => card.textContent.trim() === 'Return to Launch')
    rtl.click()
    await nextTick()
    await save()
    expect(mission.items[2]).toMatchObject({ command: 20, frame: 2, seq: 3 })
  })
})
