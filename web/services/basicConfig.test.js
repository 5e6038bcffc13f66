import { describe, expect, it } from 'vitest'
import en from '../locales/en.js'
import zh from '../locales/zh-CN.js'
import {
  ARMING_CHECK_BITS, BATTERY_CHEMISTRIES, FAILSAFE_GROUPS, FENCE_ACTIONS, FENCE_TYPE_BITS, FRAME_CLASSES, FRAME_TYPES,
  FRAME_TYPES_BY_CLASS, RC_OPTION_GROUPS, RC_OPTIONS_BY_VEHICLE, SERIAL_PROTOCOLS, SERVO_FUNCTION_GROUPS, TUNING_GROUPS,
  calcInitialParams, rcOptionGroupsFor,
} from './basicConfig.js'

const asRecord = (list) => Object.fromEntries(list.map(({ param, value }) => [param, value]))
const ORDER = [
  'INS_GYRO_FILTER', 'INS_ACCEL_FILTER', 'ATC_ACCEL_R_MAX', 'ATC_ACCEL_P_MAX', 'ATC_ACCEL_Y_MAX', 'ATC_RAT_RLL_FLTT',
  'ATC_RAT_PIT_FLTT', 'ATC_RAT_YAW_FLTT', 'MOT_THST_EXPO', 'MOT_THST_HOVER', 'MOT_BAT_VOLT_MAX', 'MOT_BAT_VOLT_MIN',
  'BATT_ARM_VOLT', 'BATT_LOW_VOLT', 'BATT_CRT_VOLT',
]

describe('initial parameters', () => {
  // Worked by hand: filters and limits from the size class, volts = cells × volts per cell, half up.
  it.each([
    [5, 4, 'lipo', [40, 20, 110000, 110000, 27000, 20, 20, 30, 0.65, 0.35, 16.8, 13.2, 16, 14, 13.2]],
    // 6 × 4.35 × 0.95 = 24.795 rounds up to 24.8.
    [10, 6, 'lipohv', [20, 10, 80000, 80000, 18000, 10, 10, 15, 0.55, 0.35, 26.1, 20.4, 24.8, 21.6, 20.4]],
    // Filters 7.5 and 11.25 round to 8 and 11.
    [15, 12, 'liion', [15, 10, 50000, 50000, 9000, 8, 8, 11, 0.55, 0.35, 49.2, 36, 46.7, 38.4, 36]],
  ])('%i-inch props, %i cells of %s', (prop, cells, chemistry, expected) => {
    const list = calcInitialParams(prop, cells, chemistry)
    expect(list.map((r) => r.param)).toEqual(ORDER)
    expect(list.map((r) => r.value)).toEqual(expected)
  })

  // Each class ends at its size: 4, 7, 10 and 15 inches belong to the smaller class.
  it.each([
    [4, 80, 40, 160000, 40000, 0.65],
    [5, 40, 20, 110000, 27000, 0.65],
    [7, 40, 20, 110000, 27000, 0.65],
    [8, 20, 10, 80000, 18000, 0.55],
    [10, 20, 10, 80000, 18000, 0.55],
    [11, 15, 10, 50000, 9000, 0.55],
    [15, 15, 10, 50000, 9000, 0.55],
    [16, 10, 5, 36000, 5000, 0.55],
  ])('%i inches: gyro %i Hz, accel filter %i, limits %i / %i, expo %f', (prop, gyro, accel, rollPitch, yaw, expo) => {
    const r = asRecord(calcInitialParams(prop, 4, 'lipo'))
    expect([r.INS_GYRO_FILTER, r.INS_ACCEL_FILTER, r.ATC_ACCEL_R_MAX, r.ATC_ACCEL_Y_MAX, r.MOT_THST_EXPO]).toEqual([gyro, accel, rollPitch, yaw, expo])
  })

  it('takes an unknown chemistry as LiPo', () => {
    expect(calcInitialParams(5, 3, 'nimh')).toEqual(calcInitialParams(5, 3, 'lipo'))
  })
})

describe('RC channel options', () => {
  const optionValues = (groups) => groups.flatMap((g) => g.options.map((o) => o.value))

  it('keeps only what a plane offers: no motor interlock, the old arm switch stays', () => {
    const arm = rcOptionGroupsFor('plane').find((g) => g.key === 'grpArm')
    expect(arm.options.map((o) => o.value)).not.toContain(32)
    expect(arm.options.map((o) => o.value)).toContain(41)
  })

  it.each(['sub', 'tracker', undefined])('gives a %s the copter set', (vehicle) => {
    expect(rcOptionGroupsFor(vehicle)).toEqual(rcOptionGroupsFor('copter'))
  })

  // A vehicle's value without a row in the groups would never be offered at all.
  it.each(Object.keys(RC_OPTIONS_BY_VEHICLE))('offers the %s every option of its list, each once', (vehicle) => {
    const offered = optionValues(rcOptionGroupsFor(vehicle))
    expect(offered.sort((a, b) => a - b)).toEqual([...RC_OPTIONS_BY_VEHICLE[vehicle]].sort((a, b) => a - b))
  })
})

describe('tables and their texts', () => {
  const valuesOf = (groups) => groups.flatMap((g) => g.options.map((o) => o.value))
  const duplicates = (list) => list.filter((v, i) => list.indexOf(v) !== i)

  it.each([
    ['servo functions', valuesOf(SERVO_FUNCTION_GROUPS)],
    ['RC options', valuesOf(RC_OPTION_GROUPS)],
    ['serial protocols', SERIAL_PROTOCOLS.map((p) => p.value)],
  ])('lists each of the %s once', (_, list) => {
    expect(duplicates(list)).toEqual([])
  })

  it('allows frame types only of the type table', () => {
    const types = new Set(FRAME_TYPES.map((t) => t.value))
    expect(Object.values(FRAME_TYPES_BY_CLASS).flat().filter((v) => !types.has(v))).toEqual([])
    expect(FRAME_CLASSES.map((c) => c.value).sort((a, b) => a - b)).toEqual(Object.keys(FRAME_TYPES_BY_CLASS).map(Number))
  })

  const get = (catalogue, key) => key.split('.').reduce((node, part) => node?.[part], catalogue)
  const labelKeys = [
    ...SERIAL_PROTOCOLS,
    ...[SERVO_FUNCTION_GROUPS, RC_OPTION_GROUPS].flatMap((groups) => groups.flatMap((g) => [g, ...(groups === RC_OPTION_GROUPS ? [] : g.options)])),
    ...Object.values(FAILSAFE_GROUPS).flat().flatMap((g) => [g, ...g.items, ...g.items.flatMap((i) => i.options ?? [])]),
    ...Object.values(TUNING_GROUPS).flat().flatMap((g) => [g, ...g.items]),
    ...FRAME_CLASSES, ...FRAME_TYPES, ...ARMING_CHECK_BITS, ...FENCE_TYPE_BITS, ...Object.values(FENCE_ACTIONS).flat(),
    ...BATTERY_CHEMISTRIES,
  ].map((row) => row.labelKey)
  const rcKeys = RC_OPTION_GROUPS.flatMap((g) => g.options.flatMap((o) => [`rcOptions.${o.key}.name`, `rcOptions.${o.key}.desc`]))

  it.each([['en', en], ['zh-CN', zh]])('has every label in %s', (_, catalogue) => {
    expect([...labelKeys, ...rcKeys].filter((key) => typeof get(catalogue, key) !== 'string')).toEqual([])
  })
})
