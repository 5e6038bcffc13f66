// ECharts options of the page's line charts: the layout (series names, colours, axes) is set in
// full when it changes; data alone goes in on every frame after that.

// layout: { series: [{name, color, dashed}], x: {min, max}, y: {min, max, unit}, decimals }
export function chartOption(layout, textColor) {
  const decimals = layout.decimals ?? 2
  const unit = layout.y?.unit ? ` ${layout.y.unit}` : ''
  return {
    animation: false,
    textStyle: { color: textColor },
    grid: { left: 48, right: 16, top: 30, bottom: 28 },
    legend: { top: 0, type: 'scroll', textStyle: { color: textColor } },
    tooltip: {
      trigger: 'axis',
      valueFormatter: (v) => (Number.isFinite(v) ? `${v.toFixed(decimals)}${unit}` : '—'),
    },
    xAxis: { type: 'value', min: layout.x?.min, max: layout.x?.max, axisLabel: { formatter: (v) => `${v} s` } },
    yAxis: { type: 'value', min: layout.y?.min, max: layout.y?.max, scale: layout.y?.min === undefined, axisLabel: { formatter: (v) => `${Number(v.toFixed(3))}${unit}` } },
    series: layout.series.map((s) => ({
      type: 'line',
      name: s.name,
      // Named so that a flat typed array of x, y pairs can stand for the data.
      dimensions: ['x', 'y'],
      data: [],
      color: s.color,
      showSymbol: false,
      symbol: 'none',
      lineStyle: { width: s.dashed ? 1.5 : 2, type: s.dashed ? 'dashed' : 'solid' },
    })),
  }
}

// Two same-length series as one flat [t0, y0, t1, y1, ...] array: the chart takes it in one piece,
// where [t, y] pairs cost an array per sample on every gain edit.
export function interleave(t, y) {
  const n = Math.min(t.length, y.length)
  const out = new Float32Array(2 * n)
  for (let k = 0; k < n; k++) {
    out[2 * k] = t[k]
    out[2 * k + 1] = y[k]
  }
  return out
}
