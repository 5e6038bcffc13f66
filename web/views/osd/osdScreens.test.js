import { describe, expect, it } from 'vitest'
import { discoverOsdScreens, itemState, toggleBit } from './osdScreens.js'

const itemNames = (n, key) => ['EN', 'X', 'Y'].map((s) => `OSD${n}_${key}_${s}`)

describe('discoverOsdScreens', () => {
  it('finds items only with all of EN, X and Y; the rest are screen options', () => {
    const names = [
      ...itemNames(1, 'RSSI'), ...itemNames(1, 'ALTITUDE'), ...itemNames(1, 'BAT_VOLT'),
      'OSD2_ALTITUDE_EN', 'OSD2_ALTITUDE_X', 'OSD2_ENABLE', 'OSD2_CHAN_MIN', ...itemNames(2, 'SATS'),
      'OSD_TYPE', 'OSD_UNITS',
    ]
    const screens = discoverOsdScreens(names)
    expect(screens.map((s) => s.n)).toEqual([1, 2])
    expect(screens[0].items.map((i) => i.key)).toEqual(['ALTITUDE', 'BAT_VOLT', 'RSSI'])
    expect(screens[0].options).toEqual([])
    expect(screens[1].items).toEqual([{ key: 'SATS', en: 'OSD2_SATS_EN', x: 'OSD2_SATS_X', y: 'OSD2_SATS_Y' }])
    expect(screens[1].options).toEqual(['OSD2_ALTITUDE_EN', 'OSD2_ALTITUDE_X', 'OSD2_CHAN_MIN', 'OSD2_ENABLE'])
  })

  it.each([
    ['a suffix right after the prefix is no item', ['OSD3__X', 'OSD3__Y', 'OSD3__EN'], [], ['OSD3__EN', 'OSD3__X', 'OSD3__Y']],
    ['a one-letter key is an item', itemNames(3, 'A'), ['A'], []],
    ['screens past 6 are not screens', [...itemNames(7, 'RSSI'), ...itemNames(3, 'RSSI')], ['RSSI'], []],
  ])('%s', (_, names, items, options) => {
    const [screen] = discoverOsdScreens(names)
    expect(screen.n).toBe(3)
    expect(screen.items.map((i) => i.key)).toEqual(items)
    expect(screen.options).toEqual(options)
  })
})

describe('itemState', () => {
  it('takes junk enable values as on and leaves the cell to the drawing', () => {
    const values = { OSD1_ALTITUDE_EN: 3, OSD1_ALTITUDE_X: 1072, OSD1_ALTITUDE_Y: 2 }
    const [item] = discoverOsdScreens(Object.keys(values))[0].items
    expect(itemState(item, (n) => values[n])).toEqual({ key: 'ALTITUDE', enabled: true, x: 1072, y: 2 })
  })
})

describe('toggleBit', () => {
  it.each([[0, 0, 1], [5, 2, 1], [1, 0, 0], [undefined, 1, 2]])('%s with bit %s toggled is %s', (value, bit, want) => {
    expect(toggleBit(value, bit)).toBe(want)
  })
})
