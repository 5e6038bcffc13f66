// The store "mission": the mission, fence and rally points the maps draw. The mission editor and its
// transfers come with the mission page; until then the lists stay as the vehicle pages set them.
import { defineStore } from 'pinia'
import { ref } from 'vue'

export const useMissionStore = defineStore('mission', () => {
  const items = ref([])
  const currentWaypoint = ref(0)
  const homePosition = ref(null)
  const fencePoints = ref([])
  const fenceCircleRadius = ref(0)
  const rallyPoints = ref([])
  return { items, currentWaypoint, homePosition, fencePoints, fenceCircleRadius, rallyPoints }
})
