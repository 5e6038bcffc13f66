import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import LedStripView from './LedStripView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The load puts the test's LEDs into the store as the reply decoders do; the save keeps what it was given.
const service = vi.hoisted(() => ({ strip: [], colors: [], modeColors: [], saves: [], failure: null }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    loadLedStripData: async () => {
      service.fc.LED_STRIP = structuredClone(service.strip)
      service.fc.LED_COLORS = structuredClone(service.colors)
      service.fc.LED_MODE_COLORS = structuredClone(service.modeColors)
    },
    saveLedStrip: async (indexes) => {
      if (service.failure) throw service.failure
      service.saves.push({ indexes, strip: JSON.parse(JSON.stringify(service.fc.LED_STRIP)) })
    },
  },
}))

const led = (x, y, functions = ['c'], directions = [], color = 0) => ({ x, y, functions, directions, color, parameters: 0 })
const FREE = led(0, 0)
const PALETTE = Array.from({ length: 16 }, (_, i) => ({ h: i * 20, s: 0, v: 255 }))
const MODE_COLORS = [0, 1, 2, 3, 4, 5, 6].flatMap((mode) => [0, 1, 2, 3, 4, 5].map((direction) => ({ mode, direction, color: 1 })))
const index = (x, y) => 16 * y + x

let pinia
let fc
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  fc = useInavFcStore()
  Object.assign(service, { fc, colors: PALETTE, modeColors: MODE_COLORS, saves: [], failure: null })
  connection.state = connectedState()
})
afterEach(() => cleanUpPage(view))

async function open(strip) {
  service.strip = strip
  view = mountPage(LedStripView, pinia)
  await settle()
}

const q = (css) => document.querySelector(css)
const cell = (x, y) => q(`[data-cell="${index(x, y)}"]`)
const wireOf = (x, y) => cell(x, y).querySelector('.lg-wire')?.textContent ?? null
const mouse = (target, type, init = {}) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, button: 0, ...init }))
async function drag(from, to) {
  mouse(cell(...from), 'mousedown')
  mouse(cell(...to), 'mousemove', { buttons: 1 })
  mouse(window, 'mouseup')
  await settle(2)
}
async function click(element) {
  element.click()
  await settle(2)
}
async function chooseFunction(letter) {
  const select = q('[data-test="led-function"]')
  select.value = letter
  select.dispatchEvent(new Event('change'))
  await settle(2)
}
const ctrlZ = async () => {
  window.dispatchEvent(new KeyboardEvent('keydown', { key: 'z', ctrlKey: true }))
  await settle(2)
}

