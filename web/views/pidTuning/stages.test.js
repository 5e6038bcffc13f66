import { describe, expect, it } from 'vitest'
import en from '../../locales/en/pidTuning.js'
import zh from '../../locales/zh-CN/pidTuning.js'
import {
  liveUnavailableReason, PID_STAGES, pidTuningAxisOf, selectedStageOf, stageHelpKey, stageItemGroups, vehicleKeyOf, visibleStages,
} from './stages.js'

const hasOf = (names) => {
  const set = new Set(names)
  return (name) => set.has(name)
}
const ids = (stages) => stages.map((s) => s.id)

describe('the vehicle key', () => {
  it.each([
    ['a PX4 copter', { autopilot: 12, vehicleType: 'copter' }, 'copter_px4'],
    ['a PX4 plane', { autopilot: 12, vehicleType: 'plane' }, 'plane_px4'],
    ['a PX4 rover (no table of its own)', { autopilot: 12, vehicleType: 'rover' }, 'copter_px4'],
    ['an ArduPilot plane without Q_ENABLE', { autopilot: 3, vehicleType: 'plane' }, 'plane'],
    ['an ArduPilot plane with Q_ENABLE 0', { autopilot: 3, vehicleType: 'plane', qEnable: 0 }, 'plane'],
    ['an ArduPilot QuadPlane', { autopilot: 3, vehicleType: 'plane', qEnable: 1 }, 'plane_q'],
    ['an ArduPilot sub', { autopilot: 3, vehicleType: 'sub' }, 'sub'],
    ['an ArduPilot tracker', { autopilot: 3, vehicleType: 'tracker' }, 'tracker'],
    ['an unknown family', { autopilot: 3, vehicleType: 'blimp' }, 'copter'],
  ])('%s uses %j', (_, vehicle, key) => {
    expect(vehicleKeyOf(vehicle)).toBe(key)
  })
})

describe('visible stages', () => {
  it('a copter without PSC_D_* parameters shows only the stages whose parameters exist', () => {
    const has = hasOf(['ATC_ANG_RLL_P', 'ATC_RAT_PIT_D', 'PSC_NE_POS_P', 'PSC_NE_VEL_I', 'PSC_JERK_D', 'PILOT_SPD_UP'])
    // An extra alone (PSC_JERK_D of pos_z) does not make a stage visible.
    expect(ids(visibleStages('copter', { has, listEmpty: false }))).toEqual(['angle', 'rate', 'pos_xy', 'vel_xy'])
  })

  it('a QuadPlane shows the seven VTOL stages followed by the four plane stages', () => {
    const names = PID_STAGES.plane_q.flatMap((s) => s.axes.flatMap((a) => Object.values(a.params)))
    expect(ids(visibleStages('plane_q', { has: hasOf(names), listEmpty: false }))).toEqual([
      'q_angle', 'q_rate', 'q_pos_z', 'q_vel_z', 'q_acc_z', 'q_pos_xy', 'q_vel_xy', 'rate_fw', 'servo', 'tecs', 'navl1',
    ])
  })

  it('shows every stage while the parameter list is empty, and none for a vehicle without a table', () => {
    expect(visibleStages('rover', { has: () => false, listEmpty: true })).toHaveLength(7)
    expect(visibleStages('copter', { has: () => false, listEmpty: false })).toEqual([])
    expect(visibleStages('blimp', { has: () => true, listEmpty: true })).toEqual([])
  })

  it('keeps the chosen stage while visible, else falls back to the first', () => {
    const stages = PID_STAGES.copter.slice(0, 3)
    expect(selectedStageOf(stages, 'pos_z').id).toBe('pos_z')
    expect(selectedStageOf(stages, 'vel_xy').id).toBe('angle')
    expect(selectedStageOf([], 'rate')).toBeNull()
  })
})

