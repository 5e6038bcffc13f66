// The chart's whole ECharts option, built from what the store holds: the time series of the selected
// fields with one value axis each and the mode and event overlays, or the scatter of two fields.
// Names from the file reach the canvas as plain text and the HTML tooltips only escaped.
import { escapeHtml, chartTime } from './logText.js'
import { scatterPoints } from './logSeries.js'

export const CHART_COLORS = 12
const AXIS_OFFSET = 60
const MAX_EVENT_LINES = 200
const MODE_ALPHA = '25'
const ERROR_COLOR = '#ee6666'
const EVENT_COLOR = '#91cc75'
const LABEL_COLOR = '#666'

// Scatter is offered while exactly one type with exactly two fields is selected.
export function canScatter(types, fields) {
  return types.length === 1 && (fields[types[0]]?.length ?? 0) === 2
}

// [{ name, type, field, times (s), values, color }] in selection order, for types with TimeUS.
export function chartSeries(log, types, fields, palette) {
  const series = []
  for (const type of types) {
    const columns = log?.messages?.[type]
    if (!columns?.TimeUS) continue
    for (const field of fields[type] ?? []) {
      if (!columns[field] || field === 'TimeUS') continue
      series.push({ name: `${type}.${field}`, type, field, times: secondsOf(columns.TimeUS), values: columns[field],
        color: palette[series.length % CHART_COLORS] })
    }
  }
  return series
}

// The time-series option. view: { fullRange [µs, µs], zoom { start, end } in %, modes, events (the
// overlays to draw, already filtered by their switches), pinned, palette, textColor, texts { time, zoom, reset } }.
export function timeSeriesOption(log, types, fields, view) {
  const series = chartSeries(log, types, fields, view.palette)
  if (!series.length) return null
  const [startUs, endUs] = view.fullRange
  const left = series.filter((_, i) => i % 2 === 0).length
  const right = series.length - left
  return {
    animation: false,
    textStyle: { color: view.textColor },
    color: view.palette.slice(0, CHART_COLORS),
    grid: { left: 60 + AXIS_OFFSET * Math.max(0, left - 1), right: 40 + AXIS_OFFSET * Math.max(0, right - 1), top: 40, bottom: 90 },
    dataset: series.map((s) => ({ source: { t: s.times, v: s.values }, dimensions: ['t', 'v'] })),
    xAxis: {
      type: 'value',
      name: view.texts.time,
      nameLocation: 'middle',
      nameGap: 24,
      min: startUs / 1e6,
      max: endUs / 1e6,
      axisLabel: { formatter: (v) => chartTime(v) },
    },
    yAxis: series.map((s, i) => ({
      type: 'value',
      scale: true,
      name: s.name,
      position: i % 2 === 0 ? 'left' : 'right',
      offset: AXIS_OFFSET * Math.floor(i / 2),
      // Names end at their own axis line, so that side-by-side axes do not write over each other.
      nameTextStyle: { color: s.color, align: i % 2 === 0 ? 'right' : 'left' },
      axisLine: { show: true, lineStyle: { color: s.color } },
      axisLabel: { color: s.color },
      splitLine: { show: i === 0 },
    })),
    legend: { type: 'scroll', bottom: 34, textStyle: { color: view.textColor } },
    tooltip: {
      trigger: 'axis',
      alwaysShowContent: Boolean(view.pinned),
      axisPointer: {
        type: 'line',
        lineStyle: view.pinned ? { color: ERROR_COLOR, type: 'solid', width: 2 } : { color: '#999', type: 'dashed', width: 1 },
        label: { show: true, formatter: (p) => chartTime(p.value) },
      },
      formatter: axisTooltip,
    },
    toolbox: {
      left: 'center',
      top: 4,
      feature: {
        dataZoom: { yAxisIndex: 'none', title: { zoom: view.texts.zoom, back: view.texts.reset } },
        restore: { title: view.texts.reset },
      },
    },
    dataZoom: [
      { type: 'inside', xAxisIndex: 0, start: view.zoom.start, end: view.zoom.end },
      { type: 'slider', xAxisIndex: 0, height: 24, bottom: 5, start: view.zoom.start, end: view.zoom.end,
        labelFormatter: (v) => chartTime(v) },
    ],
    series: series.map((s, i) => ({
      type: 'line',
      name: s.name,
      datasetIndex: i,
      yAxisIndex: i,
      encode: { x: 't', y: 'v' },
      showSymbol: false,
      symbol: 'none',
      lineStyle: { width: 1.5, color: s.color },
      itemStyle: { color: s.color },
      sampling: 'lttb',
      large: true,
      largeThreshold: 2000,
      progressive: 5000,
      progressiveThreshold: 10000,
      ...(i === 0 ? overlays(view.modes, view.events) : {}),
    })),
  }
}

