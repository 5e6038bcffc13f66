import { afterEach, beforeAll, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'
import AltitudeProfile from './AltitudeProfile.vue'

// The chart itself needs a canvas: a stand-in keeps what it was given and the click it reports.
const chart = vi.hoisted(() => ({ points: null, onPick: null, disposed: false }))
vi.mock('./profileChart.js', () => ({
  createProfileChart: (el, { onPick }) => {
    chart.onPick = onPick
    return { setPoints: (points) => { chart.points = points }, resize() {}, dispose: () => { chart.disposed = true } }
  },
}))

let view
beforeAll(() => loadLocaleMessages('en'))
afterEach(() => {
  view?.unmount()
  document.body.innerHTML = ''
})
const settle = async () => { for (let i = 0; i < 4; i++) { await new Promise((r) => setTimeout(r, 0)); await nextTick() } }

it('charts the mission as it changes and focuses the item of a clicked point', async () => {
  const pinia = createPinia()
  setActivePinia(pinia)
  const mission = useMissionStore()
  view = mount(AltitudeProfile, { plugins: [pinia] })
  await settle()
  expect(document.querySelector('.ap-empty').textContent).toBe('Click on the map to add waypoints')
  mission.setHome(22.3784897, 113.548528, 12)
  mission.addWaypoints([{ lat: 22.38, lng: 113.55, alt: 30 }, { lat: 22.39, lng: 113.56, alt: 60 }])
  await settle()
  expect(chart.points.map((p) => [p.label, p.alt])).toEqual([['Home', 12], ['#1 Waypoint', 30], ['#2 Waypoint', 60]])
  expect(document.querySelector('.ap-empty')).toBeNull()
  chart.onPick(1)
  expect(mission.selectedIndex).toBe(1)
  view.unmount()
  view = null
  expect(chart.disposed).toBe(true)
})
