import { describe, expect, it, vi } from 'vitest'
import {
  calibrateSensor, declinationFields, declinationRadians, presetWrites, px4Fraction, px4Percent, runningValue, stageField,
  stageWrites,
} from './sensorConfig.js'
import { parseField } from '../../components/paramStaging.js'

const RAD = Math.PI / 180

// A parameters store with the one operation the panels stage through, keeping the value before the
// first edit the way the real store does.
function fakeParameters(values) {
  const params = Object.entries(values).map(([name, value]) => ({ name, value }))
  const store = {
    params,
    modifiedParams: {},
    applyInlineEdit: vi.fn((name, text) => {
      const record = params.find((p) => p.name === name)
      if (!Object.hasOwn(store.modifiedParams, name)) store.modifiedParams[name] = record.value
      record.value = Number(text)
    }),
  }
  return store
}

// The store's multiplier rules, as the calibration store works them out.
function fakeCalibration(batteryConfig) {
  return {
    batteryConfig: { voltMultName: 'BATT_VOLT_MULT', ampPerVoltName: 'BATT_AMP_PERVLT', ...batteryConfig },
    calcVoltDivider: (measured, reported, multiplier) => (reported ? (measured * multiplier) / reported : multiplier),
    calcAmpPerVolt: (measured, reported, ampPerVolt) => (reported ? (measured * ampPerVolt) / reported : ampPerVolt),
  }
}

describe('staging a field', () => {
  it.each([
    ['an empty field', '', false],
    ['blanks only', '   ', false],
    ['a lone minus', '-', false],
    ['not a number', 'abc', false],
    ['below the range', '799', false],
    ['above the range', '2201', false],
    ['the lower end', '800', 800],
    ['the upper end', '2200', 2200],
    ['a value inside', ' 1500 ', 1500],
  ])('%s', (_, input, staged) => {
    const parameters = fakeParameters({ MOT_PWM_MIN: 1000 })
    const reload = vi.fn()
    expect(stageField({ parameters, name: 'MOT_PWM_MIN', input, reload })).toBe(staged !== false)
    if (staged === false) {
      expect(parameters.applyInlineEdit).not.toHaveBeenCalled()
      expect(reload).not.toHaveBeenCalled()
    } else {
      expect(parameters.applyInlineEdit).toHaveBeenCalledWith('MOT_PWM_MIN', String(staged))
      expect(reload).toHaveBeenCalledOnce()
    }
  })

  it('leaves a parameter the vehicle lacks alone', () => {
    const parameters = fakeParameters({})
    expect(stageField({ parameters, name: 'MOT_PWM_MIN', input: '1500' })).toBe(false)
    expect(stageWrites({ parameters, writes: [{ name: 'COMPASS_PRIO1_ID', value: 97539 }] })).toBe(0)
  })

  it('reads a typed U+2212 minus as a minus', () => {
    expect(parseField('\u22125.5')).toBe(-5.5)
  })
})

describe('declination in degrees and minutes of one sign', () => {
  it.each([
    ['−5.5° loads as -5 and 30', { decDeg: -5, decMin: -30, decNegative: true }, '-5', '30'],
    ['−0.5° keeps its sign as -0', { decDeg: 0, decMin: -30, decNegative: true }, '-0', '30'],
    ['11.5°', { decDeg: 11, decMin: 30, decNegative: false }, '11', '30'],
    ['rounded minutes of 60 make a degree', { decDeg: 11, decMin: 60, decNegative: false }, '12', '0'],
    ['zero has no sign', { decDeg: 0, decMin: 0, decNegative: false }, '0', '0'],
  ])('%s', (_, config, degrees, minutes) => {
    expect(declinationFields(config)).toEqual({ degrees, minutes })
  })

  it.each([
    ['-5 and 30 is −5.5°, not −4.5°', '-5', '30', -5.5],
    ['a typed -0 makes the minutes negative', '-0', '30', -0.5],
    ['a typed −0 (U+2212) too', '\u22120', '30', -0.5],
    ['11 and 30', '11', '30', 11.5],
    ['the edge of the range', '90', '0', 90],
  ])('%s', (_, degrees, minutes, want) => {
    expect(declinationRadians(degrees, minutes)).toBeCloseTo(want * RAD, 10)
  })

  it.each([
    ['an empty degrees field', '', '30'],
    ['an empty minutes field', '5', ''],
    ['minutes of 60', '5', '60'],
    ['negative minutes', '5', '-30'],
    ['degrees past 90', '91', '0'],
    ['fractional degrees', '5.5', '0'],
  ])('%s saves nothing', (_, degrees, minutes) => {
    expect(declinationRadians(degrees, minutes)).toBeNull()
  })

  it('saves back unchanged what it loaded', () => {
    const { degrees, minutes } = declinationFields({ decDeg: -5, decMin: -30, decNegative: true })
    expect(declinationRadians(degrees, minutes)).toBeCloseTo(-5.5 * RAD, 10)
  })
})

