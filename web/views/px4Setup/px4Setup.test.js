import { describe, expect, it, vi } from 'vitest'
import {
  airframeOf, customAirframeId, fieldKind, PX4_AIRFRAMES, PX4_TABS, rebootFromPx4Page, rotorCount, shownTab, visibleTabs,
} from './px4Setup.js'

const hasOnly = (...names) => (name) => names.includes(name)
const ids = (tabs) => tabs.map((t) => t.id)

describe('tabs a vehicle has', () => {
  it.each([
    ['a vehicle with nothing of the page', [], ['motorTest']],
    ['only SYS_AUTOSTART', ['SYS_AUTOSTART'], ['frame', 'motorTest']],
    ['one flight-mode slot', ['COM_FLTMODE4'], ['modes', 'motorTest']],
    ['only the return altitude', ['RTL_RETURN_ALT'], ['failsafe', 'motorTest']],
    ['one EKF2 noise', ['EKF2_MAG_GATE'], ['ekf', 'motorTest']],
    ['a second MAVLink instance', ['MAV_1_RATE'], ['telemetry', 'motorTest']],
    ['one OSD setting, the mission defaults', ['OSD_SYMBOLS', 'COM_DISARM_LAND'], ['mission', 'osd', 'motorTest']],
    ['no EKF2 parameter at all', ['SYS_AUTOSTART', 'RC_MAP_FLTMODE', 'NAV_RCL_ACT', 'MIS_TAKEOFF_ALT', 'MAV_0_MODE', 'OSD_LOG_LEVEL'],
      ['frame', 'modes', 'failsafe', 'mission', 'telemetry', 'osd', 'motorTest']],
  ])('%s', (_, names, want) => {
    expect(ids(visibleTabs(hasOnly(...names)))).toEqual(want)
  })

  it('keeps only the failsafe sections and fields the vehicle has', () => {
    const failsafe = visibleTabs(hasOnly('GF_ACTION', 'RTL_LAND_DELAY', 'RTL_RETURN_ALT')).find((t) => t.id === 'failsafe')
    expect(failsafe.sections.map((s) => [s.id, s.fields.map((f) => f.param)])).toEqual([
      ['geofence', ['GF_ACTION']],
      ['returnMode', ['RTL_RETURN_ALT', 'RTL_LAND_DELAY']],
    ])
  })

  it('names the six mode slots and the three MAVLink instances by their number', () => {
    const all = visibleTabs(() => true)
    const modes = all.find((t) => t.id === 'modes').sections[0].fields
    expect(modes.map((f) => [f.param, f.labelArgs?.n])).toEqual([
      ['RC_MAP_FLTMODE', undefined], ...[1, 2, 3, 4, 5, 6].map((n) => [`COM_FLTMODE${n}`, n]),
    ])
    const telemetry = all.find((t) => t.id === 'telemetry').sections[0].fields
    expect(telemetry.map((f) => `${f.param}:${f.labelArgs.i}`)).toEqual(['MAV_0_MODE:0', 'MAV_0_RATE:0', 'MAV_1_MODE:1', 'MAV_1_RATE:1', 'MAV_2_MODE:2', 'MAV_2_RATE:2'])
  })

  it('gives every field a range its step fits and no parameter twice', () => {
    const fields = PX4_TABS.flatMap((t) => t.sections.flatMap((s) => s.fields))
    expect(new Set(fields.map((f) => f.param)).size).toBe(fields.length)
    for (const f of fields.filter((field) => field.kind === 'number')) {
      expect(f.min, f.param).toBeLessThan(f.max)
      expect(f.step, f.param).toBeGreaterThan(0)
      expect(f.step, f.param).toBeLessThanOrEqual(f.max - f.min)
    }
  })

  it.each([
    ['the chosen one while shown', ['frame', 'ekf', 'motorTest'], 'ekf', 'ekf'],
    ['the first shown when the chosen one went', ['modes', 'motorTest'], 'frame', 'modes'],
    ['the motor test when nothing else is left', ['motorTest'], 'osd', 'motorTest'],
  ])('selects %s', (_, shown, chosen, want) => {
    expect(shownTab(shown.map((id) => ({ id })), chosen)).toBe(want)
  })

  it.each([
    ['an enum with metadata values', 'enum', [{ value: 0, label: 'Off' }], 'enum'],
    ['an enum without any', 'enum', [], 'number'],
    ['a number field, values or not', 'number', [{ value: 0, label: 'Off' }], 'number'],
  ])('shows %s as a %s field', (_, kind, values, want) => {
    expect(fieldKind({ kind }, values)).toBe(want)
  })
})

