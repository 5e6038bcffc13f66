// The vehicle's own Remote ID module as it reports itself in OPEN_DRONE_ID_* messages (the MAVLink
// service routes them here while the Remote ID page is open).
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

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

  return {
    armStatus, basicId, location, system, selfId, operatorId, authentication, lastUpdateTimes, detected, isArmReady,
    updateArmStatus, updateBasicId, updateLocation, updateSystem, updateSelfId, updateOperatorId, updateAuthentication, reset,
  }
})

// MAVLink text fields (bytes or characters): every zero removed, each byte one character, trimmed.
export function mavlinkRidText(value) {
  if (value === undefined || value === null) return ''
  const text = typeof value === 'string' ? value : Array.from(value, (c) => (typeof c === 'string' ? c : String.fromCharCode(c))).join('')
  return text.replace(/\0/g, '').trim()
}

export function hexText(bytes) {
  if (!bytes) return ''
  let out = ''
  for (const b of bytes) out += (b & 0xff).toString(16).padStart(2, '0')
  return out
}

// The members of OPEN_DRONE_ID_LOCATION and _SYSTEM that the own module and relayed aircraft share.
export function mavlinkLocation(msg) {
  return {
    status: msg.status,
    latitude: msg.latitude / 1e7,
    longitude: msg.longitude / 1e7,
    altBarometric: msg.altitude_barometric,
    altGeodetic: msg.altitude_geodetic,
    height: msg.height,
    heightReference: msg.height_reference,
    direction: msg.direction === 36100 ? NaN : msg.direction / 100,
    speedHorizontal: msg.speed_horizontal === 25500 ? NaN : msg.speed_horizontal / 100,
    speedVertical: msg.speed_vertical === 6300 ? NaN : msg.speed_vertical / 100,
  }
}

export function mavlinkSystem(msg) {
  return {
    operatorLocationType: msg.operator_location_type,
    classificationType: msg.classification_type,
    operatorLatitude: msg.operator_latitude / 1e7,
    operatorLongitude: msg.operator_longitude / 1e7,
    operatorAltitudeGeo: msg.operator_altitude_geo,
    categoryEu: msg.category_eu,
    classEu: msg.class_eu,
  }
}

export const mavlinkSelfId = (msg) => ({ descriptionType: msg.description_type, description: mavlinkRidText(msg.description) })
export const mavlinkOperatorId = (msg) => ({ operatorIdType: msg.operator_id_type, operatorId: mavlinkRidText(msg.operator_id) })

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
