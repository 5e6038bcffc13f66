// MAVLink vehicles seen on the link, one record per device (sysid, compid), and which one is active.
// Telemetry written by the MAVLink service lands in the plain record at once (so the service reads
// back what it wrote) and reaches watchers and pages at most once per animation frame.
import { defineStore } from 'pinia'
import { computed, reactive, ref, toRaw } from 'vue'
import { createTelemetry, TELEMETRY_OPERATIONS, updateTelemetry } from '../services/telemetryHandler.js'

export const getDeviceId = (sysid, compid) => sysid * 256 + compid
export const fromDeviceId = (id) => ({ sysid: (id >> 8) & 255, compid: id & 255 })

// The firmware plugin registry replaces this lookup once it is loaded; until then pages still get
// which firmware family the active device runs.
export function setFirmwarePluginLookup(lookup) {
  firmwarePluginLookup = lookup
}

export const useVehiclesStore = defineStore('vehicles', () => {
  const devices = ref(new Map()) // device id -> record, in creation order
  const activeDeviceId = ref(null)
  const publisher = createFramePublisher()

  const activeDevice = computed(() => devices.value.get(activeDeviceId.value) ?? null)
  const deviceList = computed(() => [...devices.value.values()])
  const activeFirmwarePlugin = computed(() => {
    const autopilot = activeDevice.value?.telemetry?.autopilotType
    return autopilot == null ? null : firmwarePluginLookup(autopilot) ?? null
  })

  function ensureDevice(sysid, compid) {
    const id = getDeviceId(sysid, compid)
    if (!devices.value.has(id)) {
      devices.value.set(id, { sysid, compid, id, telemetry: createLiveTelemetry(publisher), paramState: createParamState() })
    }
    if (activeDeviceId.value === null) activeDeviceId.value = id
    return devices.value.get(id)
  }

  function getDevice(sysid, compid) {
    return devices.value.get(getDeviceId(sysid, compid)) ?? null
  }

  function getDeviceBySysid(sysid) {
    for (const device of devices.value.values()) if (device.sysid === sysid) return device
    return null
  }

  function selectDevice(sysid, compid) {
    const id = getDeviceId(sysid, compid)
    if (devices.value.has(id)) activeDeviceId.value = id
  }

  function removeDevice(sysid, compid) {
    const id = getDeviceId(sysid, compid)
    const device = devices.value.get(id)
    if (!device) return
    publisher.forget(device.telemetry)
    devices.value.delete(id)
    if (activeDeviceId.value === id) activeDeviceId.value = devices.value.keys().next().value ?? null
  }

  // The device a received message belongs to: a vehicle's heartbeat creates its record; other
  // components of a known vehicle land on the vehicle. Null for ground stations (ours included).
  function deviceForMessage(message) {
    const sysid = message.header?.srcSystem ?? 1
    const compid = message.header?.srcComponent ?? 1
    if (sysid === OWN_SYSTEM_ID) return null
    if (message.name === 'HEARTBEAT') {
      if (message.type === MAV_TYPE_GCS || message.autopilot === MAV_AUTOPILOT_INVALID) return null
      return ensureDevice(sysid, compid)
    }
    return getDevice(sysid, compid) ?? getDeviceBySysid(sysid)
  }

  // Forgets every vehicle: the link is gone.
  function clearAll() {
    publisher.forgetAll()
    devices.value.clear()
    activeDeviceId.value = null
  }

  return {
    devices, activeDeviceId, activeDevice, deviceList, activeFirmwarePlugin,
    ensureDevice, getDevice, getDeviceBySysid, selectDevice, removeDevice, clearAll, deviceForMessage,
  }
})

// Publishes staged writes to Vue at most once per animation frame. A hidden window gets no frames,
// so a timer publishes then, keeping alerts and waits on telemetry alive while minimised.
export function createFramePublisher({ fallbackMs = HIDDEN_WINDOW_PUBLISH_MS } = {}) {
  let staged = new Map() // raw record -> Map(field -> value Vue last saw)
  let frame = null
  let timer = null

  function schedule() {
    if (timer !== null) return
    if (typeof globalThis.requestAnimationFrame === 'function') frame = globalThis.requestAnimationFrame(publish)
    timer = setTimeout(publish, fallbackMs)
  }

  function cancel() {
    if (frame !== null) globalThis.cancelAnimationFrame?.(frame)
    if (timer !== null) clearTimeout(timer)
    frame = timer = null
  }

  function publish() {
    cancel()
    const batch = staged
    staged = new Map()
    for (const [raw, seen] of batch) {
      const live = reactive(raw)
      // Put back what Vue last saw, then set the newest value through the proxy so it notices.
      for (const [field, old] of seen) {
        const value = raw[field]
        raw[field] = old
        live[field] = value
      }
    }
  }

  return {
    stage(record, patch) {
      const raw = toRaw(record)
      let seen = staged.get(raw)
      if (!seen) staged.set(raw, (seen = new Map()))
      for (const [field, value] of Object.entries(patch)) {
        if (!seen.has(field)) seen.set(field, raw[field])
        raw[field] = value
      }
      schedule()
    },
    publish,
    forget(record) {
      staged.delete(toRaw(record))
    },
    forgetAll() {
      staged = new Map()
      cancel()
    },
  }
}

const HIDDEN_WINDOW_PUBLISH_MS = 250
const OWN_SYSTEM_ID = 255
const MAV_TYPE_GCS = 6
const MAV_AUTOPILOT_INVALID = 8

const FIRMWARE_PLUGIN_IDS = new Map([
  [3, { id: 'ardupilot' }], // MAV_AUTOPILOT_ARDUPILOTMEGA
  [12, { id: 'px4' }], // MAV_AUTOPILOT_PX4
])
let firmwarePluginLookup = (autopilot) => FIRMWARE_PLUGIN_IDS.get(autopilot) ?? null

// A telemetry record whose operations (addStatusMessage, ...) and writes go through the publisher.
function createLiveTelemetry(publisher) {
  const telemetry = createTelemetry()
  const methods = { apply: { value(patch) { publisher.stage(this, patch) } } }
  for (const name of Object.keys(TELEMETRY_OPERATIONS)) {
    methods[name] = { value(...args) { updateTelemetry(this, name, ...args) } }
  }
  return Object.defineProperties(telemetry, methods)
}

function createParamState() {
  return {
    params: [],
    paramTotal: 0,
    loading: false,
    receivedIndices: new Set(),
    paramsReceived: 0,
    needsReloadOnReconnect: false,
    paramFullRetries: 0,
    paramOneByOne: false,
    paramLastReceiveTime: 0,
  }
}
