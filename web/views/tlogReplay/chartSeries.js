// The chart panel's groups and their series, built from the parse result's columns.

const DEG = 180 / Math.PI

export const CHART_GROUPS = [
  { id: 'speed', labelKey: 'utilities.chartSpeed', active: true, series: [
    { labelKey: 'flightTelemetry.groundSpeed', message: 'VFR_HUD', field: 'groundspeed', unit: 'km/h', scale: 3.6 },
    { labelKey: 'flightTelemetry.airSpeed', message: 'VFR_HUD', field: 'airspeed', unit: 'km/h', scale: 3.6 },
  ] },
  { id: 'altitude', labelKey: 'utilities.chartAlt', active: true, series: [
    { labelKey: 'flightTelemetry.altRel', message: 'VFR_HUD', field: 'alt', unit: 'm', scale: 1 },
    { labelKey: 'flightTelemetry.climbRate', message: 'VFR_HUD', field: 'climb', unit: 'km/h', scale: 3.6 },
  ] },
  { id: 'attitude', labelKey: 'flightTelemetry.attitude', active: false, series: [
    { labelKey: 'flightTelemetry.panel.roll', message: 'ATTITUDE', field: 'roll', unit: '°', scale: DEG },
    { labelKey: 'flightTelemetry.panel.pitch', message: 'ATTITUDE', field: 'pitch', unit: '°', scale: DEG },
    { labelKey: 'flightTelemetry.panel.yaw', message: 'ATTITUDE', field: 'yaw', unit: '°', scale: DEG },
  ] },
  { id: 'battery', labelKey: 'flightTelemetry.battery', active: false, series: [
    { labelKey: 'flightTelemetry.panel.voltage', message: 'SYS_STATUS', field: 'voltage_battery', unit: 'V', scale: 0.001 },
    { labelKey: 'flightTelemetry.panel.current', message: 'SYS_STATUS', field: 'current_battery', unit: 'A', scale: 0.01 },
  ] },
]

export const SERIES_COLORS = ['#5470c6', '#91cc75', '#fac858', '#ee6666', '#73c0de', '#fc8452', '#9a60b4', '#ea7ccc']

export function initialActiveGroups() {
  return CHART_GROUPS.filter((g) => g.active).map((g) => g.id)
}

// One line per series of the active groups: { labelKey, unit, color, data: [[seconds, value | null]] };
// a missing value stays a gap, a snapshot without a known time is left out.
export function buildChartSeries(result, activeIds) {
  const times = result?.times
  if (!times?.length) return []
  const start = result.startTime
  const active = CHART_GROUPS.filter((g) => activeIds.includes(g.id))
  const series = active.flatMap((g) => g.series)
  return series.map((s, i) => {
    const column = result.column(s.message, s.field)
    const data = []
    for (let k = 0; k < times.length; k++) {
      const time = times[k]
      if (!(time > 0) || !(start > 0)) continue
      const v = column?.[k]
      data.push([(time - start) / 1000, Number.isFinite(v) ? v * s.scale : null])
    }
    return { labelKey: s.labelKey, unit: s.unit, color: SERIES_COLORS[i % SERIES_COLORS.length], data }
  })
}
