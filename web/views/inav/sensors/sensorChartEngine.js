// The parts of ECharts the sensor charts draw with; loaded with the first chart shown.
import * as echarts from 'echarts/core'
import { LineChart } from 'echarts/charts'
import { GridComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'

echarts.use([LineChart, GridComponent, CanvasRenderer])

export function createChart(element) {
  return echarts.init(element, null, { renderer: 'canvas' })
}
