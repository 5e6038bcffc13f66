import { describe, expect, it } from 'vitest'
import { BOX, FEATURE_BIT } from '../../stores/inavFc.js'
import {
  ADVANCED_TUNING_GROUPS, ADVANCED_TUNING_SETTING_KEYS, BAUD_RATES, BAUD_RATE_CHOICES, FEATURE_LIST,
  FEATURE_PAGE_ORDER, FLIGHT_MODES, MIXER_PRESETS, OUTPUT_USAGE, PLATFORM, PLATFORMS, SERIAL_FUNCTIONS, SERVO_INPUT,
  TIMER_COLORS, appendProgrammingEntry, createLogicCondition, createProgrammingPid, featureBit, flightModeName,
  hasFeature, hasSpecialLabel, outputColor, outputLabels, programmingEntries, programmingEntryAt, serialFunction,
  serialFunctionMask, serialFunctionNames, serialPortName, servoOutputPosition, setProgrammingEntry, timerColor,
  usableOutputCount, usedTimerIds, vtxPowerRange, withFeature,
} from './inavTables.js'

describe('serial functions', () => {
  it.each([
    [0b1000001, ['MSP', 'RX_SERIAL']],
    [(1 << 15) | (1 << 27), ['LOG', 'HEADTRACKER']],
    [(1 << 4) | (1 << 5), ['TELEMETRY_LTM', 'TELEMETRY_SMARTPORT']], // bit order, not list order
    [0x80000000, []],
  ])('mask %i reads back as %j', (mask, names) => {
    expect(serialFunctionNames(mask)).toEqual(names)
  })

  it('builds a mask from known names only', () => {
    expect(serialFunctionMask(['GPS', 'NOT_A_FUNCTION'])).toBe(2)
    expect(serialFunctionMask(['HEADTRACKER', 'LOG'])).toBe((1 << 27) | (1 << 15))
  })

  it('finds a function entry by name', () => {
    expect(serialFunction('FRSKY_OSD')).toMatchObject({ bit: 20, group: 'peripherals', defaultBaud: '250000', onePortOnly: true })
    expect(serialFunction('LOG')).toBeUndefined()
  })

  it.each([[0, 'UART1'], [7, 'UART8'], [8, 'UART8'], [9, 'UART9'], [20, 'USB VCP'], [30, 'SOFTSERIAL1'], [31, 'SOFTSERIAL2']])(
    'names port %i %s', (id, name) => expect(serialPortName(id)).toBe(name),
  )
})

describe('flight modes and tuning groups', () => {
  it('names 60 modes by distinct permanent identifiers', () => {
    expect(new Set(FLIGHT_MODES.map((m) => m.permanentId)).size).toBe(60)
    expect([flightModeName(0), flightModeName(57), flightModeName(99)]).toEqual(['ARM', 'USER3', undefined])
  })

  it('holds 11 advanced-tuning groups with 101 distinct settings', () => {
    expect(ADVANCED_TUNING_GROUPS).toHaveLength(11)
    expect(new Set(ADVANCED_TUNING_SETTING_KEYS).size).toBe(101)
  })
})

