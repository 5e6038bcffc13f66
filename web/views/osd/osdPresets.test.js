import { describe, expect, it } from 'vitest'
import { applyOsdPreset, OSD_DEVICE_PRESETS, presetDevices } from './osdPresets.js'
import { discoverOsdScreens } from './osdScreens.js'

const itemNames = (key) => ['EN', 'X', 'Y'].map((s) => `OSD1_${key}_${s}`)
// Screen 1 with two preset items and one the presets never place; OSD_CELL_COUNT is missing.
const values = {
  ...Object.fromEntries(['ALTITUDE', 'RSSI', 'WIND'].flatMap(itemNames).map((n) => [n, n.endsWith('_EN') ? 1 : 3])),
  OSD_OPTIONS: 0b101,
}
const [screen] = discoverOsdScreens(Object.keys(values))
const params = { get: (n) => values[n], has: (n) => n in values }
const byId = (id) => OSD_DEVICE_PRESETS.find((p) => p.id === id)

describe('applyOsdPreset', () => {
  it('turns every item off first, then places the preset items, on an HD layout', () => {
    const { stages, hd } = applyOsdPreset(byId('dji_o3_hd'), screen, { ...params, withGlobals: true })
    expect(hd).toBe(true)
    expect(stages.slice(0, 3)).toEqual([['OSD1_ALTITUDE_EN', 0], ['OSD1_RSSI_EN', 0], ['OSD1_WIND_EN', 0]])
    const last = Object.fromEntries(stages)
    expect(last).toMatchObject({ OSD1_ALTITUDE_X: 43, OSD1_ALTITUDE_Y: 8, OSD1_ALTITUDE_EN: 1, OSD1_RSSI_X: 1, OSD1_RSSI_Y: 3, OSD1_RSSI_EN: 1, OSD1_WIND_EN: 0 })
    // Items and globals the vehicle lacks are never staged.
    expect(stages.every(([name]) => name in values)).toBe(true)
  })

  it.each([
    ['sets bit 5 into OSD_OPTIONS, other bits kept', 'dji_o3_hd', true, 0b100101],
    ['leaves OSD_OPTIONS alone with the box off', 'dji_o3_hd', false, undefined],
    ['leaves OSD_OPTIONS alone for a preset without it', 'hdzero_sd', true, undefined],
  ])('%s', (_, id, withGlobals, options) => {
    const { stages, hd } = applyOsdPreset(byId(id), screen, { ...params, withGlobals })
    expect(Object.fromEntries(stages).OSD_OPTIONS).toBe(options)
    expect(hd).toBe(id.endsWith('_hd'))
  })

  it('keeps OSD_OPTIONS when bit 5 is already set', () => {
    const { stages } = applyOsdPreset(byId('caddx_vista_sd'), screen, { get: (n) => (n === 'OSD_OPTIONS' ? 33 : values[n]), has: params.has })
    expect(Object.fromEntries(stages).OSD_OPTIONS).toBe(33)
  })
})

describe('presetDevices', () => {
  it('lists each device once with its variants in order', () => {
    const devices = presetDevices()
    expect(devices.map((d) => d.device)).toEqual(['djiO4', 'djiO3', 'djiAirUnitV1', 'caddxAvatar', 'caddxVista', 'runcamLink', 'hdzero'])
    expect(devices.find((d) => d.device === 'caddxVista').variants.map((p) => p.aspect)).toEqual(['sd', 'hd'])
  })
})
