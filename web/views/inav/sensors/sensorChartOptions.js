// The ECharts options of one sensor chart: line series without symbols or animation, the x axis over
// the buffer's sample numbers, the y axis fixed to a domain or scaled to the data.
//
//   chart.setOption(chartOptions(buffer, { yDomain: [-2, 2], colors }), { notMerge: true })
import { sampleRange } from './sensorSamples.js'

const SERIES_COLORS = ['#9fe870', '#5cb6ff', '#ff7a8a']
const GRID = { left: 44, right: 12, top: 8, bottom: 22 }
const LINE_WIDTH = 1.5
// Vertical room per y-axis label, so that a small chart keeps its labels apart.
const Y_LABEL_PX = 26

// colors: { text, grid } of the page's theme; height: the chart's height in px, when known.
export function chartOptions(buffer, { yDomain = null, seriesCount = buffer.series.length, colors = {}, height = 0 } = {}) {
  const [xMin, xMax] = sampleRange(buffer)
  const axisLabel = { color: colors.text, fontSize: 10 }
  const splitLine = { lineStyle: { color: colors.grid } }
  const plotHeight = height - GRID.top - GRID.bottom
  const splitNumber = plotHeight > 0 ? Math.max(2, Math.min(5, Math.floor(plotHeight / Y_LABEL_PX))) : 5
  return {
    animation: false,
    grid: GRID,
    // Sample numbers are whole; the last sample's own label would sit on top of the nearest tick's.
    xAxis: {
      type: 'value', min: xMin, max: xMax, minInterval: 1, axisLabel: { ...axisLabel, showMaxLabel: false },
      splitLine: { show: false }, axisLine: { lineStyle: { color: colors.grid } },
    },
    yAxis: yDomain
      ? { type: 'value', min: yDomain[0], max: yDomain[1], splitNumber, axisLabel, splitLine }
      : { type: 'value', scale: true, splitNumber, axisLabel, splitLine },
    series: buffer.series.slice(0, seriesCount).map((points, i) => ({
      type: 'line',
      data: points,
      showSymbol: false,
      symbol: 'none',
      sampling: 'lttb',
      animation: false,
      silent: true,
      color: seriesColor(i),
      lineStyle: { width: LINE_WIDTH },
    })),
  }
}

export function seriesColor(index) {
  return SERIES_COLORS[index % SERIES_COLORS.length]
}
