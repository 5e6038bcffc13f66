// Parameter transfer of the MAVLink service: the full download (the packed parameter file over
// MAVLink FTP first for ArduPilot, else PARAM_REQUEST_LIST with a recovery loop for lost values),
// confirmed single writes, and the reception of PARAM_VALUE into the device's parameter state.
//
//   installParamTransfer(service, { MavFtpClient, activePlugin, activeDevice })
//   service.requestParamList()
//   await service.sendParamSetAck('RTL_ALT', 1500, 4)   // the echoed value
//   handleParamValue(service, msg, device)               // from the PARAM_VALUE route
import { toRaw } from 'vue'
import { formatParamValue, paramBounds, sameAsStored, unpackParamPck } from './paramPck.js'

export const PARAM_PCK_WITH_DEFAULTS = '@PARAM/param.pck?withdefaults=1'
export const PARAM_PCK = '@PARAM/param.pck'

// Adds requestParamList, sendParamSet, sendParamSetAck and requestParam to `service` (which provides
// _send, _target, isRunning, _pendingParamWrites, _paramFtp, _paramRecoveryTimer, _stopParamRecovery
// and _parametersStore).
//   MavFtpClient: class (send, targetSystem, targetComponent) with getFile(path, burst) and destroy().
//   activePlugin(), activeDevice(): the active firmware plugin / device, or null.
export function installParamTransfer(service, { MavFtpClient = null, activePlugin = () => null, activeDevice = () => null } = {}) {
  const writes = service._pendingParamWrites

  function requestParamList() {
    const device = activeDevice()
    // A recovery still running from an earlier list would end this download's loading early.
    service._stopParamRecovery()
    if (device) {
      const state = device.paramState
      state.paramsReceived = 0
      state.loading = true
      state.paramTotal = 0
    }
    if (activePlugin()?.useMavFtpParams === false) {
      startListDownload()
      return Promise.resolve()
    }
    return downloadPack(device).then((outcome) => {
      if (outcome === PACK_FAILED) startListDownload()
    })
  }

  // PACK_DONE, PACK_FAILED, or PACK_SUPERSEDED when a newer download or a stop took its client.
  async function downloadPack(device) {
    if (!device || !MavFtpClient) return PACK_FAILED
    let ftp = null
    const superseded = () => ftp !== null && service._paramFtp !== ftp
    try {
      service._paramFtp?.destroy()
      service._paramFtp = null
      const { target_system, target_component } = service._target()
      ftp = new MavFtpClient((message) => service._send(message), target_system, target_component)
      service._paramFtp = ftp
      const bytes = await readPack(ftp, superseded)
      if (superseded()) return PACK_SUPERSEDED
      if (!bytes || bytes.length === 0) return PACK_FAILED
      const pack = unpackParamPck(bytes)
      if (!pack || pack.entries.length === 0) {
        console.warn('[MAVFtp] param.pck unpack failed or empty')
        return PACK_FAILED
      }
      if (!pack.complete) {
        console.warn(`[MAVFtp] param.pck incomplete (${pack.entries.length} of ${Math.max(pack.count, pack.total)} parameters); fetching the list instead`)
        return PACK_FAILED
      }
      const state = device.paramState
      state.paramTotal = pack.total
      pack.entries.forEach((entry, i) => {
        state.receivedIndices.add(i)
        applyReceived(service, device, entry.name, entry.value, entry.mavType, entry.default)
      })
      state.paramsReceived = state.receivedIndices.size
      state.loading = false
      return PACK_DONE
    } catch (e) {
      if (superseded()) return PACK_SUPERSEDED
      console.warn('[MAVFtp] Param download failed:', e?.message ?? e)
      return PACK_FAILED
    } finally {
      ftp?.destroy()
      if (ftp && service._paramFtp === ftp) service._paramFtp = null
    }
  }

  // The file's bytes, or null when neither form could be read.
  async function readPack(ftp, superseded) {
    try {
      return await ftp.getFile(PARAM_PCK_WITH_DEFAULTS, true)
    } catch (e) {
      const message = e?.message ?? String(e)
      // No answer to the session reset: the vehicle has no MAVLink FTP, a second try would only wait.
      if (superseded() || message.includes('timeout opcode 2')) return null
      console.warn('[MAVFtp] param.pck?withdefaults=1 failed:', message, '— trying without defaults')
    }
    try {
      return await ftp.getFile(PARAM_PCK, true)
    } catch (e) {
      if (!superseded()) console.warn('[MAVFtp] param.pck failed:', e?.message ?? e)
      return null
    }
  }

  function startListDownload() {
    const device = activeDevice()
    if (device) {
      const state = device.paramState
      state.paramFullRetries = 0
      state.paramOneByOne = false
      state.paramLastReceiveTime = Date.now()
    }
    service._stopParamRecovery()
    service._send({ name: 'PARAM_REQUEST_LIST', ...service._target() })
    scheduleRecovery()
  }

  function scheduleRecovery() {
    service._paramRecoveryTimer = setTimeout(recoveryTick, RECOVERY_TICK_MS)
  }

  function recoveryTick() {
    service._paramRecoveryTimer = null
    if (!service.isRunning) return
    const device = activeDevice()
    if (!device) return scheduleRecovery()
    const state = device.paramState
    const total = state.paramTotal
    const received = state.receivedIndices.size
    if (total > 0 && received >= total) {
      state.loading = false
      return
    }
    if (Date.now() - state.paramLastReceiveTime < RECOVERY_SILENCE_MS) return scheduleRecovery()
    if (!state.paramOneByOne && state.paramFullRetries < FULL_RETRIES && (total <= 1 || received < total * FULL_RETRY_SHARE)) {
      state.paramFullRetries++
      service._send({ name: 'PARAM_REQUEST_LIST', ...service._target() })
      state.paramLastReceiveTime = Date.now()
      return scheduleRecovery()
    }
    state.paramOneByOne = true
    const missing = []
    for (let i = 0; i < total && missing.length < INDICES_PER_REQUEST; i++) if (!state.receivedIndices.has(i)) missing.push(i)
    if (missing.length === 0) {
      state.loading = false
      return
    }
    for (const index of missing) service._send({ name: 'PARAM_REQUEST_READ', ...service._target(), param_id: paddedName(''), param_index: index })
    state.paramLastReceiveTime = Date.now()
    scheduleRecovery()
  }

  function sendParamSet(name, value, type = MAV_PARAM_TYPE_REAL32) {
    service._send(paramSetMessage(service._target(), name, value, type))
  }

  // Resolves with the echoed value once the vehicle holds the value sent (compared as the parameter's
  // type stores it); rejects on another echoed value, on silence after the resends, or when superseded.
  // target: {target_system, target_component} of the vehicle to write to; the active one by default.
  function sendParamSetAck(name, value, type = MAV_PARAM_TYPE_REAL32, { timeoutMs = WRITE_TIMEOUT_MS, retries = WRITE_RETRIES, target = service._target() } = {}) {
    writes.get(name)?.cancel()
    const message = paramSetMessage(target, name, value, type)
    return new Promise((resolve, reject) => {
      const token = {}
      let resendsLeft = retries
      let timer = null
      // Only while still the registered write: a superseded one must not remove its successor.
      const settle = (finish, result) => {
        clearTimeout(timer)
        if (writes.get(name)?.token === token) writes.delete(name)
        finish(result)
      }
      const onReplyTimeout = () => {
        if (resendsLeft <= 0) return settle(reject, new Error('PARAM_SET timeout: ' + name))
        resendsLeft--
        service._send(message)
        timer = setTimeout(onReplyTimeout, timeoutMs)
      }
      writes.set(name, {
        token,
        // Another vehicle on the link may have a parameter of the same name.
        fromTarget: (header) => header?.srcSystem === undefined ||
          (header.srcSystem === target.target_system && (target.target_component === 0 || header.srcComponent === target.target_component)),
        onEcho(echoed) {
          if (sameAsStored(type, echoed, value)) settle(resolve, echoed)
          else settle(reject, new Error('PARAM_SET rejected: ' + name + ' (vehicle kept ' + formatParamValue(echoed) + ')'))
        },
        cancel: () => settle(reject, new Error('PARAM_SET canceled: ' + name)),
      })
      service._send(message)
      timer = setTimeout(onReplyTimeout, timeoutMs)
    })
  }

  function requestParam(name) {
    service._send({ name: 'PARAM_REQUEST_READ', ...service._target(), param_id: paddedName(name), param_index: -1 })
  }

  Object.assign(service, { requestParamList, sendParamSet, sendParamSetAck, requestParam })
  return service
}

