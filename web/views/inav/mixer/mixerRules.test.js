import { describe, expect, it } from 'vitest'
import { PLATFORM, SERVO_INPUT, mixerPreset } from '../../../services/inav/inavTables.js'
import {
  INPUT, SERVO_INPUTS, WIZARD_START, airplaneMarkers, conditionChoices, droppedMotorRule, maxFixedValue, mixerOutputLabels,
  motorOrderImage, offeredInputs, outputMappingColumns, presetRecords, presetsOf, quadXNumbers, showsNotLoaded, throttleOutsideSafe,
  typedRuleValue, withMotorRuleAdded, withPlatform, withServoRuleAdded, wizardCorners, wizardRules, wizardValid,
} from './mixerRules.js'

const QUAD_X = mixerPreset(3)
const AIRPLANE = mixerPreset(14)
const motor = (throttle, roll = 0, pitch = 0, yaw = 0) => ({ throttle, roll, pitch, yaw })
const servo = (target, input, rate = 100) => ({ target, input, rate, speed: 0, condition: -1 })
const MIXER = { yawMotorDirection: 1, platformType: 0, appliedMixerPreset: 3, hasFlaps: 0, motorStopOnLow: 0, numberOfMotors: 4, numberOfServos: 0 }
// Outputs as the controller lists them: usage bits 2 motor, 3 servo, 24 LED; specialLabels 1 marks an LED output.
const out = (timerId, usageFlags, specialLabels = 0) => ({ timerId, usageFlags, specialLabels })
const MS = 0b1100
const LED = 1 << 24

describe('platform and preset', () => {
  it('choosing Airplane chooses its first enabled preset and records it as applied', () => {
    const { mixer, presetId } = withPlatform(MIXER, PLATFORM.AIRPLANE)
    expect([presetId, mixerPreset(presetId).name]).toEqual([8, 'Flying Wing'])
    expect(mixer).toMatchObject({ platformType: PLATFORM.AIRPLANE, appliedMixerPreset: 8, numberOfMotors: 4 })
  })

  it.each([
    ['Airplane', PLATFORM.AIRPLANE, 'Airplane', 'Quad X'],
    ['Multirotor', PLATFORM.MULTIROTOR, 'Quad X', 'Airplane'],
    ['Tricopter', PLATFORM.TRICOPTER, 'Tricopter', 'Custom Tricopter'],
  ])('the %s preset list offers only its own enabled presets', (_, platform, offered, notOffered) => {
    const presets = presetsOf(platform)
    expect(presets.every((p) => p.platform === platform && p.enabled)).toBe(true)
    expect(presets.map((p) => p.name)).toContain(offered)
    expect(presets.map((p) => p.name)).not.toContain(notOffered)
  })

  it('loading preset rules copies its rules, flags and counts, each motor factor held to -2..2', () => {
    const wide = {
      ...AIRPLANE, id: 99, motorMixer: [motor(2.5, -3, 0.5, 1)], servoMixer: [{ target: 1, input: 1, rate: 100 }],
    }
    const records = presetRecords({ ...MIXER, yawMotorDirection: -1 }, wide)
    expect(records.MOTOR_RULES).toEqual([motor(2, -2, 0.5, 1)])
    expect(records.SERVO_RULES).toEqual([servo(1, 1)])
    expect(records.MIXER_CONFIG).toEqual({
      yawMotorDirection: -1, platformType: PLATFORM.AIRPLANE, appliedMixerPreset: 99, hasFlaps: 1, motorStopOnLow: 1, numberOfMotors: 1, numberOfServos: 1,
    })
  })

  it.each([
    ['an airplane whose chosen preset is not loaded', PLATFORM.AIRPLANE, 8, 14, true],
    ['an airplane with its preset loaded', PLATFORM.AIRPLANE, 14, 14, false],
    ['a multirotor never', PLATFORM.MULTIROTOR, 3, 2, false],
  ])('the not-loaded hint shows for %s', (_, platform, chosen, loaded, shown) => {
    expect(showsNotLoaded(platform, chosen, loaded)).toBe(shown)
  })

  it.each([
    [QUAD_X, { multirotor: true, inverted: 1 }, '/inav/motor_order/quad_x_reverse.svg'],
    [QUAD_X, { multirotor: true, inverted: 0 }, '/inav/motor_order/quad_x.svg'],
    [AIRPLANE, { multirotor: false, inverted: 1 }, '/inav/motor_order/airplane.svg'],
    [undefined, { multirotor: true, inverted: 1 }, '/inav/motor_order/custom.svg'],
  ])('draws %# from %s', (preset, direction, url) => {
    expect(motorOrderImage(preset, direction)).toBe(url)
  })
})

