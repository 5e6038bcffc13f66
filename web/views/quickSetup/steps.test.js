import { beforeAll, describe, expect, it } from 'vitest'
import { createParamMetaService } from '../../services/paramMetaService.js'
import {
  fieldOptions, isFieldVisible, mainAction, QUICK_SETUP_STEPS, stepFailure, stepsFor, validateFieldValue, visibleFields,
} from './steps.js'

// The real metadata of the three families, loaded apart from the page's own service.
const metaFor = {}
beforeAll(async () => {
  for (const key of ['ArduCopter2', 'ArduPlane', 'ArduRover']) {
    metaFor[key] = createParamMetaService({ loadZh: async () => ({ default: {} }), language: () => 'en' })
    await metaFor[key].load(key)
  }
})

// A vehicle holding `values` (name -> value), seen through the given metadata.
const vehicle = (meta, values) => ({
  meta,
  has: (name) => Object.hasOwn(values, name),
  get: (name) => values[name],
})
const step = (family, id) => stepsFor(family).find((s) => s.id === id)
const shown = (family, id, ctx) => visibleFields(step(family, id), ctx).map((f) => f.param)

// A metadata stand-in: name -> {n, v, b, r}.
function fakeMeta(records) {
  return {
    getMeta: (name) => records[name] ?? null,
    getType: (name) => (records[name]?.b?.length ? 'bitmask' : records[name]?.v?.length ? 'enum' : 'number'),
    getValues: (name) => (records[name]?.v ?? []).map(([value, label]) => ({ value, label })),
    getRange: (name) => records[name]?.r ?? null,
  }
}

describe('the steps of each family', () => {
  it.each([
    ['copter', 15, 'frame', ['orientation', 'vtol', 'roverCruise']],
    ['plane', 15, 'orientation', ['frame', 'motors', 'limits']],
    ['rover', 13, 'orientation', ['frame', 'return', 'limits', 'vtol']],
  ])('%s: %i steps from %s to calibration, without %j', (family, count, first, absent) => {
    const ids = QUICK_SETUP_STEPS[family].map((s) => s.id)
    expect(ids).toHaveLength(count)
    expect([ids[0], ids.at(-1)]).toEqual([first, 'calibration'])
    for (const id of absent) expect(ids).not.toContain(id)
    expect(new Set(ids).size).toBe(count)
  })

  it('gives each family its own mode and failsafe parameters, and copters alone the ESC calibration', () => {
    expect(step('rover', 'modes').fields.map((f) => f.param)).toEqual(['MODE_CH', 'MODE1', 'MODE2', 'MODE3', 'MODE4', 'MODE5', 'MODE6'])
    expect(step('plane', 'modes').fields[0].param).toBe('FLTMODE_CH')
    expect(step('plane', 'failsafe').fields.map((f) => f.param)).toContain('FS_GCS_ENABL')
    expect(step('rover', 'fence').fields.map((f) => f.param)).not.toContain('FENCE_ALT_MAX')
    expect(step('copter', 'calibration').actions.map((a) => a.routeName)).toEqual(['radio', 'sensors', 'basicConfig'])
    expect(step('rover', 'calibration').actions.map((a) => a.routeName)).toEqual(['radio', 'sensors'])
  })

  it('has no step for a family it does not serve', () => {
    expect(stepsFor('sub')).toEqual([])
  })
})

describe('validateFieldValue, rule by rule in its order', () => {
  const meta = fakeMeta({
    MODE: { v: [[0, 'A'], [1, 'B'], [0.5, 'Half']], r: [0, 1] },
    MASK: { b: [[0, 'x'], [1, 'y']], r: [0, 3] },
    SPAN: { r: [800, 2200] },
    BARE: {},
  })
  it.each([
    ['no metadata: anything passes', 'UNKNOWN', 'junk', true, null],
    ['an empty field', 'SPAN', '', true, 'errNotNumber'],
    ['text that is no number', 'SPAN', '12abc', false, 'errNotNumber'],
    ['a fraction in an integer field, before the choices are asked', 'MODE', 2.5, true, 'errNotInteger'],
    ['a fraction in an integer field', 'SPAN', '1000.5', true, 'errNotInteger'],
    ['a value that is no choice, before the range', 'MODE', 3, false, 'errEnum'],
    ['a choice within the tolerance', 'MODE', 0.5000000001, false, null],
    ['a negative bitmask, before the range', 'MASK', -1, true, 'errBitmask'],
    ['a fractional bitmask in a field that allows fractions', 'MASK', 1.5, false, 'errBitmask'],
    ['a bitmask out of range', 'MASK', 4, true, 'errRange'],
    ['a number out of range', 'SPAN', 2201, true, 'errRange'],
    ['a number at the range edge', 'SPAN', '800', true, null],
    ['a number without a range', 'BARE', -12.25, false, null],
  ])('%s', (_, param, value, integer, reason) => {
    const verdict = validateFieldValue(param, value, integer, meta)
    expect(verdict.ok ? null : verdict.reasonKey.replace('quickSetup.', '')).toBe(reason)
  })

  it('gives the range in the message', () => {
    expect(validateFieldValue('SPAN', 700, true, meta)).toEqual({ ok: false, reasonKey: 'quickSetup.errRange', reasonArgs: { min: 800, max: 2200 } })
  })

  it('takes an enum without metadata values for a number field (Q_ENABLE has no choices)', () => {
    const plane = metaFor.ArduPlane
    expect(plane.getMeta('Q_ENABLE')).not.toBeNull()
    expect(validateFieldValue('Q_ENABLE', 1, true, plane)).toEqual({ ok: true })
  })
})

