import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import BatteryCard from './BatteryCard.vue'
import PowerCard from './PowerCard.vue'
import SettingsCard from './SettingsCard.vue'
import VtxCard from './VtxCard.vue'

let pinia
let fc
let mounted
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  fc = useInavFcStore()
})
afterEach(() => mounted?.unmount())

async function show(component, props = {}) {
  mounted = mount(component, { props, plugins: [pinia] })
  await nextTick()
  return mounted.host
}

// Types into the box and leaves it, as a person does; gives what the box then shows.
async function type(host, css, text) {
  const input = host.querySelector(css)
  input.value = text
  input.dispatchEvent(new Event('change'))
  await nextTick()
  await nextTick()
  return input.value
}

describe('battery card', () => {
  it.each([
    ['capacity 0 leaves the boxes empty and stores 0', 0, 300, '20', 0, ''],
    ['capacity 1500 stores 33 % as 495 and shows 33', 1500, 300, '33', 495, '33'],
    ['a share above 100 % is held at the capacity', 1500, 300, '250', 1500, '100'],
  ])('%s', async (_, capacity, warning, typed, stored, shown) => {
    fc.MISC = { ...fc.MISC, battery_capacity: capacity, battery_capacity_warning: warning }
    const host = await show(BatteryCard)
    expect(host.querySelector('[data-box=battery_capacity_warning] input').value).toBe(capacity ? '20' : '')
    expect(await type(host, '[data-box=battery_capacity_warning] input', typed)).toBe(shown)
    expect(fc.MISC.battery_capacity_warning).toBe(stored)
  })

  it('shows a clamped cell voltage as stored, not as typed', async () => {
    fc.MISC = { ...fc.MISC, vbatmaxcellvoltage: 4.2 }
    const host = await show(BatteryCard)
    expect(await type(host, '[data-box=vbatmaxcellvoltage] input', '9')).toBe('5')
    expect(fc.MISC.vbatmaxcellvoltage).toBe(5)
  })
})

describe('voltage and current card', () => {
  it('stores a current offset of -1.25 A as -12 tenths and shows -1.2', async () => {
    const host = await show(PowerCard)
    expect(await type(host, '[data-box=currentOffset] input', '-1.25')).toBe('-1.2')
    expect(fc.CURRENT_METER_CONFIG.offset).toBe(-12)
  })

  it('keeps the voltage scale for a text that is no number', async () => {
    fc.MISC = { ...fc.MISC, vbatscale: 1100 }
    const host = await show(PowerCard)
    expect(await type(host, '[data-box=vbatscale] input', '')).toBe('1100')
    expect(fc.MISC.vbatscale).toBe(1100)
  })

  it('offers the voltage sources the controller names and shows the live values', async () => {
    fc.CONFIG_SETTINGS = { ...fc.CONFIG_SETTINGS, bat_voltage_src: { value: 0, options: ['RAW', 'SAG_COMP'], available: true } }
    fc.ANALOG = { ...fc.ANALOG, voltage: 16.4, amperage: 2.345 }
    const host = await show(PowerCard)
    expect([...host.querySelectorAll('[data-box=voltageSource] option')].map((o) => o.textContent)).toEqual(['RAW', 'SAG_COMP'])
    expect(host.querySelector('[data-test=config-live-voltage]').value).toBe('16.40 V')
    expect(host.querySelector('[data-test=config-live-current]').value).toBe('2.35 A')
  })
})

describe('settings card', () => {
  const fields = [{ name: 'gimbal_pan_channel', label: 'Pan channel' }, { name: 'gimbal_tilt_channel', label: 'Tilt channel' }, { name: 'acc_hardware', label: 'Accelerometer' }]

  it('disables a setting the firmware lacks and edits the one it has', async () => {
    fc.CONFIG_SETTINGS = { ...fc.CONFIG_SETTINGS, gimbal_tilt_channel: { value: 3, options: [], available: true } }
    const host = await show(SettingsCard, { title: 'Gimbal', fields })
    expect(host.querySelector('[data-setting=gimbal_pan_channel] input').disabled).toBe(true)
    expect(await type(host, '[data-setting=gimbal_tilt_channel] input', 'x')).toBe('0')
    expect(fc.CONFIG_SETTINGS.gimbal_tilt_channel).toEqual({ value: 0, options: [], available: true })
  })

  it('shows the placeholder for a chooser without value names and the names with their index otherwise', async () => {
    const host = await show(SettingsCard, { title: 'Sensors', fields })
    const select = host.querySelector('[data-setting=acc_hardware] select')
    expect([select.disabled, select.options[0].textContent]).toEqual([true, 'Not supported on this firmware'])
    fc.CONFIG_SETTINGS = { ...fc.CONFIG_SETTINGS, acc_hardware: { value: 1, options: ['NONE', 'AUTO', 'MPU6000'], available: true } }
    await nextTick()
    select.value = '2'
    select.dispatchEvent(new Event('change'))
    expect(fc.CONFIG_SETTINGS.acc_hardware.value).toBe(2)
  })
})

describe('video transmitter card', () => {
  it.each([
    ['band 0 begins with "No band selected" and warns', 0, 'No band selected', true],
    ['band 2 offers only the bands', 2, 'Boscam A', false],
  ])('%s', async (_, band, first, warns) => {
    fc.VTX_CONFIG = { ...fc.VTX_CONFIG, device_type: 3, band, channel: 1, power: 1 }
    const host = await show(VtxCard)
    expect(host.querySelector('[data-vtx=band] option').textContent).toBe(first)
    expect(Boolean(host.querySelector('[data-test=config-vtx-band-warning]'))).toBe(warns)
  })
})
