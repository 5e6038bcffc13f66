import { describe, expect, it } from 'vitest'
import { PALETTE } from '../../stores/logAnalysis.js'
import { axisTooltip, canScatter, scatterOption, timeSeriesOption } from './chartOption.js'

const times = (n) => Float64Array.from({ length: n }, (_, i) => i * 1e5)
const column = (n, f = (i) => i) => Float32Array.from({ length: n }, (_, i) => f(i))
const LOG = {
  messages: {
    ATT: { count: 3, TimeUS: times(3), Roll: column(3), Pitch: column(3), Yaw: column(3), DesRoll: column(3) },
    BAT: { count: 3, TimeUS: times(3), Volt: column(3) },
    // No TimeUS: nothing to draw over time.
    PARM: { count: 2, Value: column(2) },
  },
}
const view = (extra = {}) => ({
  fullRange: [0, 200000], zoom: { start: 0, end: 100 }, modes: [], events: [], pinned: false, palette: PALETTE,
  textColor: '#888', texts: { time: 'Time', zoom: 'Zoom', reset: 'Reset' }, ...extra,
})

describe('time series', () => {
  it('draws one series and axis per field in selection order, axes alternating sides', () => {
    const option = timeSeriesOption(LOG, ['ATT', 'BAT', 'PARM'], { ATT: ['Roll', 'Gone', 'Pitch', 'Yaw'], BAT: ['Volt'], PARM: ['Value'] }, view())
    expect(option.series.map((s) => s.name)).toEqual(['ATT.Roll', 'ATT.Pitch', 'ATT.Yaw', 'BAT.Volt'])
    expect(option.series.map((s) => s.lineStyle.color)).toEqual(PALETTE.slice(0, 4))
    expect(option.yAxis.map((a) => [a.position, a.offset, a.splitLine.show]))
      .toEqual([['left', 0, true], ['right', 0, false], ['left', 60, false], ['right', 60, false]])
    expect(option.grid).toMatchObject({ left: 120, right: 100, top: 40, bottom: 90 })
    expect(option.xAxis).toMatchObject({ min: 0, max: 0.2 })
    expect(Array.from(option.dataset[0].source.t)).toEqual([0, 0.1, 0.2])
  })

  it('wraps colours after twelve series', () => {
    const many = { messages: { X: { count: 1, TimeUS: times(1), ...Object.fromEntries(Array.from({ length: 13 }, (_, i) => [`F${i}`, column(1)])) } } }
    const option = timeSeriesOption(many, ['X'], { X: Array.from({ length: 13 }, (_, i) => `F${i}`) }, view())
    expect(option.series[12].lineStyle.color).toBe(PALETTE[0])
  })

  it('puts the overlays on the first series only, at most 200 event lines', () => {
    const modes = [{ startSec: 0, endSec: 1, name: 'Loiter', color: '#3ba272' }]
    const events = Array.from({ length: 250 }, (_, i) => ({ timeSec: i, label: `EV:${i}`, isError: i === 0 }))
    const option = timeSeriesOption(LOG, ['ATT'], { ATT: ['Roll', 'Pitch'] }, view({ modes, events }))
    const [first, second] = option.series
    expect(first.markArea.data[0][0]).toMatchObject({ xAxis: 0, name: 'Loiter', itemStyle: { color: '#3ba27225' } })
    expect(first.markLine.data).toHaveLength(200)
    expect(first.markLine.data[0].lineStyle.color).toBe('#ee6666')
    expect(first.markLine.data[1].lineStyle.color).toBe('#91cc75')
    expect(second.markArea).toBeUndefined()
    expect(second.markLine).toBeUndefined()
  })

  it('gives no option without a series and keeps the zoom in the rebuilt option', () => {
    expect(timeSeriesOption(LOG, ['PARM'], { PARM: ['Value'] }, view())).toBeNull()
    expect(timeSeriesOption(null, [], {}, view())).toBeNull()
    const option = timeSeriesOption(LOG, ['BAT'], { BAT: ['Volt'] }, view({ zoom: { start: 25, end: 75 } }))
    expect(option.dataZoom.map((z) => [z.start, z.end])).toEqual([[25, 75], [25, 75]])
  })

  it('shows the pinned pointer solid and red', () => {
    const style = (pinned) => timeSeriesOption(LOG, ['BAT'], { BAT: ['Volt'] }, view({ pinned })).tooltip.axisPointer.lineStyle
    expect(style(false)).toEqual({ color: '#999', type: 'dashed', width: 1 })
    expect(style(true)).toEqual({ color: '#ee6666', type: 'solid', width: 2 })
  })

  it('writes names from the file into the tooltip as text', () => {
    const html = axisTooltip([{ marker: '<span class="dot"></span>', seriesName: '<img src=x onerror=alert(1)>.Roll', value: [61.25, 1.5] }])
    expect(html).toBe('1:01.3<br><span class="dot"></span>&lt;img src=x onerror=alert(1)&gt;.Roll: 1.500')
  })
})

describe('scatter', () => {
  it.each([
    ['one type, two fields', ['ATT'], { ATT: ['DesRoll', 'Roll'] }, true],
    ['three fields', ['ATT'], { ATT: ['DesRoll', 'Roll', 'Pitch'] }, false],
    ['one field', ['ATT'], { ATT: ['Roll'] }, false],
    ['two types', ['ATT', 'BAT'], { ATT: ['DesRoll', 'Roll'], BAT: ['Volt'] }, false],
    ['nothing', [], {}, false],
  ])('%s: offered %s', (_, types, fields, offered) => {
    expect(canScatter(types, fields)).toBe(offered)
  })

  it('plots every third row of 50 000 and escapes the field names in its tooltip', () => {
    const big = { messages: { ATT: { count: 50000, DesRoll: column(50000), '<b>R</b>': column(50000, (i) => i / 2) } } }
    const option = scatterOption(big, 'ATT', ['DesRoll', '<b>R</b>'], view())
    expect(option.series[0].data).toHaveLength(16667)
    expect(option.series[0].itemStyle).toEqual({ color: PALETTE[1], opacity: 0.5 })
    expect(option.xAxis.name).toBe('ATT.DesRoll')
    expect(option.tooltip.formatter({ value: [3, 1.5] })).toBe('DesRoll: 3.000<br>&lt;b&gt;R&lt;/b&gt;: 1.500')
  })
})