// A received PARAM_VALUE, for the device the message was attributed to.
export function handleParamValue(service, msg, device) {
  const state = device?.paramState
  if (!state) return
  const name = paramIdText(msg.param_id)
  const value = msg.param_value
  state.paramTotal = msg.param_count
  if (msg.param_index !== NO_INDEX) state.receivedIndices.add(msg.param_index)
  state.paramsReceived = state.receivedIndices.size
  applyReceived(service, device, name, value, msg.param_type)
  if (msg.param_count > 0) state.loading = state.receivedIndices.size < msg.param_count
  const write = service._pendingParamWrites?.get(name)
  if (write?.fromTarget(msg.header)) write.onEcho(value)
  state.paramLastReceiveTime = Date.now()
}

// Creates or updates the record of a received parameter. A staged edit keeps showing the staged
// value; the store takes the received one as the value the edit replaces.
function applyReceived(service, device, name, value, mavType, defaultValue) {
  const state = device.paramState
  const staged = service._parametersStore?._syncFromDevice?.(name, value, mavType, device) === true
  const { min, max } = paramBounds(name)
  const index = recordIndex(state.params)
  const record = index.find(name)
  if (!record) return index.append({ name, value, default: defaultValue ?? value, min, max, mavType })
  if (!staged) record.value = value
  record.mavType = mavType
  record.min = min
  record.max = max
  if (defaultValue !== undefined) record.default = defaultValue
}

