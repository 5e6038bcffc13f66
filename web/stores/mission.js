// The store "mission": the mission, fence and rally points the maps draw. The mission editor and its
// transfers come with the mission page; until then the lists stay as the vehicle pages set them.
import { defineStore } from 'pinia'
import { ref } from 'vue'

// The transfers' messages (see ../services/mavlink/messageReads.js); the mission page brings the methods.
export const MISSION_READS = {
  MISSION_COUNT: ['onMissionCount', (msg) => [msg.count, msg.mission_type ?? 0]],
  MISSION_ITEM_INT: ['onMissionItemInt', (msg) => [msg]],
  MISSION_ITEM: ['onMissionItemInt', (msg) => [toMissionItemInt(msg)]],
  MISSION_REQUEST_INT: ['onMissionRequestInt', (msg) => [msg.seq, msg.mission_type ?? 0]],
  MISSION_REQUEST: ['onMissionRequestInt', (msg) => [msg.seq, msg.mission_type ?? 0]],
  MISSION_ACK: ['onMissionAck', (msg) => [msg.type, msg.mission_type ?? 0]],
  MISSION_CURRENT: ['onMissionCurrent', (msg) => [msg.seq]],
  MISSION_ITEM_REACHED: ['onMissionItemReached', (msg) => [msg.seq]],
  HOME_POSITION: ['setHome', (msg, sysid, mission) => changedHome(msg, mission.home)],
}

export const useMissionStore = defineStore('mission', () => {
  const items = ref([])
  const currentWaypoint = ref(0)
  const homePosition = ref(null)
  const fencePoints = ref([])
  const fenceCircleRadius = ref(0)
  const rallyPoints = ref([])
  return { items, currentWaypoint, homePosition, fencePoints, fenceCircleRadius, rallyPoints }
})

// [lat, lng, alt] of a HOME_POSITION, or null when it is the home already held.
function changedHome(msg, home) {
  const lat = msg.latitude / 1e7
  const lng = msg.longitude / 1e7
  const alt = (msg.altitude ?? 0) / 1000
  if (home && Math.abs(home.lat - lat) < 1e-7 && Math.abs(home.lng - lng) < 1e-7 && Math.abs(home.alt - alt) < 0.05) return null
  return [lat, lng, alt]
}

function toMissionItemInt(msg) {
  return {
    seq: msg.seq,
    frame: msg.frame,
    command: msg.command,
    current: msg.current,
    autocontinue: msg.autocontinue,
    param1: msg.param1,
    param2: msg.param2,
    param3: msg.param3,
    param4: msg.param4,
    x: Math.round(msg.x * 1e7),
    y: Math.round(msg.y * 1e7),
    z: msg.z,
    mission_type: msg.mission_type ?? 0,
  }
}
