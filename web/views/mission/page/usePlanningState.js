// The page's own state: the tab, the open tool and set-home mode (which decide the map's edit mode),
// what the tools draw and preview, and the altitude profile's toggle. Any change of tab, tool or
// set-home mode starts the drawings afresh, so a closed tool leaves nothing behind.
import { computed, reactive } from 'vue'
import { useMissionStore } from '../../../stores/mission.js'
import { applyPattern, editModeFor, emptyDrawings, movedPoint, toggledTool } from './pageActions.js'

const MIN_POLYGON = 3

export function usePlanningState({ fitMap } = {}) {
  const mission = useMissionStore()
  const state = reactive({ tab: 'mission', tool: null, settingHome: false, showAltProfile: false, ...emptyDrawings() })
  const editMode = computed(() => editModeFor(state))
  const restart = () => Object.assign(state, emptyDrawings())

  function chooseTab(tab) {
    Object.assign(state, { tab, tool: null, settingHome: false })
    restart()
  }
  function toggleTool(name) {
    Object.assign(state, { tool: toggledTool(state.tool, name), settingHome: false })
    restart()
  }
  function toggleSetHome() {
    state.settingHome = !state.settingHome
    if (!state.settingHome) return
    state.tool = null
    restart()
  }

  // Placed on the map, home has no known altitude: the terrain store fills it in.
  function mapClicked(at) {
    if (state.settingHome) {
      mission.setHome(at.lat, at.lng)
      state.settingHome = false
    } else if (state.tool === 'circle') state.circleCenter = { lat: at.lat, lng: at.lng }
    else if (state.tool === 'tol') state.landingPoint = { lat: at.lat, lng: at.lng }
  }

  const listName = () => (state.tool === 'survey' ? 'surveyPolygon' : state.tool === 'corridor' ? 'corridorPath' : null)
  const drawn = {
    add: (name, at) => { state[name] = [...state[name], { lat: at.lat, lng: at.lng }] },
    move: (name, moved) => { state[name] = movedPoint(state[name], moved) },
    undo: () => { const name = listName(); if (name) state[name] = state[name].slice(0, -1) },
    clear: () => { const name = listName(); if (name) state[name] = [] },
  }
  function useExistingWaypoints() {
    const polygon = mission.getNavWaypointPolygon()
    if (polygon.length >= MIN_POLYGON) state.surveyPolygon = polygon
  }
  const setPreview = (kind, value) => { state.previews[kind] = value ?? null }

  function applyTool(result) {
    applyPattern(mission, result)
    toggleTool(state.tool)
    fitMap?.()
  }

  return { state, editMode, chooseTab, toggleTool, toggleSetHome, mapClicked, drawn, useExistingWaypoints, setPreview, applyTool }
}
