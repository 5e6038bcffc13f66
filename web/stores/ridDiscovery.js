// Aircraft heard nearby: relayed by the vehicle over MAVLink ("mavlink"), from the network receiver
// ("network") and from the Bluetooth scanner ("ble"), one record per aircraft, keyed by its UAS ID
// once a Basic ID names it. Records are replaced, never changed in place, and `tick` rises with every
// change, so a view that follows `tick` (or a record's identity) sees each one.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import { subscribeReads } from '../services/mavlink/messageReads.js'
import {
  fromOwnRemoteIdModule, hexText, mavlinkLocation, mavlinkOperatorId, mavlinkRidText, mavlinkSelfId, mavlinkSystem,
} from '../services/remoteId/mavlinkRid.js'
import { ODID_TYPE } from '../services/remoteId/odid.js'
import { ridBleScanner } from '../services/remoteId/ridBleScanner.js'
import { ridNetworkReceiver } from '../services/remoteId/ridNetworkReceiver.js'

export const RID_STALE_MS = 30000
// The store also prunes while it takes data, so records do not pile up while no page prunes.
export const RID_PRUNE_INTERVAL_MS = 1000
// And while the list is shown, so that aircraft gone quiet leave it without new data.
export const RID_LIST_PRUNE_MS = 2000

const MAVLINK_PARTS = new Set([
  'OPEN_DRONE_ID_BASIC_ID', 'OPEN_DRONE_ID_LOCATION', 'OPEN_DRONE_ID_SYSTEM', 'OPEN_DRONE_ID_SELF_ID', 'OPEN_DRONE_ID_OPERATOR_ID',
])
const relayedOnly = (msg, sysid) => (fromOwnRemoteIdModule(msg) ? null : [msg, sysid])
// The parts the vehicle relays of other aircraft; the own module's go to the store "remoteId".
export const DISCOVERY_READS = Object.fromEntries([...MAVLINK_PARTS].map((name) => [name, ['ingestMavlink', relayedOnly]]))
const SYSTEM_MEMBERS = ['operatorLocationType', 'classificationType', 'operatorLatitude', 'operatorLongitude', 'operatorAltitudeGeo', 'categoryEu', 'classEu']