describe('airframes', () => {
  it.each([
    [4001, 'Generic Quadcopter X'],
    [4001.2, 'Generic Quadcopter X'],
    [13050, 'BlueROV2 Heavy'],
    [50003, 'SITL Plane (rc_cessna)'],
    [4999, null],
    [undefined, null],
  ])('SYS_AUTOSTART %s is %s', (value, name) => {
    expect(airframeOf(value)?.name ?? null).toBe(name)
  })

  it('lists each airframe number once, in six groups', () => {
    const numbers = PX4_AIRFRAMES.flatMap((g) => g.airframes.map((a) => a.id))
    expect(new Set(numbers).size).toBe(numbers.length)
    expect(PX4_AIRFRAMES.map((g) => g.name)).toEqual(['Multi-rotor', 'Fixed-wing', 'VTOL', 'Rover', 'Submarine', 'Simulation (HIL/SITL)'])
  })

  it.each([
    ['0', 0],
    ['9999999', 9999999],
    [' 4012 ', 4012],
    ['10000000', null],
    ['-1', null],
    ['4001.5', null],
    ['1e3', null],
    ['', null],
    ['abc', null],
  ])('custom ID %j stages %s', (input, want) => {
    expect(customAirframeId(input)).toBe(want)
  })
})

describe('motors offered to the test', () => {
  it.each([
    [6, 6], [1, 1], [12, 12], [4, 4],
    [0, 8], [16, 8], [13, 8], [-2, 8], [4.5, 8], [undefined, 8], [Number.NaN, 8],
  ])('CA_ROTOR_COUNT %s gives %s buttons', (value, want) => {
    expect(rotorCount(value)).toBe(want)
  })
})

describe('Reboot FC', () => {
  function page({ armed = false, connected = true, answer = true, armsWhileAsked = false } = {}) {
    const state = { armed }
    const dialog = {
      alert: vi.fn(async () => {}),
      confirm: vi.fn(async () => {
        if (armsWhileAsked) state.armed = true
        return answer
      }),
    }
    const startReboot = vi.fn()
    const parameters = { loading: false, refresh: vi.fn() }
    const run = () => rebootFromPx4Page({
      connected: () => connected, isArmed: () => state.armed, dialog, t: (key) => key, startReboot, parameters,
    })
    return { dialog, startReboot, parameters, run }
  }

  it.each([
    ['armed: the alert, no question, no reboot', { armed: true }, false, 'alert'],
    ['disarmed and confirmed: the reboot starts', {}, true, 'confirm'],
    ['disarmed and declined: nothing', { answer: false }, false, 'confirm'],
    ['armed while the question was open: refused', { armsWhileAsked: true }, false, 'both'],
  ])('%s', async (_, options, started, asked) => {
    const p = page(options)
    expect(await p.run()).toBe(started)
    expect(p.startReboot).toHaveBeenCalledTimes(started ? 1 : 0)
    expect(p.dialog.confirm).toHaveBeenCalledTimes(asked === 'alert' ? 0 : 1)
    expect(p.dialog.alert).toHaveBeenCalledTimes(asked === 'confirm' ? 0 : 1)
    if (asked !== 'confirm') expect(p.dialog.alert.mock.calls[0][0]).toBe('px4Setup.frame.armedNoReboot')
  })

  it('reads the parameters again once the vehicle is back, unless a download already runs', async () => {
    const p = page()
    await p.run()
    const { onComplete } = p.startReboot.mock.calls[0][0]
    expect(p.parameters.refresh).not.toHaveBeenCalled()
    onComplete()
    expect(p.parameters.refresh).toHaveBeenCalledTimes(1)
    p.parameters.loading = true
    onComplete()
    expect(p.parameters.refresh).toHaveBeenCalledTimes(1)
  })
})