describe('the LED strip page', () => {
  it('shows the loaded LEDs at their cells and counts them against the LED count', async () => {
    await open([led(3, 2, ['f', 'w'], ['n', 'e'], 4), FREE, led(15, 15, ['a'], ['s'])])
    expect(q('[data-test="led-placed"]').textContent).toBe('2 / 3 placed')
    expect([wireOf(3, 2), wireOf(15, 15), wireOf(0, 0)]).toEqual(['0', '2', null])
    expect(cell(3, 2).textContent).toContain('fw')
  })

  it('counts against 128 LEDs when the controller reports none', async () => {
    await open([])
    expect(q('[data-test="led-placed"]').textContent).toBe('0 / 128 placed')
  })

  it('wires a dragged rectangle, colours it, undoes with Ctrl+Z and saves the changed list', async () => {
    await open([FREE, FREE, FREE, FREE, FREE, led(9, 9)])
    await click(q('[data-test="led-wire-ordering"]'))
    await drag([0, 0], [1, 1])
    expect([wireOf(0, 0), wireOf(1, 0), wireOf(0, 1), wireOf(1, 1)]).toEqual(['0', '1', '2', '3'])
    expect(cell(1, 1).querySelector('.lg-dirs').textContent).toBe('nw')
    expect(useInavSessionStore().unsavedPages).toEqual(['inav.ledStrip'])

    await click(q('[data-color="2"]'))
    expect(fc.LED_STRIP.slice(0, 4).map((e) => [e.color, e.functions])).toEqual(Array(4).fill([2, ['c']]))
    expect(q('[data-test="led-function"]').value).toBe('c')

    await ctrlZ()
    expect(fc.LED_STRIP.slice(0, 4).map((e) => e.color)).toEqual([0, 0, 0, 0])
    expect(wireOf(1, 1)).toBe('3')
    await ctrlZ()
    expect(wireOf(0, 0)).toBe(null)
    expect(q('[data-test="led-placed"]').textContent).toBe('1 / 6 placed')

    await click(q('[data-test="inav-page-save"]'))
    expect(service.saves.map((s) => s.indexes)).toEqual([[5]])
    expect(dialog().message).toBe('EEPROM saved: LED')
  })

  it('ends a drag whose release came outside the window at the next move without the button', async () => {
    await open([])
    await click(q('[data-test="led-wire-ordering"]'))
    mouse(cell(0, 0), 'mousedown')
    mouse(cell(1, 0), 'mousemove', { buttons: 1 })
    mouse(cell(3, 0), 'mousemove', { buttons: 0 })
    await settle(2)
    expect([wireOf(0, 0), wireOf(1, 0), wireOf(2, 0), wireOf(3, 0)]).toEqual(['0', '1', null, null])
    expect(document.querySelectorAll('.lg-cell.selected')).toHaveLength(2)
  })

  it('writes a cleared LED once as an empty entry', async () => {
    await open([led(1, 1), led(2, 1)])
    await drag([2, 1], [2, 1])
    await click(q('[data-test="led-clear-selected"]'))
    await click(q('[data-test="inav-page-save"]'))
    expect(service.saves[0].indexes).toEqual([0, 1])
    expect(service.saves[0].strip[1]).toEqual({ ...FREE, functions: [] })
    await click(q('[data-test="inav-page-save"]'))
    expect(service.saves[1].indexes).toEqual([0])
  })

  it('keeps every edit when the save fails', async () => {
    await open([led(1, 1)])
    await drag([1, 1], [1, 1])
    await chooseFunction('r')
    service.failure = new Error('no reply')
    await click(q('[data-test="inav-page-save"]'))
    expect(dialog().message).toBe('Save failed: no reply')
    expect(fc.LED_STRIP[0].functions).toEqual(['r'])
    expect(cell(1, 1).textContent).toContain('r')
  })

  it('selects one more cell with a ctrl-click and offers the overlays of the chosen function', async () => {
    await open([led(1, 1, ['c', 'b']), led(2, 1)])
    await drag([1, 1], [1, 1])
    mouse(cell(2, 1), 'mousedown', { ctrlKey: true })
    await settle(2)
    expect([...document.querySelectorAll('.lg-cell.selected')].map((c) => Number(c.dataset.cell))).toEqual([index(1, 1), index(2, 1)])
    const offered = () => [...document.querySelectorAll('[data-overlay]')].map((box) => box.dataset.overlay)
    expect(offered()).toEqual(['t', 'o', 'b', 'n', 'i', 'w', 'e'])
    await chooseFunction('g')
    expect(offered()).toEqual(['i'])
    expect(fc.LED_STRIP.map((e) => e.functions)).toEqual([['g'], ['g']])
    expect(q('[data-test="led-special-colors"]')).not.toBe(null)
  })

  it('sets a mode colour from the palette without touching the LEDs, and lets go on a second click', async () => {
    await open([led(4, 4, ['f'])])
    await drag([4, 4], [4, 4])
    const north = () => q('[data-mode-direction="0"]')
    await click(north())
    expect(north().classList.contains('chosen')).toBe(true)
    await click(q('[data-color="7"]'))
    expect(fc.LED_MODE_COLORS.find((m) => m.mode === 0 && m.direction === 0).color).toBe(7)
    expect(fc.LED_STRIP[0].color).toBe(0)
    await click(north())
    await click(q('[data-color="3"]'))
    expect(fc.LED_STRIP[0].color).toBe(3)
  })

  // The pointer starts on the swatch, outside the setup: leaving is not the only way out.
  it.each([
    ['the pointer leaves it', (setup) => setup.dispatchEvent(new MouseEvent('mouseleave'))],
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['a press elsewhere', () => q('[data-color="1"]').dispatchEvent(new Event('pointerdown', { bubbles: true }))],
  ])('edits a palette entry live in the colour setup and closes it on %s', async (_, close) => {
    await open([led(1, 1)])
    q('[data-color="4"]').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await settle(2)
    const setup = q('[data-test="led-color-setup"]')
    const range = setup.querySelector('[data-hsv="v"] [data-test="isr-range"]')
    range.dispatchEvent(new Event('pointerdown', { bubbles: true }))
    range.value = '100'
    range.dispatchEvent(new Event('input'))
    await settle(2)
    expect(fc.LED_COLORS[4]).toEqual({ h: 80, s: 0, v: 100 })
    expect(q('[data-test="led-color-setup"]')).not.toBe(null)
    close(setup)
    await settle(2)
    expect(q('[data-test="led-color-setup"]')).toBe(null)
  })
})
