import { describe, expect, it } from 'vitest'
import { runDiagnostics } from './diagnostics.js'
import { parsedLog, series } from './fixtures/parsedLog.js'

const vibe = (columns) => ({ VIBE: { format: 'fffIII', labels: 'VibeX,VibeY,VibeZ,Clip0,Clip1,Clip2', columns } })
const gpsStatus = (statuses, label = 'Status') => series('GPS', label, statuses, 'B')
const err = (rows) => ({ ERR: { format: 'QBB', labels: 'TimeUS,Subsys,ECode', rows } })
const repeat = (n, value) => new Array(n).fill(value)

// The results of the checks whose ids match, as [id, severity, detail].
const results = (types, ids) => runDiagnostics(parsedLog(types))
  .filter((result) => ids.test(result.id))
  .map(({ id, severity, detail }) => [id, severity, detail])

describe('runDiagnostics', () => {
  it.each([
    ['no VIBE', {}, /^vibe/, [['vibe', 'warning', 'No VIBE data in log']]],
    ['X near the limit, Z fine, no clipping', vibe({ VibeX: [3, 25], VibeY: [10, 2], VibeZ: [35, 1] }), /^vibe/, [
      ['vibe-xy', 'warning', 'Peak X: 25.0, Y: 10.0 m/s² (approaching limit)'],
      ['vibe-z', 'good', 'Peak Z: 35.0 m/s² — within limits'],
      ['vibe-clip', 'good', 'No clipping events'],
    ]],
    ['peaks of absolute values over the limits, clipping summed over rows', vibe({
      VibeX: [1, 2], VibeY: [-31, 4], VibeZ: [-40.5, 0], Clip0: [1, 2], Clip1: [0, 0], Clip2: [0, 3],
    }), /^vibe/, [
      ['vibe-xy', 'error', 'Peak X: 2.0, Y: 31.0 m/s² (limit: 30)'],
      ['vibe-z', 'error', 'Peak Z: 40.5 m/s² (limit: 40)'],
      ['vibe-clip', 'error', '6 clipping events — accelerometer saturated'],
    ]],
    ['at the limits themselves', vibe({ VibeX: [30], VibeY: [0], VibeZ: [40] }), /^vibe-(xy|z)$/, [
      ['vibe-xy', 'warning', 'Peak X: 30.0, Y: 0.0 m/s² (approaching limit)'],
      ['vibe-z', 'good', 'Peak Z: 40.0 m/s² — within limits'],
    ]],
    ['VIBE without clip fields reads them as 0', vibe({ VibeX: [1], VibeY: [1], VibeZ: [1] }), /^vibe-clip/, [
      ['vibe-clip', 'good', 'No clipping events'],
    ]],

    ['no MAG', {}, /^compass/, []],
    ['largest offset vector within limits', { MAG: { format: 'hhh', labels: 'MOfsX,MOfsY,MOfsZ', rows: [[300, -400, 0], [10, 0, 0]] } },
      /^compass/, [['compass-ofs', 'good', 'Max offset: 500 — within limits']]],
    ['offset vector over 600', { MAG: { format: 'hhh', labels: 'MOfsX,MOfsY,MOfsZ', rows: [[600, 100, 0]] } },
      /^compass/, [['compass-ofs', 'error', 'Max offset: 608 (limit: 600)']]],

    ['no GPS', {}, /^gps/, [['gps', 'warning', 'No GPS data in log']]],
    ['5 of 100 rows below 3D fix', gpsStatus([...repeat(95, 3), ...repeat(5, 2)]), /^gps/,
      [['gps', 'warning', '5.0% below 3D Fix (5/100)']]],
    ['10 of 100 bad is still a warning', gpsStatus([...repeat(90, 4), ...repeat(10, 1)]), /^gps/,
      [['gps', 'warning', '10.0% below 3D Fix (10/100)']]],
    ['11 of 100 bad', gpsStatus([...repeat(89, 3), ...repeat(11, 0)]), /^gps/,
      [['gps', 'error', '11.0% below 3D Fix (11/100)']]],
    ['Fix when there is no Status', gpsStatus([...repeat(19, 3), 1], 'Fix'), /^gps/, [['gps', 'warning', '5.0% below 3D Fix (1/20)']]],
    ['all rows with a fix', gpsStatus([3, 4, 6]), /^gps/, [['gps', 'good', 'All samples have 3D Fix or better']]],
    ['GPS without a status column', series('GPS', 'Lat', [1, 2], 'L'), /^gps/, []],

    ['smallest positive VCC', series('POWR', 'Vcc', [0, 5.1, 4.9]), /^power/, [['power-vcc', 'good', 'Min VCC: 4.90V — stable']]],
    ['VCCFloat below 4.6', series('POWR', 'VCCFloat', [5, 4.5]), /^power/, [['power-vcc', 'error', 'Min VCC: 4.50V (should be > 4.6V)']]],
    ['no positive VCC', series('POWR', 'Vcc', [0, 0]), /^power/, []],

    ['battery at 10.2 V', series('BAT', 'Volt', [12.4, 10.2, 0]), /^batt/, [['batt-volt', 'good', 'Min voltage: 10.2V']]],
    ['battery at 9.8 V', series('BAT', 'Volt', [11, 9.8]), /^batt/, [['batt-volt', 'error', 'Min voltage: 9.8V — critically low']]],
    ['BAT without Volt', series('BAT', 'Curr', [3]), /^batt/, []],

    ['no ERR', {}, /^(err|crash)/, [['errors', 'good', 'No error events logged']]],
    ['ERR rows whose codes are all 0', err([[1, 3, 0], [2, 5, 0]]), /^(err|crash)/, [['errors', 'good', 'No error events logged']]],
    ['a crash check error', err([[1, 12, 1]]), /^(err|crash)/, [
      ['err-12', 'error', '1 event(s)'],
      ['crash', 'error', '1 crash event(s) detected'],
    ]],
    ['subsystems counted and listed in ascending number', err([[1, 40, 2], [2, 2, 1], [3, 40, 1], [4, 2, 0], [5, 17, 3]]), /^(err|crash)/, [
      ['err-2', 'warning', '1 event(s)'],
      ['err-17', 'error', '1 event(s)'],
      ['err-40', 'warning', '2 event(s)'],
    ]],

    ['NKF4 variances', { NKF4: { format: 'fff', labels: 'SV,SH,SP', rows: [[0.9, 0.6, 0.1], [0.2, 0.1, 0.5]] } }, /^ekf/, [
      ['ekf-vel', 'error', 'Max variance: 0.900 (limit: 0.8)'],
      ['ekf-posh', 'warning', 'Max variance: 0.600'],
      ['ekf-posv', 'good', 'Max variance: 0.500 — normal'],
    ]],
    ['XKF4 when there is no NKF4, a missing field as 0', { XKF4: { format: 'ff', labels: 'SV,SH', rows: [[0.1, 0.81]] } }, /^ekf/, [
      ['ekf-vel', 'good', 'Max variance: 0.100 — normal'],
      ['ekf-posh', 'error', 'Max variance: 0.810 (limit: 0.8)'],
      ['ekf-posv', 'good', 'Max variance: 0.000 — normal'],
    ]],

    ['brownout flag in bit 0', series('POWR', 'Flags', [0, 1, 3, 2], 'H'), /^brownout/, [['brownout', 'error', '2 brownout event(s)']]],
    ['flags without bit 0', series('POWR', 'Flags', [2, 4], 'H'), /^brownout/, []],

    ['4 of 10 rows tracking poorly', { CTUN: { format: 'ff', labels: 'DCRt,CRt', rows: [
      [6, 0], [-3, 3], [2, 8], [-2, 4], ...repeat(6, [1, 1]),
    ] } }, /^climb/, [['climb', 'warning', '40% poor tracking']]],
    ['exactly 30 % and small demands do not count', { CTUN: { format: 'ff', labels: 'DCRt,CRt', rows: [
      [6, 0], [-3, 3], [2, 8], [1, 9], [0.5, -6], ...repeat(5, [1, 1]),
    ] } }, /^climb/, []],
  ])('%s', (_name, types, ids, expected) => {
    expect(results(types, ids)).toEqual(expected)
  })

  it('runs the checks in order with titles and suggestions', () => {
    const log = parsedLog({
      ...vibe({ VibeX: [35], VibeY: [1], VibeZ: [1], Clip0: [0], Clip1: [0], Clip2: [0] }),
      ...gpsStatus([3, 1]),
      ...err([[1, 25, 1]]),
      ...series('BAT', 'Volt', [9]),
      ...series('CTUN', 'DCRt', [3]),
    })
    expect(runDiagnostics(log)).toEqual([
      { id: 'vibe-xy', severity: 'error', title: 'Vibration X/Y', detail: 'Peak X: 35.0, Y: 1.0 m/s² (limit: 30)', suggestion: 'Check propeller balance, motor mounts, and frame stiffness' },
      { id: 'vibe-z', severity: 'good', title: 'Vibration Z', detail: 'Peak Z: 1.0 m/s² — within limits' },
      { id: 'vibe-clip', severity: 'good', title: 'IMU Clipping', detail: 'No clipping events' },
      { id: 'gps', severity: 'error', title: 'GPS Quality', detail: '50.0% below 3D Fix (1/2)', suggestion: 'Check GPS antenna placement and sky view' },
      { id: 'err-25', severity: 'error', title: 'Error: ThrustLoss', detail: '1 event(s)' },
      { id: 'batt-volt', severity: 'error', title: 'Battery Voltage', detail: 'Min voltage: 9.0V — critically low', suggestion: 'Battery discharged too far. Check failsafe voltage settings' },
      // CTUN without CRt reads it as 0: a demand of 3 m/s met by nothing is not off by more than 5.
    ])
  })

  it('names unknown subsystems and gives nothing for no log', () => {
    expect(runDiagnostics(parsedLog(err([[1, 99, 4]]))).find((r) => r.id === 'err-99').title).toBe('Error: Subsys_99')
    expect(runDiagnostics(null)).toEqual([])
  })
})
