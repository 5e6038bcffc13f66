import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { mspService } from '../../services/mspService.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import AuxiliaryView from './AuxiliaryView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The loads put the controller's picture into the store, as the reply decoder does; a save records
// the range list it would send.
const service = vi.hoisted(() => ({ fc: null, ranges: [], ids: [], channels: [], sent: [] }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadMiscV2: async () => {},
    loadSerialPorts: async () => {},
    loadAuxiliaryData: async () => {
      service.fc.MODE_RANGES = structuredClone(service.ranges)
      service.fc.AUX_CONFIG_IDS = [...service.ids]
      service.fc.RC = { active_channels: service.channels.length, channels: [...service.channels] }
    },
    loadModeRanges: vi.fn(async () => { service.fc.MODE_RANGES = structuredClone(service.ranges) }),
    loadRcData: vi.fn(async () => {
      service.fc.RC = { active_channels: service.channels.length, channels: [...service.channels] }
    }),
    saveModeRangesAndEeprom: vi.fn(async () => {
      service.ranges = JSON.parse(JSON.stringify(service.fc.MODE_RANGES))
      service.sent.push(service.ranges)
    }),
  },
}))

const range = (id, auxChannelIndex, start, end) => ({ id, auxChannelIndex, range: { start, end } })
const EMPTY = range(0, 0, 900, 900)
const REST = [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000]

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  Object.assign(service, { fc, ids: [0, 1, 10, 13], channels: [...REST], sent: [] })
  connection.state = connectedState()
  localStorage.clear()
})
afterEach(() => {
  cleanUpPage(view)
  vi.useRealTimers()
  vi.clearAllMocks()
})

async function open(ranges) {
  service.ranges = ranges
  view = mountPage(AuxiliaryView, pinia)
  await settle()
}

const q = (css) => document.querySelector(css)
const qa = (css) => [...document.querySelectorAll(css)]
const modeCard = (id) => q(`[data-test="aux-mode"][data-mode="${id}"]`)
async function click(el) {
  el.click()
  await settle()
}

describe('the modes page', () => {
  it('refuses to save a range still on AUTO, names its mode and sends nothing', async () => {
    await open([range(0, 0, 1700, 2100), ...Array(9).fill(EMPTY)])
    await click(modeCard(1).querySelector('[data-test="aux-add-range"]'))
    expect(modeCard(1).querySelector('[data-test="aux-range-channel"]').selectedOptions[0].textContent.trim()).toBe('AUTO')
    await click(q('[data-test="inav-page-save"]'))
    expect(dialog().visible).toBe(true)
    expect(dialog().message).toContain('ANGLE')
    expect(dialog().message).toMatch(/^Failed to save mode ranges: /)
    expect(service.sent).toEqual([])
    // The new range is still there to be given a channel.
    expect(modeCard(1).querySelectorAll('[data-test="aux-range"]')).toHaveLength(1)
  })

  it('disables Add range once every reported slot holds a range', async () => {
    const full = Array.from({ length: 40 }, (_, i) => range(13, 3, 900 + (i % 4) * 300, 1100 + (i % 4) * 300))
    await open(full)
    expect(qa('[data-test="aux-add-range"]').map((b) => b.disabled)).toEqual([true, true, true, true])
    await click(modeCard(13).querySelector('[data-test="aux-delete-range"]'))
    expect(qa('[data-test="aux-add-range"]').every((b) => !b.disabled)).toBe(true)
  })

  it('gives a new range the channel of the switch flipped, then saves it with the freed slots emptied', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    await open([range(0, 0, 1700, 2100), range(13, 3, 1300, 1700), EMPTY, EMPTY])
    await click(modeCard(13).querySelector('[data-test="aux-delete-range"]'))
    await click(modeCard(1).querySelector('[data-test="aux-add-range"]'))
    const poll = async () => {
      vi.advanceTimersByTime(50)
      await settle()
    }
    await poll()
    service.channels[2] = 1800 // the throttle alone moves nothing
    await poll()
    expect(fc.MODE_RANGES.at(-1).auxChannelIndex).toBe(-1)
    service.channels[6] = 2000
    await poll()
    expect(modeCard(1).querySelector('[data-test="aux-range-channel"]').selectedOptions[0].textContent.trim()).toBe('CH 7')

    await click(q('[data-test="inav-page-save"]'))
    expect(service.sent).toEqual([[range(0, 0, 1700, 2100), range(1, 2, 1300, 1700), EMPTY, EMPTY]])
    expect(dialog().message).toBe('EEPROM saved.')
    expect(useInavSessionStore().unsavedPages).toEqual([])
  })

  it('draws a mode in range while its channel holds, and the ACRO badge goes dark for ANGLE', async () => {
    service.channels[5] = 1500
    await open([range(1, 1, 1300, 1700), range(13, 1, 1300, 1700), range(0, 0, 1700, 2100)])
    expect([modeCard(1).dataset.state, modeCard(13).dataset.state, modeCard(0).dataset.state]).toEqual(['inRange', 'inRange', 'off'])
    expect(q('[data-test="aux-acro"]').dataset.lit).toBe('false')
    fc.MODE_RANGES = [range(13, 1, 1300, 1700)]
    await settle()
    expect([modeCard(1).dataset.state, q('[data-test="aux-acro"]').dataset.lit]).toEqual(['none', 'true'])
  })

  it('keeps "Hide unused modes" across visits', async () => {
    await open([range(0, 0, 1700, 2100)])
    expect(qa('[data-test="aux-mode"]')).toHaveLength(4)
    await click(q('[data-test="aux-hide-unused"]'))
    expect(qa('[data-test="aux-mode"]').map((m) => m.dataset.mode)).toEqual(['0'])
    view.unmount()
    await open([range(0, 0, 1700, 2100)])
    expect(localStorage.getItem('inav.auxiliary.hideUnusedModes')).toBe('true')
    expect(qa('[data-test="aux-mode"]').map((m) => m.dataset.mode)).toEqual(['0'])
  })

  it('stops polling the channels when the page goes away', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] })
    await open([EMPTY])
    vi.advanceTimersByTime(100)
    const polls = mspService.loadRcData.mock.calls.length
    expect(polls).toBeGreaterThan(0)
    view.unmount()
    view = null
    vi.advanceTimersByTime(500)
    expect(mspService.loadRcData.mock.calls.length).toBe(polls)
  })
})
