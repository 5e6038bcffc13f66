// The altitude profile's ECharts instance, loaded with the profile's first showing.
import * as echarts from 'echarts/core'
import { LineChart } from 'echarts/charts'
import { GridComponent, TooltipComponent } from 'echarts/components'
import { CanvasRenderer } from 'echarts/renderers'
import { pickedIndex, profileOption } from './profileOption.js'

echarts.use([LineChart, GridComponent, TooltipComponent, CanvasRenderer])

// onPick(index) with the item of a clicked point (not home).
export function createProfileChart(el, { t, onPick }) {
  const chart = echarts.init(el, null, { renderer: 'canvas' })
  let points = []
  chart.on('click', ({ dataIndex }) => {
    const index = pickedIndex(points, dataIndex)
    if (index >= 0) onPick(index)
  })
  return {
    setPoints(next) {
      points = next
      chart.setOption(profileOption(points, t), { notMerge: true })
    },
    resize: () => chart.resize(),
    dispose: () => chart.dispose(),
  }
}