export const useRidDiscoveryStore = defineStore('ridDiscovery', () => {
  // key -> record; the table itself is not deeply reactive: `tick` tells of every change.
  const drones = shallowRef(new Map())
  const tick = ref(0)
  // Look-ups kept beside the table: id_or_mac -> key, source + address -> key.
  let byIdOrMac = new Map()
  let bySource = new Map()
  let lastPrune = 0

  const list = computed(() => {
    void tick.value
    return [...drones.value.values()].sort((a, b) => b.lastSeen - a.lastSeen)
  })
  const count = computed(() => list.value.length)
  const countOf = (source) => computed(() => list.value.reduce((n, r) => n + (r.source === source ? 1 : 0), 0))
  const mavlinkCount = countOf('mavlink')
  const networkCount = countOf('network')
  const bleCount = countOf('ble')

  function ingestMavlink(msg, sysid) {
    const idOrMac = hexText(msg?.id_or_mac)
    if (!/[^0]/.test(idOrMac) || !MAVLINK_PARTS.has(msg.name)) return false
    let key = byIdOrMac.get(idOrMac) ?? idOrMac
    const record = working(key, 'mavlink')
    record.idOrMac = idOrMac
    if (sysid !== undefined && sysid !== null) record.sysid = sysid
    switch (msg.name) {
      case 'OPEN_DRONE_ID_BASIC_ID': {
        record.idType = msg.id_type
        record.uaType = msg.ua_type
        const uasId = mavlinkRidText(msg.uas_id)
        if (uasId) record.uasId = uasId
        put(record)
        if (uasId && uasId !== key) key = rekey(key, uasId)
        break
      }
      case 'OPEN_DRONE_ID_LOCATION':
        record.location = mavlinkLocation(msg)
        put(record)
        break
      case 'OPEN_DRONE_ID_SYSTEM':
        record.system = mavlinkSystem(msg)
        put(record)
        break
      case 'OPEN_DRONE_ID_SELF_ID':
        record.selfId = mavlinkSelfId(msg)
        put(record)
        break
      default:
        record.operatorId = mavlinkOperatorId(msg)
        put(record)
    }
    touch(key)
    return true
  }

  function ingestNetwork(messagesOrRecord, address) {
    if (Array.isArray(messagesOrRecord)) ingestMessages('network', address, messagesOrRecord)
    else if (messagesOrRecord && typeof messagesOrRecord === 'object') ingestJson(address, messagesOrRecord)
  }

  function ingestBle(messages, deviceKey) {
    if (Array.isArray(messages)) ingestMessages('ble', deviceKey, messages)
  }

  function ingestMessages(source, address, messages) {
    const sourceAddress = String(address ?? '')
    let key = bySource.get(sourceKey(source, sourceAddress)) ?? `${source}:${sourceAddress}`
    let record = working(key, source)
    record.source = source
    record.sourceAddress = sourceAddress
    for (const { messageType, data } of messages) {
      switch (messageType) {
        case ODID_TYPE.BASIC_ID:
          // One address can carry several aircraft (a relay); a Basic ID of another aircraft than
          // the record's goes to that aircraft's record instead of taking this one over.
          if (data.uasId && record.uasId && data.uasId !== record.uasId) {
            put(record)
            key = data.uasId
            record = working(key, source)
            record.source = source
            record.sourceAddress = sourceAddress
          }
          record.idType = data.idType
          record.uaType = data.uaType
          if (data.uasId) record.uasId = data.uasId
          if (record.uasId && record.uasId !== key) {
            put(record)
            key = rekey(key, record.uasId)
            record = { ...drones.value.get(key) }
          }
          break
        case ODID_TYPE.LOCATION:
          record.location = { ...data }
          break
        case ODID_TYPE.SELF_ID:
          record.selfId = { ...data }
          break
        case ODID_TYPE.SYSTEM:
          record.system = Object.fromEntries(SYSTEM_MEMBERS.map((m) => [m, data[m]]))
          break
        case ODID_TYPE.OPERATOR_ID:
          record.operatorId = { ...data }
          break
        default:
      }
    }
    put(record)
    touch(key)
  }

  function ingestJson(address, json) {
    if (!json.uasId) return
    const record = working(json.uasId, 'network')
    record.source = 'network'
    record.sourceAddress = String(address ?? '')
    record.uasId = json.uasId
    if (json.basicId) {
      record.idType = json.basicId.idType
      record.uaType = json.basicId.uaType
    }
    for (const part of ['location', 'system', 'selfId', 'operatorId']) {
      if (json[part]) record[part] = { ...json[part] }
    }
    put(record)
    touch(record.key)
  }

  function pruneStale() {
    const now = Date.now()
    lastPrune = now
    let removed = false
    for (const [key, record] of drones.value) {
      if (now - record.lastSeen > RID_STALE_MS) {
        remove(key)
        removed = true
      }
    }
    if (removed) tick.value++
  }

  let mavlinkReading = null
  // Once for good: aircraft relayed by the vehicle are taken on every page and link from then on.
  function readMavlink(service) {
    mavlinkReading ??= subscribeReads(service, { ingestMavlink }, DISCOVERY_READS)
  }

  // The receivers feed the store from now on (they outlive any page), and stale records are pruned
  // on a timer until the returned function is called.
  function showNearby() {
    ridNetworkReceiver.setStore({ ingestNetwork })
    ridBleScanner.setStore({ ingestBle })
    const timer = setInterval(pruneStale, RID_LIST_PRUNE_MS)
    return () => clearInterval(timer)
  }

  function clear() {
    drones.value = new Map()
    byIdOrMac = new Map()
    bySource = new Map()
    tick.value++
  }

  // A copy of the record under key to change, or a new record; put() stores it.
  function working(key, source) {
    const existing = drones.value.get(key)
    return existing ? { ...existing } : newRecord(key, source)
  }

  function put(record) {
    const previous = drones.value.get(record.key)
    if (previous) unindex(previous)
    drones.value.set(record.key, record)
    if (record.idOrMac) byIdOrMac.set(record.idOrMac, record.key)
    if (record.sourceAddress) bySource.set(sourceKey(record.source, record.sourceAddress), record.key)
  }

  function remove(key) {
    const record = drones.value.get(key)
    if (!record) return
    unindex(record)
    drones.value.delete(key)
  }

  function unindex(record) {
    if (byIdOrMac.get(record.idOrMac) === record.key) byIdOrMac.delete(record.idOrMac)
    const bySourceKey = sourceKey(record.source, record.sourceAddress)
    if (bySource.get(bySourceKey) === record.key) bySource.delete(bySourceKey)
  }

  // Moves the record under a new key; onto an existing record only what the old one knows
  // (null and empty members leave the other's values alone). Returns the new key.
  function rekey(oldKey, newKey) {
    const old = drones.value.get(oldKey)
    if (oldKey === newKey || !old) return newKey
    const target = drones.value.get(newKey)
    let moved
    if (target) {
      moved = { ...target }
      for (const [member, value] of Object.entries(old)) {
        if (value !== null && value !== undefined && value !== '') moved[member] = value
      }
    } else {
      moved = { ...old }
    }
    moved.key = newKey
    remove(oldKey)
    put(moved)
    return newKey
  }

  function touch(key) {
    const record = drones.value.get(key)
    if (record) {
      const now = Date.now()
      drones.value.set(key, { ...record, lastSeen: now })
      tick.value++
      if (now - lastPrune >= RID_PRUNE_INTERVAL_MS) pruneStale()
    }
  }

  return {
    drones, tick, list, count, mavlinkCount, networkCount, bleCount,
    ingestMavlink, ingestNetwork, ingestBle, pruneStale, clear, readMavlink, showNearby,
  }
})

const sourceKey = (source, address) => `${source}\n${address}`

function newRecord(key, source) {
  return {
    key,
    uasId: '',
    idOrMac: '',
    idType: 0,
    uaType: 0,
    location: null,
    system: null,
    selfId: null,
    operatorId: null,
    source,
    sourceAddress: '',
    sysid: null,
    lastSeen: Date.now(),
  }
}
