import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { encodeRequest } from '../../../services/msp/mspEncoder.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import {
  FEATURES_CARD, RECORD_NUMBER_BOXES, bandChoices, bandOutOfRange, capacityFromPercent, capacityPercent, featureLabel,
  featureTooltip, i2cSpeedNote, lowPowerChoices, powerChoices, settingFromText, shownValue, storedFromText,
  voltageSourceChoices,
} from './configRules.js'

// Where each record's field sits in the payload its save sends.
const WIRE = {
  MISC: { code: MSP_CODES.MSPV2_INAV_SET_MISC, at: { vbatscale: [16, 2], battery_cells: [19, 1], vbatdetectcellvoltage: [20, 2], vbatmincellvoltage: [22, 2], vbatmaxcellvoltage: [24, 2], vbatwarningcellvoltage: [26, 2], battery_capacity: [28, 4] } },
  CURRENT_METER_CONFIG: { code: MSP_CODES.MSP_SET_CURRENT_METER_CONFIG, at: { scale: [0, 2], offset: [2, 2] } },
}

function wireBytes(boxName, stored) {
  const { record, field } = RECORD_NUMBER_BOXES[boxName]
  const fc = useInavFcStore()
  fc[record] = { ...fc[record], [field]: stored }
  const { code, at } = WIRE[record]
  const [offset, size] = at[field]
  return [...encodeRequest(code, fc).slice(offset, offset + size)]
}

describe('configuration page: number boxes', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it.each([
    ['vbatscale', '1100', 1100, [0x4c, 0x04]],
    ['vbatscale', '99999', 65535, [0xff, 0xff]],
    ['vbatscale', '5', 10, [10, 0]],
    ['currentScale', '-20000', -10000, [0xf0, 0xd8]],
    ['currentScale', '400', 400, [0x90, 0x01]],
    ['currentOffset', '-1.25', -12, [0xf4, 0xff]],
    ['currentOffset', '5000', 32767, [0xff, 0x7f]],
    ['currentOffset', '-3276.8', -32768, [0x00, 0x80]],
    ['batteryCells', '13', 12, [12]],
    ['vbatmincellvoltage', '3.3', 3.3, [0x4a, 0x01]],
    ['vbatmaxcellvoltage', '9', 5, [0xf4, 0x01]],
    ['vbatwarningcellvoltage', '0.5', 1, [100, 0]],
    ['batteryCapacity', '-5', 0, [0, 0, 0, 0]],
    ['batteryCapacity', '2200', 2200, [0x98, 0x08, 0, 0]],
  ])('%s typed %j stores %j and sends %j', (boxName, typed, stored, bytes) => {
    expect(storedFromText(boxName, typed)).toBe(stored)
    expect(wireBytes(boxName, stored)).toEqual(bytes)
  })

  it.each([['vbatscale', 'abc'], ['currentOffset', ''], ['batteryCells', '-']])('%s keeps what it holds for %j', (boxName, typed) => {
    expect(storedFromText(boxName, typed)).toBeNull()
  })

  it('shows the current offset in amperes', () => {
    expect(shownValue('currentOffset', -12)).toBe(-1.2)
    expect(shownValue('vbatscale', 1100)).toBe(1100)
  })

  it.each([
    ['gimbal_pan_channel', undefined, 'abc', 0],
    ['gimbal_pan_channel', undefined, '300', 255],
    ['gimbal_sensitivity', undefined, '-200', -128],
    ['gimbal_pan_channel', { min: 0, max: 32, type: 'uint8_t' }, '40', 32],
    ['headtracker_pan_ratio', undefined, '7', 5],
    ['headtracker_tilt_ratio', { min: 0, max: 10, type: 'float' }, '7', 5],
    ['headtracker_roll_ratio', undefined, '1.25', 1.25],
    ['headtracker_roll_ratio', undefined, '', 0],
  ])('setting %s (described as %j) typed %j stores %j', (name, entry, typed, stored) => {
    expect(settingFromText(name, entry, typed)).toBe(stored)
  })
})