// Name -> position in a record list, kept per list and rebuilt when the list changed behind it.
// Records are always read back through the list so that changes reach its watchers.
const recordIndexes = new WeakMap()

function recordIndex(list) {
  const key = toRaw(list)
  let positions = recordIndexes.get(key)
  const rebuild = () => {
    positions = new Map(list.map((record, i) => [record.name, i]))
    recordIndexes.set(key, positions)
  }
  if (!positions || positions.size !== list.length) rebuild()
  return {
    find(name) {
      if (list[positions.get(name)]?.name !== name && positions.has(name)) rebuild()
      const i = positions.get(name)
      return i === undefined ? null : list[i]
    },
    append(record) {
      positions.set(record.name, list.length)
      list.push(record)
    },
  }
}

// A char[16] parameter id: one character per byte, NULs removed.
function paramIdText(id) {
  if (typeof id === 'string') return id.replace(/\0/g, '')
  let text = ''
  for (const byte of id ?? []) if (byte !== 0) text += String.fromCharCode(byte)
  return text
}

const paddedName = (name) => String(name).slice(0, 16).padEnd(16, '\0')

function paramSetMessage(target, name, value, type) {
  return { name: 'PARAM_SET', ...target, param_id: paddedName(name), param_value: value, param_type: type }
}

const PACK_DONE = 'done'
const PACK_FAILED = 'failed'
const PACK_SUPERSEDED = 'superseded'
const MAV_PARAM_TYPE_REAL32 = 9
const NO_INDEX = 65535
const RECOVERY_TICK_MS = 1000
const RECOVERY_SILENCE_MS = 4000
const FULL_RETRIES = 2
const FULL_RETRY_SHARE = 0.75
const INDICES_PER_REQUEST = 10
const WRITE_TIMEOUT_MS = 700
const WRITE_RETRIES = 3