describe('motor-reorder wizard', () => {
  it('labels each row with the corner its Quad X rule drives', () => {
    // Quad X rule 1 drives the rear-right motor, 2 front-right, 3 rear-left, 4 front-left.
    expect(wizardCorners(QUAD_X)).toEqual([1, 0, 3, 2])
  })

  it('choices 2, 1, 3, 4 build rule 1 from the preset\'s second rule and rule 2 from its first', () => {
    const [first, second, third, fourth] = QUAD_X.motorMixer
    expect(wizardRules(QUAD_X, [2, 1, 3, 4])).toEqual([second, first, third, fourth])
    expect(wizardRules(QUAD_X, [...WIZARD_START])).toEqual(QUAD_X.motorMixer)
  })

  it.each([
    [[1, 2, 3, 4], true],
    [[4, 3, 2, 1], true],
    [[1, 1, 3, 4], false],
    [[1, 2, 3], false],
  ])('choices %j can be applied: %s', (choices, valid) => {
    expect(wizardValid(choices)).toBe(valid)
  })
})

describe('drawing overlays', () => {
  it('puts the Quad X numbers in their corners of the image', () => {
    expect(quadXNumbers(QUAD_X.motorMixer, { width: 200, height: 160 })).toEqual([
      { text: '1', top: 116, left: 158 }, { text: '2', top: 28, left: 158 }, { text: '3', top: 116, left: 28 }, { text: '4', top: 28, left: 28 },
    ])
  })

  it('waits for an image with a size', () => {
    expect(quadXNumbers(QUAD_X.motorMixer, { width: 0, height: 0 })).toBeNull()
  })

  it('places each airplane servo output at a free marker of its axis and the motors at the throttle marker', () => {
    const rules = AIRPLANE.servoMixer.map((r) => servo(r.target, r.input))
    const labels = ['Motor 1', 'Servo 1', 'Servo 2', 'Servo 3', 'Servo 4', 'Motor 2']
    const { markers, targetColors } = airplaneMarkers(AIRPLANE, labels, rules)
    const at = (m) => [m.text, m.top, m.left]
    // The two ailerons take the two roll markers in turn; the elevator the pitch one, the rudder the yaw one.
    expect(markers.map(at)).toEqual([['S2', 151, 126], ['S3', 96, 18], ['S4', 96, 134], ['S5', 126, 52], ['S1/6', 5, 71]])
    expect(targetColors).toEqual({ 1: '#ff7f00', 2: '#ff0000', 3: '#00e000', 4: '#00a6ff' })
  })

  it('gives a flying-wing elevon, which mixes pitch and roll, the roll marker the drawing has', () => {
    const wing = mixerPreset(8)
    const rules = wing.servoMixer.map((r) => servo(r.target, r.input, r.rate))
    const { markers } = airplaneMarkers(wing, ['Motor 1', 'Servo 1', 'Servo 2'], rules)
    expect(markers.map((m) => m.text)).toEqual(['S2', 'S3', 'S1'])
  })
})

describe('output mapping', () => {
  const records = (fields) => ({
    outputs: [out(0, MS), out(0, MS), out(1, MS), out(1, MS), out(2, LED, 1)],
    overrides: {}, motorData: [1000, 1000, 0, 0, 0, 0, 0, 0], motorRules: [motor(1)], servoRules: [servo(1, 0), servo(3, 1)], ...fields,
  })

  it('names each usable output with its timer, marks LED outputs and colours it by timer', () => {
    const columns = outputMappingColumns(records())
    expect(columns.map((c) => c.name)).toEqual(['S1 (T1)', 'S2 (T1)', 'S3 (T2)', 'S4 (T2)', 'S5/LED (T3)'])
    expect(new Set(columns.map((c) => c.color)).size).toBe(3)
  })

  it.each([
    // Two motors running although one motor rule: two motor outputs; servos 1 to 3 (2 lies between the targets).
    ['motors from the running outputs, servos over the target span', {}, ['Motor 1', 'Motor 2', 'Servo 1', 'Servo 2', 'Led']],
    ['motors from the rules when more rules than running outputs', { motorData: [], motorRules: [motor(1), motor(1), motor(1)] },
      ['Motor 1', 'Motor 2', 'Motor 3', 'Servo 1', 'Led']],
    ['no servo rules, no servos', { servoRules: [] }, ['Motor 1', 'Motor 2', '-', '-', 'Led']],
    ['a timer set to servos gives its outputs to servos first', { overrides: { 0: 2 } }, ['Servo 1', 'Servo 2', 'Motor 1', 'Motor 2', 'Led']],
  ])('labels: %s', (_, fields, labels) => {
    expect(mixerOutputLabels(records(fields))).toEqual(labels)
  })
})

