import { describe, expect, it } from 'vitest'
import { ADVANCED_TUNING_GROUPS } from '../../../services/inav/inavTables.js'
import { lookupChoices, numberFromText, settingLimits, tuningLayout, tuningWarnings } from './tuningRules.js'

const craft = (airplane, multirotor, features = []) => ({ airplane, multirotor, hasFeature: (name) => features.includes(name) })
const ids = (groups) => groups.map((g) => g.id)
const settingOf = (key) => ADVANCED_TUNING_GROUPS.flatMap((g) => g.settings).find((s) => s.key === key)

describe('which groups the page shows, in which order', () => {
  const AIRPLANE = ['airplaneLaunch', 'fixedWingLanding', 'powerConfiguration', 'fixedWingNavigation']
  const MULTIROTOR = ['multirotorNavigation', 'multirotorBraking']
  const GENERIC = ['rthConfiguration', 'generalNavigation', 'waypointConfiguration', 'autoLanding']

  it.each([
    ['a multirotor', craft(false, true), [...MULTIROTOR], GENERIC],
    ['an airplane', craft(true, false), [...AIRPLANE], GENERIC],
    ['a rover (neither)', craft(false, false), [...AIRPLANE, ...MULTIROTOR], GENERIC],
    ['a multirotor with geozones', craft(false, true, ['GEOZONE']), MULTIROTOR,
      ['rthConfiguration', 'geozoneSettings', 'generalNavigation', 'waypointConfiguration', 'autoLanding']],
  ])('%s', (_, c, platform, generic) => {
    const layout = tuningLayout(c)
    expect([ids(layout.platformGroups), ids(layout.genericGroups), layout.genericHeaded]).toEqual([platform, generic, true])
  })

  it('heads the generic block only when a platform block comes before it', () => {
    const commonOnly = ADVANCED_TUNING_GROUPS.filter((g) => g.gate === 'common')
    expect(tuningLayout(craft(false, true), commonOnly).genericHeaded).toBe(false)
  })

  it.each([
    ['an airplane', craft(true, false), false],
    ['a multirotor', craft(false, true), true],
    ['a rover', craft(false, false), true],
  ])('shows tail-first return on %s: %s', (_, c, shown) => {
    const rth = tuningLayout(c).genericGroups.find((g) => g.id === 'rthConfiguration')
    expect(rth.settings.some((s) => s.key === 'nav_rth_tail_first')).toBe(shown)
    expect(rth.settings.some((s) => s.key === 'nav_rth_altitude')).toBe(true)
  })
})

describe('lookup choices', () => {
  it.each([
    ['from 0', { min: 0, options: ['RIGHT', 'LEFT', 'YAW'] }, [[0, 'RIGHT'], [1, 'LEFT'], [2, 'YAW']]],
    ['from 1', { min: 1, options: ['START', 'RESUME', 'SWITCH'] }, [[1, 'START'], [2, 'RESUME'], [3, 'SWITCH']]],
    ['of an unknown setting', undefined, []],
  ])('give each value name the setting min plus its position (%s)', (_, entry, choices) => {
    expect(lookupChoices(entry).map((c) => [c.value, c.label])).toEqual(choices)
  })
})

describe('the value a typed box stores', () => {
  const known = (min, max) => ({ available: true, min, max, type: 'uint16_t' })

  it.each([
    ['nav_fw_launch_thr', '', 1000],
    ['nav_fw_launch_thr', '500', 1000],
    ['nav_fw_launch_thr', '2500', 2000],
    ['nav_fw_launch_thr', '1234.7', 1234],
    ['nav_fw_launch_thr', 'abc', 1000],
    ['nav_rth_altitude', '', 0],
    ['nav_rth_altitude', '-30', 0],
    ['failsafe_mission_delay', '', 0],
    ['failsafe_mission_delay', '-7', -1],
    ['cruise_power', '5000000000', 4294967295],
  ])('%s typed as %j stores %j', (key, text, stored) => {
    const setting = settingOf(key)
    expect(numberFromText(setting, known(setting.min, setting.max), text)).toBe(stored)
  })

  it('keeps within the narrower of the page and the controller ranges, and ignores limits of a setting it lacks', () => {
    const setting = settingOf('nav_fw_bank_angle') // 5..80
    expect(settingLimits(setting, known(10, 60))).toEqual({ min: 10, max: 60 })
    expect(numberFromText(setting, known(10, 60), '')).toBe(10)
    expect(settingLimits(setting, { available: false, min: 0, max: 0 })).toEqual({ min: 5, max: 80 })
  })
})

describe('marked boxes', () => {
  const settings = (values, unavailable = []) => Object.fromEntries(Object.entries(values)
    .map(([name, value]) => [name, { value, available: !unavailable.includes(name) }]))

  it.each([
    ['idle throttle 1100 with an idle motor delay', { nav_fw_launch_idle_thr: 1100, nav_fw_launch_idle_motor_delay: 500 }, ['nav_fw_launch_idle_thr']],
    ['an empty idle throttle with wiggle to wake', { nav_fw_launch_idle_thr: '', nav_fw_launch_wiggle_to_wake_idle: 1 }, ['nav_fw_launch_idle_thr']],
    ['idle throttle 1150 with an idle motor delay', { nav_fw_launch_idle_thr: 1150, nav_fw_launch_idle_motor_delay: 500 }, []],
    ['a low idle throttle while launch does not idle', { nav_fw_launch_idle_thr: 1000, nav_fw_launch_idle_motor_delay: 0, nav_fw_launch_wiggle_to_wake_idle: 0 }, []],
    ['home altitude 500 with linear descent', { nav_rth_home_altitude: 500, nav_rth_use_linear_descent: 1 }, ['nav_rth_home_altitude']],
    ['home altitude 500 without linear descent', { nav_rth_home_altitude: 500, nav_rth_use_linear_descent: 0 }, []],
    ['home altitude 1000 with linear descent', { nav_rth_home_altitude: 1000, nav_rth_use_linear_descent: 1 }, []],
  ])('%s', (_, values, marked) => {
    expect(tuningWarnings(settings(values))).toEqual(marked)
  })

  it('marks no box of a setting the controller lacks', () => {
    const values = { nav_fw_launch_idle_thr: 0, nav_fw_launch_idle_motor_delay: 500 }
    expect(tuningWarnings(settings(values, ['nav_fw_launch_idle_thr']))).toEqual([])
  })
})