describe('stage names and help', () => {
  const stageKeys = new Set(Object.values(PID_STAGES).flatMap((stages) => stages.map((s) => s.nameKey)))

  it('rover position stages share the horizontal names', () => {
    expect(PID_STAGES.rover.filter((s) => s.kind === 'position' || s.kind === 'velocity').map((s) => s.nameKey))
      .toEqual(['pidTuning.stages.pos_xy', 'pidTuning.stages.vel_xy'])
  })

  it.each([['en', en], ['zh-CN', zh]])('every stage, axis and help key has a %s text', (_, catalogue) => {
    const lookup = (key) => key.split('.').slice(1).reduce((node, part) => node?.[part], catalogue)
    for (const key of stageKeys) expect(typeof lookup(key), key).toBe('string')
    const axes = new Set(Object.values(PID_STAGES).flatMap((stages) => stages.flatMap((s) => s.axes.map((a) => a.axis))))
    for (const axis of axes) expect(typeof catalogue.axes[axis], axis).toBe('string')
    for (const kind of ['rate', 'angle', 'velocity', 'acceleration', 'position', 'servo', 'energy', 'navigation', 'other']) {
      expect(typeof lookup(stageHelpKey(kind)), kind).toBe('string')
    }
  })

  it('the Chinese catalogue has every key of the English one', () => {
    const keys = (node, prefix = '') => Object.entries(node).flatMap(([k, v]) => (typeof v === 'object' ? keys(v, `${prefix}${k}.`) : [`${prefix}${k}`]))
    expect(keys(zh).sort()).toEqual(keys(en).sort())
    expect(zh.cascade).toMatch(/[\u4e00-\u9fff]/)
  })
})

describe('items and groups', () => {
  const rate = PID_STAGES.copter.find((s) => s.id === 'rate')
  const roll = rate.axes[0]

  it('groups the existing slots in slot order, extras last, and leaves out empty groups', () => {
    const has = hasOf(['ATC_RAT_RLL_FLTD', 'ATC_RAT_RLL_P', 'ATC_RAT_RLL_IMAX', 'ATC_RAT_RLL_D', 'ATC_RAT_RLL_I', 'ATC_THR_MIX_MAN', 'ATC_RATE_FF_ENAB'])
    const groups = stageItemGroups(rate, roll, { has, listEmpty: false })
    expect(groups.map((g) => [g.id, g.items.map((item) => item.param)])).toEqual([
      ['core', ['ATC_RAT_RLL_P', 'ATC_RAT_RLL_I', 'ATC_RAT_RLL_D']],
      ['limits', ['ATC_RAT_RLL_IMAX']],
      ['filters', ['ATC_RAT_RLL_FLTD']],
      ['extra', ['ATC_RATE_FF_ENAB', 'ATC_THR_MIX_MAN']],
    ])
  })

  it('shows every slot of the axis while the list is empty', () => {
    const groups = stageItemGroups(rate, roll, { has: () => false, listEmpty: true })
    expect(groups.map((g) => g.items.length)).toEqual([4, 3, 3, 3, 16])
    expect(groups.find((g) => g.id === 'filters').items.map((i) => i.slot)).toEqual(['fltt', 'flte', 'fltd'])
  })

  it('maps servo and energy slots into their groups', () => {
    const tecs = PID_STAGES.plane.find((s) => s.id === 'tecs')
    const groups = stageItemGroups(tecs, tecs.axes[0], { has: () => true, listEmpty: false })
    expect(groups[0].items.map((i) => i.slot)).toEqual(['p', 'd', 'tau'])
    expect(groups[1].items.map((i) => i.slot)).toEqual(['damp'])
  })
})

describe('live telemetry of a stage', () => {
  const stage = (key, id) => PID_STAGES[key].find((s) => s.id === id)

  it.each([
    ['a rate axis', stage('copter', 'rate'), 1, 'pitch'],
    ['an angle axis', stage('copter', 'angle'), 2, 'yaw'],
    ['the climb acceleration', stage('copter', 'acc_z'), 0, 'accel'],
    ['a velocity stage', stage('copter', 'vel_z'), 0, null],
    ['a rover steering rate', stage('rover', 'steer_rate'), 0, null],
  ])('%s reports on PID_TUNING axis %s', (_, s, axisIndex, want) => {
    expect(pidTuningAxisOf(s, s.axes[axisIndex])).toBe(want)
  })

  it.each([
    ['disconnected', false, stage('copter', 'rate'), 0, 'pidTuning.liveNeedsConnection'],
    ['a rate stage', true, stage('copter', 'rate'), 0, null],
    ['an angle stage', true, stage('copter', 'angle'), 0, null],
    ['a position stage, connected', true, stage('copter', 'pos_z'), 50, 'pidTuning.liveNoTelemetry'],
    ['an acceleration stage without history', true, stage('copter', 'acc_z'), 0, 'pidTuning.liveNoTelemetry'],
    ['an acceleration stage with history', true, stage('copter', 'acc_z'), 3, null],
  ])('%s: %s', (_, connected, s, historyLength, reason) => {
    expect(liveUnavailableReason({ connected, stage: s, axis: s.axes[0], historyLength })).toBe(reason)
  })
})
