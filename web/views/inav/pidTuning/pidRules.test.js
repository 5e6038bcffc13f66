import { describe, expect, it } from 'vitest'
import { sliderToValue, valueToSlider } from '../../../components/inavSliders.js'
import { GAIN_NORMAL_MAX, SETTING_NORMAL_MAX, expoCurve, ezTunePreview, settingFromText, settingLimits, withGain } from './pidRules.js'

const EZ = { axisRatio: 110, response: 100, damping: 100, stability: 100, aggressiveness: 100, rate: 100, expo: 100 }

describe('Ez Tune previews', () => {
  it('gives the base gains on roll and yaw and the axis ratio on pitch at 100', () => {
    const { roll, pitch, yaw } = ezTunePreview(EZ)
    expect({ roll, pitch, yaw }).toEqual({ roll: [40, 75, 23, 100], pitch: [44, 82, 25, 110], yaw: [45, 80, 0, 100] })
  })

  it.each([
    // rate, roll and pitch dps, yaw dps
    [100, 600, 500],
    [0, 300, 200],
    [200, 900, 800],
    [33, 390, 290],
  ])('rate %i previews %i dps on roll and pitch and %i on yaw', (rate, rollRate, yawRate) => {
    expect(ezTunePreview({ ...EZ, rate })).toMatchObject({ rollRate, pitchRate: rollRate, yawRate })
  })

  it.each([[100, 70], [0, 40], [200, 100], [1, 40]])('expo %i previews %i %%', (expo, shown) => {
    expect(ezTunePreview({ ...EZ, expo }).expo).toBe(shown)
  })

  it('pairs each term with its own slider and scales yaw about 100', () => {
    const preview = ezTunePreview({ ...EZ, axisRatio: 100, response: 50, stability: 200, damping: 0, aggressiveness: 150 })
    expect(preview.roll).toEqual([20, 150, 0, 150])
    expect(preview.pitch).toEqual([20, 150, 0, 150])
    expect(preview.yaw).toEqual([33, 120, 0, 125])
  })
})

describe('expo curve', () => {
  it.each([
    // expo, control point on a 200 × 117 canvas
    [0, [100, 58.5]],
    [1, [100, 117]],
    [0.5, [100, 87.75]],
    [3, [100, 117]],
  ])('expo %s bends the curve through %j', (expo, control) => {
    expect(expoCurve(expo, 200, 117)).toEqual({ start: [0, 117], control, end: [200, 0] })
  })
})

describe('gains', () => {
  const pids = [[1, 2, 3, 4], [5, 6, 7, 8]]
  it.each([
    ['42', 42], ['42.9', 42], [300, 255], [-4, 0], ['abc', 0], ['', 0],
  ])('%j stores %i in that term alone', (typed, stored) => {
    expect(withGain(pids, 1, 'D', typed)).toEqual([[1, 2, 3, 4], [5, 6, stored, 8]])
    expect(pids[1][2]).toBe(7)
  })
})

describe('setting boxes', () => {
  const record = {
    limits: {
      tpa_breakpoint: { min: 1000, max: 2000, type: 'uint16_t' },
      fw_level_pitch_trim: { min: -10, max: 10, type: 'float' },
      d_boost_min: { min: 0, max: 1, type: 'float' },
      fw_tpa_time_constant: { min: 0, max: 5000, type: 'uint16_t' },
    },
  }
  it.each([
    // setting, typed text, stored value
    ['tpa_breakpoint', '', 1000],
    ['tpa_breakpoint', 'x', 1000],
    ['tpa_breakpoint', '999', 1000],
    ['tpa_breakpoint', '2500', 2000],
    ['tpa_breakpoint', '1555.7', 1555],
    ['fw_level_pitch_trim', '-2.125', -2.125],
    ['fw_level_pitch_trim', '-40', -10],
    ['fw_level_pitch_trim', 'abc', 0],
    ['d_boost_min', '1.5', 1],
    ['fw_tpa_time_constant', 'none', 0],
    ['fw_tpa_time_constant', '12.5', 12],
    ['not_described', '70000', 65535],
  ])('%s typed %j stores %s', (name, text, stored) => {
    expect(settingFromText(text, settingLimits(record, name))).toBe(stored)
  })
})

describe('slider scales', () => {
  it.each(Object.entries(SETTING_NORMAL_MAX))('%s gives 0..%i the first 80 %% of its travel', (name, normalMax) => {
    const limits = { min: 0, max: 1000, normalMax }
    expect(valueToSlider(normalMax, limits)).toBe(1600)
    expect(sliderToValue(1600, limits)).toBe(normalMax)
  })

  it('gives the usual gains most of a gain slider', () => {
    GAIN_NORMAL_MAX.forEach((normalMax) => {
      expect(valueToSlider(normalMax, { min: 0, max: 255, normalMax })).toBe(408)
      expect(sliderToValue(510, { min: 0, max: 255, normalMax })).toBe(255)
    })
  })
})
