// The mission check over the live stores: it follows the mission, its home, the vehicle type and every
// ground height as it arrives.
import { computed } from 'vue'
import { checkMission, frameStats as countFrames } from '../../services/mission/missionCheck.js'
import { hasPosition } from '../../services/missionModel.js'
import { useMissionStore } from '../../stores/mission.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useTerrainStore } from '../../stores/terrain.js'

export function useMissionWarnings() {
  const mission = useMissionStore()
  const telemetry = useTelemetryStore()
  const terrain = useTerrainStore()

  const warnings = computed(() => checkMission({
    items: mission.items ?? [],
    home: plannedHome(mission.homePosition),
    vehicleType: telemetry.vehicleType,
    elevationAt: (lat, lng) => terrain.get(lat, lng),
  }))
  const warningsByIndex = computed(() => {
    const byIndex = new Map()
    for (const warning of warnings.value) {
      if (warning.index < 0) continue
      if (!byIndex.has(warning.index)) byIndex.set(warning.index, [])
      byIndex.get(warning.index).push(warning)
    }
    return byIndex
  })
  const warningCount = computed(() => warnings.value.length)
  const frameStats = computed(() => countFrames(mission.items ?? []))

  return { warnings, warningsByIndex, warningCount, frameStats }
}

// The home as the check takes it: null while not set, its altitude null while unknown.
function plannedHome(home) {
  if (!home || !hasPosition(home)) return null
  return { lat: home.lat, lng: home.lng, alt: typeof home.alt === 'number' ? home.alt : null }
}
