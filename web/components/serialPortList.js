// The machine's serial ports for a feature that opens a port of its own beside the vehicle link
// (the simulator's SERIAL6, the receiver panel).
import { ref } from 'vue'
import { desktopAPI } from '../services/desktopAPI.js'

// { value, label } per port, leaving out the port the vehicle link has open.
export function portOptionsBesideVehicle(ports, connection) {
  const vehiclePort = connection?.transportType === 'serial' ? connection.serialConfig?.portPath : ''
  return ports
    .filter((port) => !vehiclePort || port.path !== vehiclePort)
    .map((port) => ({ value: port.path, label: port.manufacturer ? `${port.path} (${port.manufacturer})` : port.path }))
}

// The back end's port list; a failed listing shows as no ports.
export function useSerialPortList() {
  const ports = ref([])
  const listing = ref(false)
  async function refresh() {
    listing.value = true
    try {
      const list = await desktopAPI.serialList()
      ports.value = Array.isArray(list) ? list : []
    } catch {
      ports.value = []
    } finally {
      listing.value = false
    }
  }
  return { ports, listing, refresh }
}
