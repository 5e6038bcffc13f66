// The chart panel: the active groups' series over log time, the current moment as an orange line,
// and a click that seeks to the clicked time.
import * as echarts from 'echarts/core'
import { LineChart } from 'echarts/charts'
import { DataZoomComponent, GridComponent, LegendComponent, MarkLineComponent, TooltipComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'
import { buildChartSeries } from './chartSeries.js'
import { duration } from '../../services/format.js'

echarts.use([LineChart, GridComponent, TooltipComponent, LegendComponent, DataZoomComponent, MarkLineComponent, CanvasRenderer])

const CURSOR_ID = 'cursor'
const CURSOR_COLOR = '#ff9800'
const LARGE_FROM = 2000

const clockOf = (seconds) => duration(seconds * 1000)

function cursorLine(seconds) {
  return {
    id: CURSOR_ID,
    type: 'line',
    data: [],
    silent: true,
    markLine: {
      silent: true,
      symbol: 'none',
      animation: false,
      lineStyle: { color: CURSOR_COLOR, width: 2, type: 'solid' },
      label: { formatter: () => clockOf(seconds), color: CURSOR_COLOR },
      data: [{ xAxis: seconds }],
    },
  }
}

// onSeek(seconds since the log's start) on a click inside the plot.
export function createReplayChart(el, { t, onSeek }) {
  const chart = echarts.init(el, null, { renderer: 'canvas' })
  let cursorAt = 0

  chart.getZr().on('click', (e) => {
    const at = [e.offsetX, e.offsetY]
    if (!chart.containPixel({ gridIndex: 0 }, at)) return
    const [seconds] = chart.convertFromPixel({ gridIndex: 0 }, at)
    if (Number.isFinite(seconds)) onSeek(Math.max(0, seconds))
  })

  return {
    chart,
    element: el,
    setData(result, activeIds, textColor) {
      const series = buildChartSeries(result, activeIds)
      const duration = Math.max(0, (result?.duration ?? 0) / 1000)
      chart.setOption({
        animation: false,
        textStyle: { color: textColor },
        grid: { left: 52, right: 20, top: 18, bottom: 78 },
        tooltip: {
          trigger: 'axis',
          axisPointer: { type: 'cross', label: { formatter: (p) => (p.axisDimension === 'x' ? clockOf(p.value) : Number(p.value).toFixed(2)) } },
          valueFormatter: (v) => (Number.isFinite(v) ? v.toFixed(2) : '—'),
        },
        legend: { type: 'scroll', bottom: 0, textStyle: { color: textColor } },
        dataZoom: [
          { type: 'inside', xAxisIndex: 0 },
          { type: 'slider', xAxisIndex: 0, bottom: 26, height: 18, labelFormatter: (v) => clockOf(v) },
        ],
        xAxis: { type: 'value', min: 0, max: duration, axisLabel: { formatter: (v) => clockOf(v) } },
        yAxis: { type: 'value', scale: true },
        series: [
          ...series.map((s) => ({
            type: 'line',
            name: `${t(s.labelKey)} (${s.unit})`,
            data: s.data,
            color: s.color,
            showSymbol: false,
            symbol: 'none',
            lineStyle: { width: 1.5 },
            sampling: 'lttb',
            large: true,
            largeThreshold: LARGE_FROM,
            connectNulls: false,
          })),
          cursorLine(cursorAt),
        ],
      }, { notMerge: true })
    },
    setCursor(seconds) {
      cursorAt = seconds
      chart.setOption({ series: [cursorLine(seconds)] }, { lazyUpdate: true })
    },
    resize() {
      chart.resize()
    },
    dispose() {
      chart.dispose()
    },
  }
}
