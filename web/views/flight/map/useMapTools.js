// The flight-data map's toolbox: one tool at a time (choosing it again ends it, choosing another ends
// the current one first), the points each has taken, its drawing, and the bar that tells its result.
import { computed, ref } from 'vue'
import { DASH, areaM2, areaText, distanceText, measureLegs } from './mapGeometry.js'
import { circleFence, polygonFence } from './mapActions.js'
import { AREA_STYLE, FENCE_DRAFT_STYLE, createMeasureLayer, createVertexLayer } from './toolLayers.js'

export const TOOLS = ['measure', 'area', 'fenceCircle', 'fencePoly']
const MIN_VERTICES = 3

// What the bar shows: null, or { tool, text, reset, done (null: no Done button; else whether it may) }.
export function toolBar({ active, measurePoints, areaPoints, fenceVertices, t }) {
  if (active === 'measure' || measurePoints.length >= 2) {
    const total = measureLegs(measurePoints).reduce((sum, leg) => sum + leg.metres, 0)
    return { tool: 'measure', text: `${t('flightTelemetry.tools.measure')}: ${measurePoints.length >= 2 ? distanceText(total) : DASH}`, reset: true, done: null }
  }
  if (active === 'area' || areaPoints.length >= MIN_VERTICES) {
    const value = areaPoints.length >= MIN_VERTICES ? areaText(areaM2(areaPoints)) : DASH
    return { tool: 'area', text: `${t('flightTelemetry.tools.measureArea')}: ${value}`, reset: false, done: active === 'area' ? areaPoints.length >= MIN_VERTICES : null }
  }
  if (active === 'fencePoly') {
    return {
      tool: 'fencePoly',
      text: `${t('flightTelemetry.tools.polyFence')}: ${t('flightTelemetry.tools.points', { count: fenceVertices.length })}`,
      reset: false,
      done: fenceVertices.length >= MIN_VERTICES,
    }
  }
  return null
}

// deps: those of the fence actions (./mapActions.js); t for the bar.
export function useMapTools(deps) {
  const active = ref('')
  const measurePoints = ref([])
  const areaPoints = ref([])
  const fenceVertices = ref([])
  let map = null
  let layers = null

  const bar = computed(() => toolBar({
    active: active.value, measurePoints: measurePoints.value, areaPoints: areaPoints.value, fenceVertices: fenceVertices.value, t: deps.t,
  }))

  const lists = { measure: measurePoints, area: areaPoints, fencePoly: fenceVertices }

  function attach(leafletMap) {
    map = leafletMap
    layers = {
      measure: createMeasureLayer(map),
      area: createVertexLayer(map, AREA_STYLE, (index, at) => moved('area', index, at)),
      fencePoly: createVertexLayer(map, FENCE_DRAFT_STYLE, (index, at) => moved('fencePoly', index, at)),
    }
  }

  function detach() {
    map = null
    layers = null
  }

  function choose(tool) {
    const was = active.value
    end()
    if (was === tool || !TOOLS.includes(tool)) return
    set(tool, [])
    active.value = tool
    if (map) map.doubleClickZoom.disable()
  }

  function end() {
    // An unfinished fence is a draft only.
    if (active.value === 'fencePoly') set('fencePoly', [])
    active.value = ''
    if (map) map.doubleClickZoom.enable()
  }

  // A map click while a tool is active goes to it; false when no tool took it.
  function mapClicked({ lat, lng }) {
    const tool = active.value
    if (!tool) return false
    if (tool === 'fenceCircle') {
      end()
      circleFence(deps)
      return true
    }
    set(tool, [...lists[tool].value, { lat, lng }])
    return true
  }

  function reset() {
    set(bar.value?.tool, [])
  }

  function close() {
    const tool = bar.value?.tool
    end()
    set(tool, [])
  }

  function done() {
    const tool = active.value
    if (bar.value?.done !== true) return
    if (tool === 'fencePoly') {
      const vertices = fenceVertices.value
      end()
      polygonFence(vertices, deps)
      return
    }
    active.value = ''
    if (map) map.doubleClickZoom.enable()
  }

  function set(tool, points) {
    if (!lists[tool]) return
    lists[tool].value = points
    layers?.[tool].update(points)
  }

  // A dragged vertex moves its polygon at once; the figures follow it.
  function moved(tool, index, { lat, lng }) {
    const points = lists[tool].value.slice()
    points[index] = { lat, lng }
    lists[tool].value = points
    layers?.[tool].drawPolygon(points)
  }

  return { active, bar, attach, detach, choose, end, mapClicked, reset, close, done }
}