// The scatter option of a type's two fields.
export function scatterOption(log, type, [first, second], view) {
  const columns = log?.messages?.[type] ?? {}
  const data = columns[first] && columns[second] ? scatterPoints(columns[first], columns[second]) : []
  return {
    animation: false,
    textStyle: { color: view.textColor },
    grid: { top: 30, right: 30, bottom: 50, left: 60 },
    xAxis: { type: 'value', scale: true, name: `${type}.${first}`, nameLocation: 'middle', nameGap: 28 },
    yAxis: { type: 'value', scale: true, name: `${type}.${second}` },
    tooltip: {
      trigger: 'item',
      formatter: (p) => `${escapeHtml(`${first}: ${fixed3(p.value?.[0])}`)}<br>${escapeHtml(`${second}: ${fixed3(p.value?.[1])}`)}`,
    },
    toolbox: {
      right: 16,
      feature: { dataZoom: { title: { zoom: view.texts.zoom, back: view.texts.reset } }, restore: { title: view.texts.reset } },
    },
    series: [{
      type: 'scatter',
      name: `${type}.${first} / ${type}.${second}`,
      data,
      symbolSize: 3,
      itemStyle: { color: view.palette[1], opacity: 0.5 },
      large: true,
      largeThreshold: 5000,
    }],
  }
}

// The axis tooltip: the time, then one line per series with its colour dot, escaped name and value.
export function axisTooltip(params) {
  const list = Array.isArray(params) ? params : [params]
  if (!list.length) return ''
  const time = chartTime(valueAt(list[0], 0))
  const lines = list.map((p) => `${p.marker ?? ''}${escapeHtml(p.seriesName)}: ${escapeHtml(numberText(valueAt(p, 1)))}`)
  return [escapeHtml(time), ...lines].join('<br>')
}

function overlays(modes, events) {
  const extra = {}
  if (modes?.length) {
    extra.markArea = {
      silent: true,
      data: modes.map((m) => [
        { xAxis: m.startSec, name: m.name, itemStyle: { color: `${m.color}${MODE_ALPHA}` } },
        { xAxis: m.endSec },
      ]),
      label: { show: true, position: 'insideTop', fontSize: 10, fontWeight: 'bold', color: LABEL_COLOR, formatter: (p) => p.name },
    }
  }
  if (events?.length) {
    extra.markLine = {
      silent: true,
      symbol: 'none',
      animation: false,
      data: events.slice(0, MAX_EVENT_LINES).map((e) => ({
        xAxis: e.timeSec,
        name: e.label,
        lineStyle: { type: 'dashed', color: e.isError ? ERROR_COLOR : EVENT_COLOR },
        label: { show: true, position: 'start', rotate: 45, fontSize: 9, color: e.isError ? ERROR_COLOR : LABEL_COLOR, formatter: (p) => p.name },
      })),
    }
  }
  return extra
}

const valueAt = (p, i) => (Array.isArray(p.value) ? p.value[i] : (i === 0 ? p.axisValue : p.value))
const fixed3 = (v) => (Number.isFinite(v) ? v.toFixed(3) : '')
const numberText = (v) => (typeof v === 'number' ? (Number.isInteger(v) ? String(v) : v.toFixed(3)) : '')

// TimeUS in seconds, once per column.
const secondsCache = new WeakMap()
function secondsOf(timeUs) {
  let seconds = secondsCache.get(timeUs)
  if (!seconds) {
    seconds = new Float64Array(timeUs.length)
    for (let i = 0; i < timeUs.length; i += 1) seconds[i] = timeUs[i] / 1e6
    secondsCache.set(timeUs, seconds)
  }
  return seconds
}
