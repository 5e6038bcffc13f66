import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { setFeature, setField, setSetting, setVtx } from './configEdits.js'

describe('configuration page edits', () => {
  let fc
  beforeEach(() => {
    setActivePinia(createPinia())
    fc = useInavFcStore()
  })

  it('puts a new record in the store and leaves the old one as it was', () => {
    const before = fc.MISC
    setField(fc, 'MISC', 'vbatscale', 1200)
    expect(fc.MISC).not.toBe(before)
    expect([fc.MISC.vbatscale, before.vbatscale, fc.MISC.battery_cells]).toEqual([1200, 0, 0])
  })

  it('replaces a setting by a new entry in a new settings record', () => {
    fc.CONFIG_SETTINGS = { ...fc.CONFIG_SETTINGS, i2c_speed: { value: 1, options: ['400KHZ', '800KHZ'], available: true } }
    const [settings, entry] = [fc.CONFIG_SETTINGS, fc.CONFIG_SETTINGS.i2c_speed]
    setSetting(fc, 'i2c_speed', 0)
    expect(fc.CONFIG_SETTINGS).not.toBe(settings)
    expect(fc.CONFIG_SETTINGS.i2c_speed).toEqual({ value: 0, options: ['400KHZ', '800KHZ'], available: true })
    expect(entry.value).toBe(1)
  })

  it('switches one feature bit and keeps the mask unsigned', () => {
    fc.FEATURES = 1 << 7
    setFeature(fc, 'FW_AUTOTRIM', true)
    setFeature(fc, 'GPS', false)
    expect(fc.FEATURES).toBe(2 ** 31)
  })

  it.each([
    ['a band chosen without a channel starts at channel 1', { band: 0, channel: 0 }, 'band', 3, { band: 3, channel: 1 }],
    ['a band chosen keeps a channel that is set', { band: 1, channel: 6 }, 'band', 3, { band: 3, channel: 6 }],
    ['"No band selected" keeps the channel', { band: 2, channel: 4 }, 'band', 0, { band: 0, channel: 4 }],
    ['a channel changes alone', { band: 2, channel: 4 }, 'channel', 8, { band: 2, channel: 8 }],
  ])('video transmitter: %s', (_, start, field, value, expected) => {
    fc.VTX_CONFIG = { ...fc.VTX_CONFIG, device_type: 3, ...start }
    setVtx(fc, field, value)
    expect(fc.VTX_CONFIG).toMatchObject({ device_type: 3, ...expected })
  })
})