describe('motor and servo rules', () => {
  it('adds a motor rule at full throttle and none past 8', () => {
    expect(withMotorRuleAdded([])).toEqual([motor(1)])
    const eight = Array.from({ length: 8 }, () => motor(1))
    expect(withMotorRuleAdded(eight)).toBe(eight)
  })

  it.each([
    ['the first target of an empty list', [], 0],
    ['the lowest target not yet used', [servo(0, 0), servo(1, 1), servo(3, 2), servo(1, 4)], 2],
  ])('adds a servo rule at %s', (_, rules, target) => {
    expect(withServoRuleAdded(rules).at(-1)).toEqual({ target, input: 0, rate: 100, speed: 0, condition: -1 })
  })

  it('adds no servo rule once all 16 targets are used', () => {
    const all = Array.from({ length: 16 }, (_, t) => servo(t, 0))
    expect(withServoRuleAdded(all)).toBe(all)
  })

  it.each([[1.5, true], [-0.1, true], [1, false], [0, false], [0.5, false]])('throttle %d is outside the safe range: %s', (throttle, outside) => {
    expect(throttleOutsideSafe(motor(throttle))).toBe(outside)
  })

  it.each([[100, 2000], [-100, 1000], [0, 1500], [33, 1665]])('a MAX rule with weight %d puts out %d', (rate, value) => {
    expect(maxFixedValue(rate)).toBe(value)
  })

  it.each([
    ['throttle', '1.5', 1.5],
    ['roll', '-2.7', -2],
    ['pitch', '0.12345', 0.123],
    ['yaw', 'x', null],
    ['rate', '1500', 1000],
    ['rate', '-12.9', -12],
    ['speed', '-1', 0],
    ['speed', '', null],
  ])('%s typed %j stores %j', (field, text, stored) => {
    expect(typedRuleValue(field, text)).toBe(stored)
  })

  it('offers Flaperon Mode only with flaps or to a rule that already uses it', () => {
    const has = (list) => list.some((i) => i.index === INPUT.FLAPERON)
    expect([has(offeredInputs(0)), has(offeredInputs(1)), has(offeredInputs(0, INPUT.FLAPERON))]).toEqual([false, true, true])
    expect(SERVO_INPUTS[INPUT.MAX].key).toBe('max')
    expect(SERVO_INPUTS.find((i) => i.index === SERVO_INPUT.RC_PITCH).key).toBe('rcPitch')
    expect(SERVO_INPUTS.at(-1)).toEqual({ index: 59, key: 'rcChannel', n: 34 })
  })

  it('marks a defined logic condition that is switched off', () => {
    const choices = conditionChoices([{ enabled: 1 }, { enabled: 0 }])
    expect(choices.slice(0, 4)).toEqual([
      { value: -1, disabled: false }, { value: 0, disabled: false }, { value: 1, disabled: true }, { value: 2, disabled: false },
    ])
    expect(choices.at(-1).value).toBe(31)
  })
})

describe('a save that would renumber the motors', () => {
  it.each([
    ['rule 2 at throttle 0 of four', [motor(1), motor(0), motor(1), motor(1)], 1],
    ['two zero rules before a live one', [motor(0), motor(0), motor(1)], 0],
    ['a trailing zero rule', [motor(1), motor(1), motor(0)], -1],
    ['no zero rule', [motor(1.5), motor(-0.5)], -1],
  ])('%s: the rule to name (or -1)', (_, rules, index) => {
    expect(droppedMotorRule(rules)).toBe(index)
  })
})
