import { describe, expect, it } from 'vitest'
import { decodeOsdLayout, encodeOsdLayout } from './osdLayoutFile.js'
import { discoverOsdScreens } from './osdScreens.js'

const ascii = (text) => [...text].map((ch) => ch.charCodeAt(0))
const THE_FILE = [0x4f, 0x53, 0x44, 0x4c, 1, 0, 2, 0, 8, ...ascii('ALTITUDE'), 1, 24, 7, 4, ...ascii('RSSI'), 0, 1, 4]
const [screen] = discoverOsdScreens(['ALTITUDE', 'RSSI', 'SATS'].flatMap((key) => ['EN', 'X', 'Y'].map((s) => `OSD2_${key}_${s}`)))
const file = (header, ...records) => new Uint8Array([...header, ...records.flat()])
const record = (key, enabled, x, y) => [key.length, ...ascii(key), enabled, x, y]

describe('encodeOsdLayout', () => {
  it('writes the header and one record per item', () => {
    const bytes = encodeOsdLayout([{ key: 'ALTITUDE', enabled: true, x: 24, y: 7 }, { key: 'RSSI', enabled: false, x: 1, y: 4 }], false)
    expect([...bytes]).toEqual(THE_FILE)
  })

  it('clamps junk cells to the grid of its aspect and counts bytes of UTF-8 keys', () => {
    const bytes = encodeOsdLayout([{ key: 'ÄB', enabled: true, x: 1072, y: -3 }], true)
    expect([...bytes]).toEqual([0x4f, 0x53, 0x44, 0x4c, 1, 1, 1, 0, 3, 0xc3, 0x84, 0x42, 1, 59, 0])
  })
})

describe('decodeOsdLayout', () => {
  it('stages the file onto the screen', () => {
    const result = decodeOsdLayout(new Uint8Array(THE_FILE), screen)
    expect(result).toMatchObject({ ok: true, hd: false, applied: ['ALTITUDE', 'RSSI'], skipped: [], truncated: false })
    expect(result.stages).toEqual([['OSD2_ALTITUDE_EN', 1], ['OSD2_ALTITUDE_X', 24], ['OSD2_ALTITUDE_Y', 7],
      ['OSD2_RSSI_EN', 0], ['OSD2_RSSI_X', 1], ['OSD2_RSSI_Y', 4]])
  })

  it('round-trips what it encoded', () => {
    const items = [{ key: 'ALTITUDE', enabled: false, x: 59, y: 21 }, { key: 'SATS', enabled: true, x: 0, y: 0 }]
    const result = decodeOsdLayout(encodeOsdLayout(items, true), screen)
    expect(result.hd).toBe(true)
    expect(result.stages).toEqual([['OSD2_ALTITUDE_EN', 0], ['OSD2_ALTITUDE_X', 59], ['OSD2_ALTITUDE_Y', 21],
      ['OSD2_SATS_EN', 1], ['OSD2_SATS_X', 0], ['OSD2_SATS_Y', 0]])
  })

  it.each([
    ['too short', [0x4f, 0x53, 0x44, 0x4c, 1, 0, 0], { ok: false, reason: 'notLayout' }],
    ['foreign', ascii('# Onboard parameters\n'), { ok: false, reason: 'notLayout' }],
    ['version 2', [0x4f, 0x53, 0x44, 0x4c, 2, 0, 0, 0], { ok: false, reason: 'version', version: 2 }],
  ])('refuses a file %s', (_, bytes, want) => {
    expect(decodeOsdLayout(new Uint8Array(bytes), screen)).toEqual(want)
  })

  it.each([
    ['an unknown key is skipped, the rest applied', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 2, 0], record('WIND', 1, 2, 2), record('SATS', 1, 3, 3)),
      { applied: ['SATS'], skipped: ['WIND'], truncated: false }, { OSD2_SATS_X: 3 }],
    ['x 255 and y 200 clamp to the SD grid', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 1, 0], record('SATS', 7, 255, 200)),
      { applied: ['SATS'] }, { OSD2_SATS_EN: 1, OSD2_SATS_X: 29, OSD2_SATS_Y: 15 }],
    ['an HD file clamps to the HD grid', file([0x4f, 0x53, 0x44, 0x4c, 1, 1, 1, 0], record('SATS', 1, 255, 40)),
      { hd: true }, { OSD2_SATS_X: 59, OSD2_SATS_Y: 21 }],
    ['a record cut short is left out', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 2, 0], record('SATS', 1, 3, 3), record('RSSI', 1, 4, 4).slice(0, 6)),
      { applied: ['SATS'], truncated: true }, { OSD2_SATS_Y: 3 }],
    ['a key longer than the file stops the reading', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 1, 0], [200, ...ascii('SATS'), 1, 1, 1]),
      { applied: [], skipped: [], truncated: true }, {}],
    ['records past the count are ignored', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 1, 0], record('SATS', 1, 3, 3), record('RSSI', 1, 4, 4)),
      { applied: ['SATS'], truncated: false }, { OSD2_SATS_X: 3 }],
    ['a count past the records stops at the end', file([0x4f, 0x53, 0x44, 0x4c, 1, 0, 9, 0], record('RSSI', 0, 4, 4)),
      { applied: ['RSSI'], truncated: true }, { OSD2_RSSI_EN: 0 }],
  ])('%s', (_, bytes, want, stages) => {
    const result = decodeOsdLayout(bytes, screen)
    expect(result).toMatchObject({ ok: true, ...want })
    expect(Object.fromEntries(result.stages)).toEqual(expect.objectContaining(stages))
    expect(result.stages.length).toBe(result.applied.length * 3)
  })
})
