// The active vehicle's telemetry, with the initial values while no vehicle is active.
import { defineStore } from 'pinia'
import { computed } from 'vue'
import { useVehiclesStore } from './vehicles.js'

const INITIAL = {
  flightMode: '---',
  armed: false,
  batteryPercent: 0,
  altitude: 0,
  groundSpeed: 0,
  gpsFix: 'No GPS',
  failsafe: '',
  statusMessages: [],
}

const STATUS_MESSAGE_LIMIT = 100

export const useTelemetryStore = defineStore('telemetry', () => {
  const vehicles = useVehiclesStore()
  const current = () => vehicles.activeDevice?.telemetry ?? null
  const fields = Object.fromEntries(
    Object.entries(INITIAL).map(([name, initial]) => [name, computed(() => current()?.[name] ?? initial)]),
  )

  function addStatusMessage(severity, text) {
    const telemetry = current()
    if (!telemetry) return
    const list = telemetry.statusMessages ?? (telemetry.statusMessages = [])
    list.unshift({ severity, text, timestamp: Date.now() })
    if (list.length > STATUS_MESSAGE_LIMIT) list.length = STATUS_MESSAGE_LIMIT
  }

  return { ...fields, addStatusMessage }
})
