// The grouped command choices of the editors over the live stores: the telemetry's vehicle type and
// the active firmware's mission commands. `current` () -> the command to keep choosable, or null.
import { computed } from 'vue'
import { useI18n } from 'vue-i18n'
import { useTelemetryStore } from '../../../stores/telemetry.js'
import { useVehiclesStore } from '../../../stores/vehicles.js'
import { commandChoices, supportedCommands } from './listEditing.js'

export function useCommandChoices(current = () => null) {
  const { t } = useI18n()
  const telemetry = useTelemetryStore()
  const vehicles = useVehiclesStore()
  const vehicleType = computed(() => telemetry.vehicleType)
  const choices = computed(() => commandChoices({
    vehicleType: vehicleType.value,
    supported: supportedCommands(vehicles.activeFirmwarePlugin, vehicleType.value),
    current: current(),
    t,
  }))
  return { choices, vehicleType }
}