describe('consistency between the tables', () => {
  const platforms = new Map(PLATFORMS.map((p) => [p.id, p]))
  const inputs = new Set(Object.values(SERVO_INPUT))

  it('lists every platform once, by the ids the model uses', () => {
    expect(PLATFORMS.map((p) => p.id)).toEqual(Object.values(PLATFORM))
  })

  it.each(MIXER_PRESETS.map((p) => [p.id, p.name, p]))('preset %i "%s" fits its platform and the servo inputs', (_, __, preset) => {
    const platform = platforms.get(preset.platform)
    expect(platform).toBeDefined()
    if (preset.enabled) expect(platform.enabled).toBe(true)
    if (preset.hasFlaps) expect(platform.flapsPossible).toBe(true)
    for (const rule of preset.servoMixer) expect(inputs).toContain(rule.input)
    for (const marker of preset.outputs) expect(inputs).toContain(marker.input)
    for (const rule of preset.motorMixer) for (const v of Object.values(rule)) expect(Math.abs(v)).toBeLessThanOrEqual(2)
  })

  it('gives every flight mode its own box, and knows the modes the model names', () => {
    expect(FLIGHT_MODES.map((m) => m.boxId).sort((a, b) => a - b)).toEqual(Array.from({ length: 60 }, (_, i) => i))
    expect(flightModeName(BOX.ARM)).toBe('ARM')
    expect(flightModeName(BOX.FAILSAFE)).toBe('FAILSAFE')
  })

  it('keeps serial-function names and bits distinct, with baud choices for every group that has a rate', () => {
    expect(new Set(SERIAL_FUNCTIONS.map((f) => f.name)).size).toBe(SERIAL_FUNCTIONS.length)
    expect(new Set([...SERIAL_FUNCTIONS.map((f) => f.bit), 15]).size).toBe(SERIAL_FUNCTIONS.length + 1)
    for (const f of SERIAL_FUNCTIONS.filter((fn) => fn.group !== 'rx')) {
      expect(BAUD_RATE_CHOICES[f.group], f.name).toBeDefined()
      if (f.defaultBaud) expect(BAUD_RATE_CHOICES[f.group], f.name).toContain(f.defaultBaud)
    }
    for (const choices of Object.values(BAUD_RATE_CHOICES)) {
      const indices = choices.map((rate) => BAUD_RATES.indexOf(rate))
      expect(indices.every((i) => i >= 0)).toBe(true)
      expect(indices).toEqual([...indices].sort((a, b) => a - b))
    }
    expect(BAUD_RATE_CHOICES.telemetry).not.toContain('250000')
  })

  it('keeps feature bits and names distinct, lists every feature once on the pages, and knows the features named elsewhere', () => {
    expect(new Set(FEATURE_LIST.map((f) => f.bit)).size).toBe(FEATURE_LIST.length)
    expect([...FEATURE_PAGE_ORDER].sort()).toEqual(FEATURE_LIST.map((f) => f.name).sort())
    expect(featureBit('BLACKBOX')).toBe(FEATURE_BIT.BLACKBOX)
    const gatedFeatures = ADVANCED_TUNING_GROUPS.map((g) => g.gate).filter((gate) => gate.startsWith('feature:'))
    for (const gate of gatedFeatures) expect(featureBit(gate.slice('feature:'.length)), gate).toBeGreaterThanOrEqual(0)
  })
})

describe('features', () => {
  it.each([['BLACKBOX', 19], ['THR_VBAT_COMP', 0], ['FW_AUTOTRIM', 31], ['NOT_A_FEATURE', -1]])('%s has bit %i', (name, bit) => {
    expect(featureBit(name)).toBe(bit)
  })

  it('reads, sets and clears features as unsigned masks', () => {
    expect(hasFeature(0x80000000, 'FW_AUTOTRIM')).toBe(true)
    expect(hasFeature(-1 >>> 0, 'NOT_A_FEATURE')).toBe(false)
    expect(withFeature(0, 'FW_AUTOTRIM', true)).toBe(0x80000000)
    expect(withFeature(0xffffffff, 'FW_AUTOTRIM', false)).toBe(0x7fffffff)
    expect(withFeature(0xffffffff, 'VBAT', false)).toBe(0xfffffffd)
    expect(withFeature(5, 'NOT_A_FEATURE', true)).toBe(5)
  })
})

describe('video transmitter power levels', () => {
  it.each([[0, 1, 3], [1, 1, 3], [3, 1, 8], [4, 1, 8], [6, 0, 4], [255, 1, 3]])('device type %i: %i to %i', (type, min, max) => {
    expect(vtxPowerRange(type)).toEqual({ min, max })
  })
})

