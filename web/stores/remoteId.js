// The vehicle's own Remote ID module as it reports itself in OPEN_DRONE_ID_* messages (read from
// the MAVLink service while the Remote ID page is open, within one link: a stop ends the reading).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { subscribeReads } from '../services/mavlink/messageReads.js'
import {
  fromOwnRemoteIdModule, hexText, mavlinkLocation, mavlinkOperatorId, mavlinkRidText, mavlinkSelfId, mavlinkSystem,
} from '../services/remoteId/mavlinkRid.js'

const fromOwnModule = (method) => [method, (msg) => (fromOwnRemoteIdModule(msg) ? [msg] : null)]
// The arm status names no aircraft; the other parts are the own module's only without an id_or_mac.
export const OWN_MODULE_READS = {
  OPEN_DRONE_ID_ARM_STATUS: ['updateArmStatus', (msg) => [msg]],
  OPEN_DRONE_ID_AUTHENTICATION: fromOwnModule('updateAuthentication'),
  OPEN_DRONE_ID_BASIC_ID: fromOwnModule('updateBasicId'),
  OPEN_DRONE_ID_LOCATION: fromOwnModule('updateLocation'),
  OPEN_DRONE_ID_SYSTEM: fromOwnModule('updateSystem'),
  OPEN_DRONE_ID_SELF_ID: fromOwnModule('updateSelfId'),
  OPEN_DRONE_ID_OPERATOR_ID: fromOwnModule('updateOperatorId'),
}

export const useRemoteIdStore = defineStore('remoteId', () => {
  const armStatus = ref(initialArmStatus())
  const basicId = ref(initialBasicId())
  const location = ref(initialLocation())
  const system = ref(initialSystem())
  const selfId = ref(initialSelfId())
  const operatorId = ref(initialOperatorId())
  const authentication = ref(initialAuthentication())
  const lastUpdateTimes = ref(initialTimes())

  const detected = computed(() => Object.values(lastUpdateTimes.value).some((t) => t !== 0))
  const isArmReady = computed(() => armStatus.value.status === 0)

  const stamp = (part) => { lastUpdateTimes.value[part] = Date.now() }

  function updateArmStatus(msg) {
    armStatus.value = { status: msg.status, error: mavlinkRidText(msg.error) }
    stamp('armStatus')
  }

  function updateBasicId(msg) {
    basicId.value = { idType: msg.id_type, uaType: msg.ua_type, uasId: mavlinkRidText(msg.uas_id) }
    stamp('basicId')
  }

  function updateLocation(msg) {
    location.value = {
      ...mavlinkLocation(msg),
      timestamp: msg.timestamp,
      timestampAccuracy: msg.timestamp_accuracy,
      horizontalAccuracy: msg.horizontal_accuracy,
      verticalAccuracy: msg.vertical_accuracy,
      barometerAccuracy: msg.barometer_accuracy,
      speedAccuracy: msg.speed_accuracy,
    }
    stamp('location')
  }

  function updateSystem(msg) {
    system.value = {
      ...mavlinkSystem(msg),
      areaCount: msg.area_count,
      areaRadius: msg.area_radius,
      areaCeiling: msg.area_ceiling,
      areaFloor: msg.area_floor,
      timestamp: msg.timestamp,
    }
    stamp('system')
  }

  function updateSelfId(msg) {
    selfId.value = mavlinkSelfId(msg)
    stamp('selfId')
  }

  function updateOperatorId(msg) {
    operatorId.value = mavlinkOperatorId(msg)
    stamp('operatorId')
  }

  function updateAuthentication(msg) {
    authentication.value = {
      authType: msg.authentication_type,
      dataPage: msg.data_page,
      lastPageIndex: msg.last_page_index,
      length: msg.length,
      timestamp: msg.timestamp,
      data: hexText(msg.authentication_data),
    }
    stamp('authentication')
  }

  function reset() {
    armStatus.value = initialArmStatus()
    basicId.value = initialBasicId()
    location.value = initialLocation()
    system.value = initialSystem()
    selfId.value = initialSelfId()
    operatorId.value = initialOperatorId()
    authentication.value = initialAuthentication()
    lastUpdateTimes.value = initialTimes()
  }

  const updates = { updateArmStatus, updateBasicId, updateLocation, updateSystem, updateSelfId, updateOperatorId, updateAuthentication }
  // Returns the function that ends the reading (a promise of it through the connection's stand-in).
  function readMavlink(service) {
    return subscribeReads(service, updates, OWN_MODULE_READS, { untilStop: true })
  }

  return {
    armStatus, basicId, location, system, selfId, operatorId, authentication, lastUpdateTimes, detected, isArmReady,
    ...updates, reset, readMavlink,
  }
})

const initialArmStatus = () => ({ status: -1, error: '' })
const initialBasicId = () => ({ idType: 0, uaType: 0, uasId: '' })
const initialLocation = () => ({
  status: 0, latitude: 0, longitude: 0, altBarometric: 0, altGeodetic: 0, height: 0, heightReference: 0, direction: 0,
  speedHorizontal: 0, speedVertical: 0, timestamp: 0, timestampAccuracy: 0, horizontalAccuracy: 0, verticalAccuracy: 0,
  barometerAccuracy: 0, speedAccuracy: 0,
})
const initialSystem = () => ({
  operatorLocationType: 0, classificationType: 0, operatorLatitude: 0, operatorLongitude: 0, operatorAltitudeGeo: 0,
  areaCount: 0, areaRadius: 0, areaCeiling: 0, areaFloor: 0, categoryEu: 0, classEu: 0, timestamp: 0,
})
const initialSelfId = () => ({ descriptionType: 0, description: '' })
const initialOperatorId = () => ({ operatorIdType: 0, operatorId: '' })
const initialAuthentication = () => ({ authType: 0, dataPage: 0, lastPageIndex: 0, length: 0, timestamp: 0, data: '' })
const initialTimes = () => ({ armStatus: 0, basicId: 0, location: 0, system: 0, selfId: 0, operatorId: 0, authentication: 0 })