describe('configuration page: capacity in per cent', () => {
  it.each([
    [1500, '33', 495, 33],
    [0, '20', 0, null],
    [1500, '150', 1500, 100],
    [1001, '33', 330, 33],
    [1500, '-4', 0, 0],
  ])('capacity %i, typed %j: stores %i, shows %j', (capacity, typed, stored, shown) => {
    expect(capacityFromPercent(typed, capacity)).toBe(stored)
    expect(capacityPercent(stored, capacity)).toBe(shown)
  })

  it('keeps the stored share for a text that is no number', () => {
    expect(capacityFromPercent('abc', 1500)).toBeNull()
  })
})

describe('configuration page: choices', () => {
  const values = (choices) => choices.map((c) => c.value)

  it.each([
    [0, true, [0, 1, 2, 3, 4, 5]],
    [6, true, [0, 1, 2, 3, 4, 5]],
    [5, false, [1, 2, 3, 4, 5]],
  ])('band %i: outside the range %s, offers %j', (band, outside, offered) => {
    expect(bandOutOfRange(band)).toBe(outside)
    expect(values(bandChoices(band))).toEqual(offered)
  })

  it.each([
    [6, 0, [0, 1, 2, 3, 4]],
    [3, 1, [1, 2, 3, 4, 5, 6, 7, 8]],
    [4, 1, [1, 2, 3, 4, 5, 6, 7, 8]],
    [1, 2, [1, 2, 3]],
    [1, 5, [5, 1, 2, 3]],
  ])('device type %i with power %i offers %j', (deviceType, power, offered) => {
    expect(values(powerChoices(deviceType, power))).toEqual(offered)
  })

  it('names the low-power and voltage-source choices from the controller, else from the catalogue', () => {
    expect(lowPowerChoices({ options: ['OFF', 'ON', 'UNTIL_FIRST_ARM'] })[2]).toEqual({ value: 2, label: 'UNTIL_FIRST_ARM' })
    expect(lowPowerChoices({ options: [] }).map((c) => c.key)).toEqual(['lowPowerOff', 'lowPowerOn', 'lowPowerUntilFirstArm'])
    expect(voltageSourceChoices({ options: ['RAW', 'SAG_COMP'] })[1]).toEqual({ value: 1, label: 'SAG_COMP' })
    expect(voltageSourceChoices(undefined).map((c) => c.key)).toEqual(['voltageSourceRaw', 'voltageSourceSag'])
  })

  it.each([['800KHZ', null], ['400KHZ', 'suggested'], ['200KHZ', 'tooLow'], ['100KHZ', 'tooLow'], [undefined, null]])(
    'I2C speed %s gives the note %s', (name, note) => {
      expect(i2cSpeedNote(name)).toBe(note)
    },
  )
})

describe('configuration page: features', () => {
  const i18n = { t: (key, values) => (values ? `${key}(${values.name})` : key), te: (key) => !key.endsWith('.NEW_ONE') }
  const feature = (name) => FEATURES_CARD.find((f) => f.name === name)

  it('lists every feature but the two sensor switches, in the page order', () => {
    expect(FEATURES_CARD.map((f) => f.name)).toEqual([
      'GEOZONE', 'FW_AUTOTRIM', 'BAT_PROFILE_AUTOSWITCH', 'THR_VBAT_COMP', 'TX_PROF_SEL', 'FW_LAUNCH', 'AIRMODE', 'OSD',
      'SOFTSPI', 'PWM_OUTPUT_ENABLE', 'BLACKBOX', 'DASHBOARD', 'LED_STRIP', 'RSSI_ADC', 'REVERSIBLE_MOTORS', 'TELEMETRY',
      'GPS', 'SOFTSERIAL',
    ])
  })

  it.each([
    ['GEOZONE', 'inav.configuration.featureManualHeader(GEOZONE)\n\ninav.configuration.featureTip.GEOZONE'],
    ['GPS', 'inav.configuration.featureTip.GPS'],
    ['TELEMETRY', 'inav.configuration.featureManualHeader(TELEMETRY)'],
    ['AIRMODE', ''],
  ])('%s has the tooltip %j', (name, tooltip) => {
    expect(featureTooltip(feature(name), i18n)).toBe(tooltip)
  })

  it('labels a feature the catalogue lacks by its name', () => {
    expect(featureLabel('NEW_ONE', i18n)).toBe('NEW ONE')
  })
})
