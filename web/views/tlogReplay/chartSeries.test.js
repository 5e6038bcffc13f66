import { describe, expect, it } from 'vitest'
import { buildChartSeries, initialActiveGroups } from './chartSeries.js'

const T0 = 1700000000000

function result(columns, times = [T0, T0 + 500, T0 + 1000]) {
  return { startTime: T0, times: Float64Array.from(times), column: (m, f) => Float64Array.from(columns[`${m}.${f}`] ?? times.map(() => NaN)) }
}

describe('chart series', () => {
  it('starts with speed and altitude, scaled to km/h, against seconds since the start, gaps kept', () => {
    const series = buildChartSeries(result({ 'VFR_HUD.groundspeed': [0, 10, NaN], 'VFR_HUD.alt': [1, 2, 3] }), initialActiveGroups())
    expect(series.map((s) => [s.labelKey, s.color])).toEqual([
      ['flightTelemetry.groundSpeed', '#5470c6'],
      ['flightTelemetry.airSpeed', '#91cc75'],
      ['flightTelemetry.altRel', '#fac858'],
      ['flightTelemetry.climbRate', '#ee6666'],
    ])
    expect(series[0].data).toEqual([[0, 0], [0.5, 36], [1, null]])
    expect(series[1].data.every(([, y]) => y === null)).toBe(true)
  })

  it('gives colours in order of appearance over the active groups only', () => {
    const series = buildChartSeries(result({ 'ATTITUDE.roll': [Math.PI, 0, 0], 'SYS_STATUS.voltage_battery': [12600, 0, 0] }), ['battery', 'attitude'])
    expect(series.map((s) => s.labelKey)).toEqual([
      'flightTelemetry.panel.roll', 'flightTelemetry.panel.pitch', 'flightTelemetry.panel.yaw',
      'flightTelemetry.panel.voltage', 'flightTelemetry.panel.current',
    ])
    expect(series[0].data[0][1]).toBeCloseTo(180)
    expect(series[3]).toMatchObject({ color: '#ee6666', unit: 'V' })
    expect(series[3].data[0][1]).toBeCloseTo(12.6)
  })

  it('leaves out snapshots whose time is unknown and draws nothing without snapshots', () => {
    const series = buildChartSeries(result({ 'VFR_HUD.alt': [5, 6, 7] }, [T0, 0, T0 + 2000]), ['altitude'])
    expect(series[0].data).toEqual([[0, 5], [2, 7]])
    expect(buildChartSeries({ times: new Float64Array(0) }, ['speed'])).toEqual([])
  })
})
