import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import AdjustmentsView from './AdjustmentsView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The loads put the controller's ranges into the store; a save records the list it would send, or fails.
const service = vi.hoisted(() => ({ fc: null, ranges: [], sent: [], failure: null }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadAdjustmentsData: async () => {
      service.fc.ADJUSTMENT_RANGES = JSON.parse(JSON.stringify(service.ranges))
      service.fc.RC = { active_channels: 8, channels: [1500, 1500, 1000, 1500, 1000, 1000, 1800, 1000] }
    },
    loadAdjustmentRanges: async () => { service.fc.ADJUSTMENT_RANGES = JSON.parse(JSON.stringify(service.ranges)) },
    loadRcData: async () => {},
    saveAdjustmentRangesAndEeprom: async () => {
      if (service.failure) throw service.failure
      service.ranges = JSON.parse(JSON.stringify(service.fc.ADJUSTMENT_RANGES))
      service.sent.push(service.ranges)
    },
  },
}))

const adjustment = (start, end, adjustmentFunction = 0) => ({
  slotIndex: 0, auxChannelIndex: 2, range: { start, end }, adjustmentFunction, auxSwitchChannelIndex: 3,
})
const EMPTY = { slotIndex: 0, auxChannelIndex: 0, range: { start: 900, end: 900 }, adjustmentFunction: 0, auxSwitchChannelIndex: 0 }

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  Object.assign(service, { fc: useInavFcStore(), sent: [], failure: null })
  connection.state = connectedState()
})
afterEach(() => cleanUpPage(view))

async function open(ranges) {
  service.ranges = ranges
  view = mountPage(AdjustmentsView, pinia)
  await settle()
}

const row = (i) => document.querySelector(`[data-test="adj-row"][data-row="${i}"]`)
const field = (i, name) => row(i).querySelector(`[data-test="${name}"]`)
const rangeShown = (i) => [...row(i).querySelectorAll('[role="slider"]')].map((h) => Number(h.getAttribute('aria-valuenow')))
async function click(el) {
  el.click()
  await settle()
}

describe('the adjustments page', () => {
  it('shows the disconnected hint when the controller reports no ranges', async () => {
    await open([])
    expect(document.querySelector('[data-test="adj-empty"]').textContent).toContain('Connect to the flight controller to edit adjustments.')
  })

  it('disables the controls of a disabled row and enables a row with 1300..1700', async () => {
    await open([adjustment(1000, 1200, 6), EMPTY])
    expect(['adj-channel', 'adj-slot', 'adj-via'].map((name) => field(1, name).disabled)).toEqual([true, true, true])
    expect(field(0, 'adj-channel').disabled).toBe(false)
    await click(field(1, 'adj-enabled'))
    expect(rangeShown(1)).toEqual([1300, 1700])
    expect(field(1, 'adj-slot').disabled).toBe(false)
  })

  it('chooses a function from the searchable list and saves, a disabled row as an empty range', async () => {
    await open([adjustment(1000, 1200, 6), EMPTY, EMPTY])
    await click(field(0, 'adj-enabled'))
    await click(field(1, 'adj-enabled'))
    await click(field(1, 'adj-function').querySelector('.bp-trigger'))
    const search = document.querySelector('.bp-search input')
    search.value = 'tpa breakpoint'
    search.dispatchEvent(new Event('input'))
    await settle()
    const cards = [...document.querySelectorAll('.bp-card')]
    expect(cards.map((c) => c.textContent.trim())).toEqual(['TPA Breakpoint Adjustment'])
    await click(cards[0])
    expect(field(1, 'adj-function').textContent.trim()).toBe('TPA Breakpoint Adjustment')

    await click(document.querySelector('[data-test="inav-page-save"]'))
    expect(service.sent).toEqual([[EMPTY, { ...EMPTY, range: { start: 1300, end: 1700 }, adjustmentFunction: 55 }, EMPTY]])
    expect(dialog().message).toBe('EEPROM saved: Adjustments')
    // Loaded again: the disabled row is now an empty one, so enabling it gives 1300..1700.
    await click(field(0, 'adj-enabled'))
    expect(rangeShown(0)).toEqual([1300, 1700])
  })

  it('keeps every edit when the save fails', async () => {
    await open([adjustment(1000, 1200, 6), EMPTY])
    await click(field(0, 'adj-enabled'))
    service.failure = new Error('no reply')
    await click(document.querySelector('[data-test="inav-page-save"]'))
    expect(dialog().message).toBe('Save failed: no reply')
    expect(field(0, 'adj-enabled').checked).toBe(false)
    await click(field(0, 'adj-enabled'))
    expect(rangeShown(0)).toEqual([1000, 1200])
  })
})
