// The altitude profile's chart option over profilePoints(): the line, the points in their commands'
// colours (home larger), an altitude axis from 0, the distance axis in thousands from 1000, and the
// tooltip of a point. Plain data, so it is tested without a canvas.
import { profileAxisLabel, profileDistance } from '../waypointListDisplay.js'

const LINE = '#9fe870'
const FILL = 'rgba(159, 232, 112, 0.12)'

export function profileOption(points, t) {
  return {
    animation: false,
    grid: { left: 44, right: 16, top: 14, bottom: 26 },
    tooltip: { trigger: 'item', formatter: ({ dataIndex }) => profileTooltip(points[dataIndex], t) },
    xAxis: { type: 'value', min: 0, axisLabel: { formatter: profileAxisLabel } },
    yAxis: { type: 'value', min: 0 },
    series: [{
      type: 'line',
      data: points.map((point) => ({
        value: [point.distance, point.alt],
        symbolSize: point.size,
        itemStyle: { color: point.color },
      })),
      symbol: 'circle',
      lineStyle: { color: LINE, width: 2 },
      areaStyle: { color: FILL },
      itemStyle: { color: LINE },
    }],
  }
}

// "<b>#3 Waypoint</b><br>Alt: 80 m<br>Dist: 1.25 km"; labels come from the catalogue and the mission's
// own numbers, escaped all the same because the tooltip is markup.
export function profileTooltip(point, t) {
  if (!point) return ''
  return [
    `<b>${escapeHtml(point.label)}</b>`,
    escapeHtml(t('mission.list.profile.alt', { alt: point.alt })),
    escapeHtml(t('mission.list.profile.dist', { dist: profileDistance(point.distance) })),
  ].join('<br>')
}

// The item a click on a point focuses, or -1 for home and misses.
export const pickedIndex = (points, dataIndex) => points[dataIndex]?.index ?? -1

function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c])
}