describe('which fields a vehicle shows', () => {
  it.each([
    [6, false], // DShot600 sets its own pulse range
    [8, true],
    [0, true],
  ])('MOT_PWM_TYPE %i: the PWM limits shown: %s', (type, limits) => {
    const ctx = vehicle(metaFor.ArduCopter2, { MOT_PWM_TYPE: type, MOT_PWM_MIN: 1000, MOT_PWM_MAX: 2000, MOT_SPIN_ARM: 0.1 })
    const params = shown('copter', 'motors', ctx)
    expect(params.includes('MOT_PWM_MIN') && params.includes('MOT_PWM_MAX')).toBe(limits)
    expect(params).toContain('MOT_SPIN_ARM')
  })

  it('limits FRAME_TYPE to Plus and X on a hexa, and offers every type on a quad', () => {
    const field = step('copter', 'frame').fields.find((f) => f.param === 'FRAME_TYPE')
    const options = metaFor.ArduCopter2.getValues('FRAME_TYPE')
    expect(fieldOptions(field, options, (name) => ({ FRAME_CLASS: 2 })[name]).map((o) => o.label)).toEqual(['Plus (+)', 'X'])
    expect(fieldOptions(field, options, (name) => ({ FRAME_CLASS: 1 })[name])).toHaveLength(options.length)
  })

  it.each([[0, false], [1, true], [2, true]])('Q_ENABLE %i: the QuadPlane fields shown: %s', (enable, quadPlane) => {
    const ctx = vehicle(metaFor.ArduPlane, { Q_ENABLE: enable, Q_ASSIST_SPEED: 0, Q_RTL_MODE: 0, INITIAL_MODE: 0 })
    const params = shown('plane', 'vtol', ctx)
    expect(params.includes('Q_ASSIST_SPEED')).toBe(quadPlane)
    expect(params).toEqual(expect.arrayContaining(['Q_ENABLE', 'INITIAL_MODE']))
  })

  it('never shows a parameter the vehicle lacks, one the metadata does not know, or one whose condition is missing', () => {
    const meta = fakeMeta({ KNOWN: {}, GATED: {} })
    const field = (param, dependsOn) => ({ param, integer: false, dependsOn })
    const ctx = vehicle(meta, { KNOWN: 1, UNDESCRIBED: 1, GATED: 1 })
    expect(isFieldVisible(field('KNOWN'), ctx)).toBe(true)
    expect(isFieldVisible(field('UNDESCRIBED'), ctx)).toBe(false)
    expect(isFieldVisible(field('ABSENT'), ctx)).toBe(false)
    expect(isFieldVisible(field('GATED', { SWITCH: [1] }), ctx)).toBe(false)
  })
})

describe('leaving a step', () => {
  const values = { FRAME_CLASS: 1, FRAME_TYPE: 1, AHRS_ORIENTATION: 0, MOT_PWM_TYPE: 6, MOT_PWM_MIN: 5 }
  const ctx = () => vehicle(metaFor.ArduCopter2, values)

  it.each([
    ['a fraction typed into an integer field', { FRAME_CLASS: '2.5' }, 'errNotInteger'],
    ['an emptied field', { AHRS_ORIENTATION: '' }, 'errNotNumber'],
    ['nothing typed', {}, null],
  ])('%s', (_, drafts, reason) => {
    const failure = stepFailure(step('copter', 'frame'), ctx(), drafts)
    expect(failure?.reasonKey.replace('quickSetup.', '') ?? null).toBe(reason)
  })

  it('is not held by a hidden field out of range (the PWM limits of a DShot ESC)', () => {
    expect(stepFailure(step('copter', 'motors'), ctx())).toBeNull()
    expect(stepFailure(step('copter', 'motors'), vehicle(metaFor.ArduCopter2, { ...values, MOT_PWM_TYPE: 0 }))?.param).toBe('MOT_PWM_MIN')
  })

  it('is held by a value the vehicle holds that is no choice', () => {
    expect(stepFailure(step('copter', 'frame'), vehicle(metaFor.ArduCopter2, { ...values, FRAME_TYPE: 7 }))?.reasonKey).toBe('quickSetup.errEnum')
  })
})

describe('the footer\'s main button', () => {
  const copter = stepsFor('copter')
  it('reads Write on every params step while a value is staged on any page, Next otherwise', () => {
    for (const [i, s] of copter.slice(0, -1).entries()) {
      expect(mainAction(copter, i, 1)).toBe(s.kind === 'params' ? 'write' : 'next')
      expect(mainAction(copter, i, 0)).toBe('next')
    }
  })
  it('takes the user back to the start on the last step, staged or not', () => {
    expect(mainAction(copter, copter.length - 1, 3)).toBe('backToStart')
  })
})