describe('PX4 percentage fields', () => {
  it.each([[0.15, 15], [0.075, 8], [undefined, 0], ['x', 0], [1, 100]])('%s shows %s', (value, shown) => {
    expect(px4Percent(value)).toBe(shown)
  })
  it.each([['7', 0.07], ['150', 1], ['-5', 0], ['12.34', 0.123], ['', null], ['abc', null]])('%s stages %s', (input, fraction) => {
    expect(px4Fraction(input)).toBe(fraction)
  })
})

describe('battery sensor calibration', () => {
  const setUp = (values = { BATT_VOLT_MULT: 10.1, BATT_AMP_PERVLT: 17 }, names = {}) => ({
    parameters: fakeParameters(values),
    calibration: fakeCalibration({ voltMult: values.BATT_VOLT_MULT ?? values.VOLT_DIVIDER, ampPerVolt: 17, ...names }),
  })
  const stage = (deps, outcome) => stageField({ parameters: deps.parameters, name: outcome.name, input: outcome.value, range: null })

  it('measured 12.6 V against a reported 12.0 V with a multiplier of 10.1 gives 10.605', () => {
    const deps = setUp()
    expect(calibrateSensor({ kind: 'voltage', input: '12.6', reported: 12.0, ...deps })).toEqual({ name: 'BATT_VOLT_MULT', value: 10.605, done: 'voltCalibrated' })
  })

  it('a second Calibrate before the write works from the running value, not the staged one', () => {
    const deps = setUp()
    stage(deps, calibrateSensor({ kind: 'voltage', input: '12.6', reported: 12.0, ...deps }))
    // The panel reloads the staged 10.605 into the configuration; the vehicle still measures with 10.1.
    deps.calibration.batteryConfig.voltMult = 10.605
    const again = calibrateSensor({ kind: 'voltage', input: '12.6', reported: 12.0, ...deps })
    expect(again.value).toBe(10.605)
    stage(deps, again)
    expect(deps.parameters.params[0].value).toBe(10.605)
    expect(runningValue(deps.parameters, 'BATT_VOLT_MULT')).toBe(10.1)
  })

  it('stages on the older names where the vehicle only has those', () => {
    const deps = setUp({ VOLT_DIVIDER: 10.1, AMP_PER_VOLT: 17 }, { voltMultName: 'VOLT_DIVIDER', ampPerVoltName: 'AMP_PER_VOLT' })
    expect(calibrateSensor({ kind: 'voltage', input: '12.6', reported: 12, ...deps }).name).toBe('VOLT_DIVIDER')
    expect(calibrateSensor({ kind: 'current', input: '10', reported: 8.5, ...deps })).toEqual({ name: 'AMP_PER_VOLT', value: 20, done: 'currCalibrated' })
  })

  it.each([
    ['an empty field', '', 12, null],
    ['a measurement of 0', '0', 12, null],
    ['not a number', 'abc', 12, null],
    ['no reading from the vehicle', '12.6', 0, { error: 'noVoltage' }],
  ])('%s', (_, input, reported, want) => {
    expect(calibrateSensor({ kind: 'voltage', input, reported, ...setUp() })).toEqual(want)
  })
})

describe('sensor presets', () => {
  const battery = { voltMultName: 'BATT_VOLT_MULT', ampPerVoltName: 'BATT_AMP_PERVLT' }
  it('Holybro PM stages 10.1 and 17 on the battery\'s own names', () => {
    expect(presetWrites({ label: 'Holybro PM', voltMult: 10.1, ampPerVolt: 17 }, battery))
      .toEqual([{ name: 'BATT_VOLT_MULT', value: 10.1 }, { name: 'BATT_AMP_PERVLT', value: 17 }])
  })
  it('Other stages nothing', () => {
    expect(presetWrites({ label: 'Other', voltMult: 0, ampPerVolt: 0 }, battery)).toEqual([])
  })
})
