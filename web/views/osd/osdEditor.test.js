import { describe, expect, it } from 'vitest'
import { copyLayout, layoutLoadNotice, pasteStages, toggleStage } from './osdEditor.js'
import { decodeOsdLayout } from './osdLayoutFile.js'
import { discoverOsdScreens } from './osdScreens.js'

const names = (n, keys) => keys.flatMap((key) => ['EN', 'X', 'Y'].map((s) => `OSD${n}_${key}_${s}`))
const [one, two] = discoverOsdScreens([...names(1, ['ALTITUDE', 'RSSI', 'WIND']), ...names(2, ['ALTITUDE', 'SATS', 'WIND'])])
const values = { OSD1_ALTITUDE_EN: 1, OSD1_ALTITUDE_X: 24, OSD1_ALTITUDE_Y: 7, OSD1_RSSI_EN: 0, OSD1_RSSI_X: 1, OSD1_RSSI_Y: 4, OSD1_WIND_EN: 3, OSD1_WIND_X: 2, OSD1_WIND_Y: 2 }
const get = (n) => values[n]

describe('copy and paste', () => {
  it('pastes onto another screen only the keys it has', () => {
    const copied = copyLayout(one, get)
    expect(copied.n).toBe(1)
    expect(pasteStages(copied, two)).toEqual([
      ['OSD2_ALTITUDE_EN', 1], ['OSD2_ALTITUDE_X', 24], ['OSD2_ALTITUDE_Y', 7],
      ['OSD2_WIND_EN', 1], ['OSD2_WIND_X', 2], ['OSD2_WIND_Y', 2],
    ])
  })
})

describe('toggleStage', () => {
  it.each([['OSD1_ALTITUDE_EN', 0], ['OSD1_RSSI_EN', 1], ['OSD1_WIND_EN', 0]])('%s goes to %s', (en, want) => {
    expect(toggleStage(one.items.find((i) => i.en === en), get)).toEqual([en, want])
  })
})

describe('layoutLoadNotice', () => {
  const file = (...bytes) => new Uint8Array([0x4f, 0x53, 0x44, 0x4c, ...bytes])
  it.each([
    ['another file', new Uint8Array([1, 2, 3]), { key: 'notLayout', values: { name: 'f' }, error: true }],
    ['another version', file(3, 0, 0, 0), { key: 'version', values: { name: 'f', version: 3 }, error: true }],
    ['a file with an unknown key', file(1, 0, 2, 0, 4, 82, 83, 83, 73, 1, 1, 1, 3, 70, 79, 79, 1, 1, 1),
      { key: 'loaded', values: { name: 'f', applied: 1, skipped: 1 }, error: false }],
    ['a file cut short', file(1, 0, 2, 0, 4, 82, 83, 83, 73, 1, 1, 1, 3, 70),
      { key: 'loadedShort', values: { name: 'f', applied: 1, skipped: 0 }, error: false }],
  ])('tells of %s', (_, bytes, want) => {
    expect(layoutLoadNotice(decodeOsdLayout(bytes, one), 'f')).toEqual(want)
  })
})