describe('output mapping', () => {
  const { MOTOR, SERVO, LED } = OUTPUT_USAGE
  const out = (timerId, usageFlags, specialLabels = 0) => ({ timerId, usageFlags, specialLabels })

  it('counts usable outputs and lists the timers of the first that many outputs, ascending', () => {
    const outputs = [out(9, 0), out(3, MOTOR | SERVO), out(1, SERVO), out(3, LED), out(7, MOTOR)]
    expect(usableOutputCount(outputs)).toBe(4)
    expect(usedTimerIds(outputs)).toEqual([1, 3, 9])
    expect(usableOutputCount([out(1, 1 << 5)])).toBe(0)
  })

  it('colours timers by their rank, cyclically, and an unknown timer with the first colour', () => {
    const outputs = Array.from({ length: 8 }, (_, i) => out(10 - i, MOTOR))
    expect(timerColor(outputs, 3)).toBe(TIMER_COLORS[0])
    expect(timerColor(outputs, 9)).toBe(TIMER_COLORS[6])
    expect(timerColor(outputs, 10)).toBe(TIMER_COLORS[0])
    expect(timerColor(outputs, 42)).toBe(TIMER_COLORS[0])
    expect(outputColor(outputs, outputs[1])).toBe(TIMER_COLORS[6])
  })

  it('marks outputs whose special label is 1', () => {
    expect([0, 1, 2].map((specialLabels) => hasSpecialLabel(out(1, LED, specialLabels)))).toEqual([false, true, false])
  })

  it.each([[0, 2], [1, 4], [2, undefined]])('puts servo %i on output %s, counted from the first usable output', (servo, position) => {
    const outputs = [out(1, 0), out(1, MOTOR), out(1, SERVO), out(2, LED), out(2, SERVO | MOTOR)]
    expect(servoOutputPosition(outputs, servo)).toBe(position)
  })

  it.each([
    ['a servo timer fills servos first and a motor takes the rest',
      [out(1, MOTOR | SERVO), out(1, MOTOR | SERVO)], { 1: 2 }, 1, [1], ['Servo 1', 'Motor 1']],
    ['without overrides motors come before servos, then LEDs',
      [out(1, MOTOR | SERVO), out(1, MOTOR | SERVO), out(2, SERVO | LED), out(2, LED)], {}, 1, [4], ['Motor 1', 'Servo 4', 'Led', 'Led']],
    ['a motor timer keeps its outputs for motors even when they come last',
      [out(1, MOTOR | SERVO), out(2, MOTOR | SERVO)], { 2: 1 }, 1, [3], ['Servo 3', 'Motor 1']],
    ['labels start at the first usable output; outputs beyond the budgets get "-"',
      [out(1, 0), out(1, MOTOR), out(1, MOTOR), out(1, MOTOR)], {}, 2, [], ['Motor 1', 'Motor 2', '-']],
    ['an output that cannot drive a servo is not one on a servo timer',
      [out(1, MOTOR), out(1, SERVO)], { 1: 2 }, 0, [5, 6], ['-', 'Servo 5']],
  ])('labels outputs: %s', (_, outputs, overrides, motors, servos, labels) => {
    expect(outputLabels(outputs, overrides, motors, servos)).toEqual(labels)
  })
})

describe('programming records and lists', () => {
  it('makes fresh default records', () => {
    const condition = createLogicCondition()
    expect(condition).toEqual({
      enabled: 0, activatorId: -1, operation: 0, operandAType: 0, operandAValue: 0, operandBType: 0, operandBValue: 0, flags: 0,
    })
    condition.enabled = 1
    expect(createLogicCondition().enabled).toBe(0)
    expect(Object.values(createProgrammingPid()).every((v) => v === 0)).toBe(true)
    expect(Object.keys(createProgrammingPid())).toHaveLength(9)
  })

  it('appends, sets and reads entries, in place, treating a missing list as empty', () => {
    const list = [createLogicCondition()]
    expect(appendProgrammingEntry(list, 'b')).toBe(list)
    expect(setProgrammingEntry(list, 0, 'a')).toBe(list)
    expect(list).toEqual(['a', 'b'])
    expect([programmingEntryAt(list, 1), programmingEntryAt(list, 2), programmingEntryAt(null, 0)]).toEqual(['b', undefined, undefined])
    expect(programmingEntries(undefined)).toEqual([])
    expect(appendProgrammingEntry(undefined, 'x')).toEqual(['x'])
  })
})
