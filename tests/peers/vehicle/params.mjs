// Parameter server of the test vehicle: an ArduPilot-sized, PX4-sized or 10,000-parameter set
// (generated, the same on every run), answering PARAM_REQUEST_LIST (paced stream),
// PARAM_REQUEST_READ (by index or by name) and PARAM_SET (stored as the parameter's type stores it,
// echoed), with scriptable faults, the packed parameter files on the vehicle's FTP server, the
// factory reset command and parameters that only exist after a reboot with a given value.
//
//   const server = addParamServer(vehicle, { set: 'ardupilot', ftp })
//   server.setFaults({ dropList: 0.3, dropListPasses: 1 })   // lose 30 % of the first list download
//   assert.deepEqual(programValues, server.values())
//
// Options: set 'ardupilot' (default, 1,200 parameters) | 'px4' (1,000) | 'large' (10,000, ArduPilot
// style, for benchmarks) | 'gimbal' (a few, for a component beside the autopilot) | a setup set with
// real values for the setup pages: 'copter', 'copter-legacy', 'plane', 'rover' (1,200 each), 'px4-setup'
// (1,000; see "Setup sets" below) | a list of {name, type, value, default?}; count (how many of the
// generated set; a setup set keeps its named parameters and pads to the count); ftp (an FTP server with
// setFile(path, content)); packDefaults (false: the vehicle offers no file with defaults); padding
// (zero bytes before each pack entry: a number or fn(i)); pace {batch, intervalMs} of the list
// stream (default 20 every 5 ms); echoIndex ('own' (default) | a number such as 65535 | fn(param));
// faults (see setFaults); factoryReset (see setFactoryReset); extraAfterReboot (below).
//
// Factory reset: MAV_CMD_PREFLIGHT_STORAGE (245) with param1 2 (any other param1: UNSUPPORTED;
// while the vehicle is armed: TEMPORARILY_REJECTED) restores every value to the default the server
// started with, and is recorded like every command (vehicle.frames({ command: 245 })).
//   server.setFactoryReset('refused')                              // DENIED, nothing changes
//   server.setFactoryReset({ mode: 'refused', result: MAV_RESULT.FAILED })
//   server.setFactoryReset({ mode: 'silent', reset: true })        // no COMMAND_ACK, values reset
//   server.factoryResets                                           // how many times values were reset
//
// Parameters after a reboot: extraAfterReboot is one rule or a list of them, { when: {NAME: value
// | [values] | fn(value)}, params: [{name, type, value, default?}] }. A rule's parameters are part
// of the set (list, reads, writes, pack, param_count) while every condition held when the vehicle
// last booted: at the start, and again at each reboot. Their values are kept while they are away.
//   addParamServer(vehicle, { extraAfterReboot: { when: { FRAME_CLASS: 2 }, params: [{ name: 'Q_M_PWM_MIN', type: INT16, value: 1000 }] } })

import { px4QuadParams } from './px4SetupParams.mjs'
import { osdParams } from './osdParams.mjs'
import { MAV_RESULT } from './vehicle.mjs'

export const MAV_PARAM_TYPE = Object.freeze({ INT8: 2, INT16: 4, INT32: 6, REAL32: 9 })

// MAV_CMD_PREFLIGHT_STORAGE, and its param1 that resets the configuration to its defaults.
const PREFLIGHT_STORAGE = 245
const RESET_CONFIG_DEFAULT = 2

const PCK_MAGIC = 0x671b
const PCK_MAGIC_WITH_DEFAULTS = 0x671c
const PACK_TYPES = { [MAV_PARAM_TYPE.INT8]: 1, [MAV_PARAM_TYPE.INT16]: 2, [MAV_PARAM_TYPE.INT32]: 3, [MAV_PARAM_TYPE.REAL32]: 4 }

export function addParamServer(vehicle, options = {}) {
  const base = buildSet(options)
  const rules = [].concat(options.extraAfterReboot ?? []).map((rule) => normaliseRule(rule, base))
  // Every parameter the server may ever hold, by name; `params` are those the vehicle has now.
  const everything = new Map()
  for (const param of [...base, ...rules.flatMap((rule) => rule.params)]) {
    if (everything.has(param.name)) throw new Error(`parameter ${param.name} given twice`)
    everything.set(param.name, param)
  }
  let params = []
  let byName = new Map(base.map((p) => [p.name, p]))
  const pace = { batch: 20, intervalMs: 5, ...options.pace }
  const echoIndex = options.echoIndex ?? 'own'
  let faults = normaliseFaults(options.faults)
  let factoryReset = normaliseFactoryReset(options.factoryReset)
  let factoryResets = 0
  let listPasses = 0
  let stream = null // {pass, cursor, stopped}

  // The set as the vehicle boots with it: indices follow the names.
  function boot() {
    const names = base.map((p) => p.name)
    for (const rule of rules) if (rule.holds(byName)) names.push(...rule.params.map((p) => p.name))
    params = names.sort().map((name, index) => Object.assign(everything.get(name), { index }))
    byName = new Map(params.map((p) => [p.name, p]))
  }
  boot()

  const sendValue = (param, index = param.index) => vehicle.send('PARAM_VALUE', {
    paramId: param.name, paramValue: param.value, paramType: param.type, paramCount: params.length, paramIndex: index,
  })

  function startList() {
    if (stream) stream.stopped = true
    const current = { pass: ++listPasses, cursor: 0, stopped: false }
    stream = current
    const step = () => {
      if (current.stopped) return
      for (let n = 0; n < pace.batch && current.cursor < params.length; n++, current.cursor++) {
        const param = params[current.cursor]
        if (!droppedOnList(param, current.pass)) sendValue(param)
      }
      if (current.cursor < params.length) vehicle.later(pace.intervalMs, step)
      else if (stream === current) stream = null
    }
    step()
  }

  function droppedOnList(param, pass) {
    const { dropList, dropListPasses, seed } = faults
    if (!dropList || pass > dropListPasses) return false
    if (typeof dropList === 'number') return unitHash(`${seed}:${pass}:${param.index}`) < dropList
    return dropList.has(param.index) || dropList.has(param.name)
  }

  function onSet({ fields: f }) {
    const param = byName.get(f.paramId)
    if (!param) return
    param.value = storedAs(param.type, f.paramValue, faults.clamp[param.name])
    if (faults.noEcho) return
    const echoed = faults.echoValue ? faults.echoValue(param, param.value) : param.value
    const index = echoIndex === 'own' ? param.index : typeof echoIndex === 'function' ? echoIndex(param) : echoIndex
    sendValue({ ...param, value: echoed }, index)
  }

  function onRead({ fields: f }) {
    const param = f.paramIndex >= 0 ? params[f.paramIndex] : byName.get(f.paramId)
    if (param) sendValue(param)
  }

  const handlers = {
    PARAM_REQUEST_LIST: () => startList(),
    PARAM_REQUEST_READ: (record) => onRead(record),
    PARAM_SET: (record) => onSet(record),
  }
  for (const [name, handler] of Object.entries(handlers)) {
    vehicle.handle(name, (record) => {
      if (!faults.silent) handler(record)
    })
  }

  const onRebooting = () => {
    if (stream) stream.stopped = true
    stream = null
    boot()
  }
  vehicle.on?.('rebooting', onRebooting)

  vehicle.command?.(PREFLIGHT_STORAGE, (v, { params: [action] }) => {
    if (action !== RESET_CONFIG_DEFAULT) return { result: MAV_RESULT.UNSUPPORTED }
    if (v.state.armed) return { result: MAV_RESULT.TEMPORARILY_REJECTED }
    if (factoryReset.mode === 'refused') return { result: factoryReset.result }
    if (factoryReset.mode === 'answered' || factoryReset.reset) {
      for (const param of everything.values()) param.value = param.default
      factoryResets += 1
    }
    return factoryReset.mode === 'silent' ? { silent: true } : undefined
  })

  const packFile = (withDefaults) => () => packParams(params, { withDefaults, padding: options.padding })
  const files = [['@PARAM/param.pck', packFile(false)]]
  if (options.packDefaults !== false) files.push(['@PARAM/param.pck?withdefaults=1', packFile(true)])
  for (const [path, content] of files) options.ftp?.setFile(path, content)

  return {
    // Copies of the parameter records {name, type, value, default, index}, in index order.
    params: () => params.map((p) => ({ ...p })),
    // name -> value, as the vehicle holds them now.
    values: () => Object.fromEntries(params.map((p) => [p.name, p.value])),
    get: (name) => (byName.has(name) ? { ...byName.get(name) } : null),
    // Changes a value behind the program's back (no message).
    setValue(name, value) {
      const param = byName.get(name)
      if (!param) throw new Error(`no parameter ${name}`)
      param.value = storedAs(param.type, value)
    },
    // dropList: a fraction of the list stream (chosen anew each pass, from seed) or a list of indices
    // and names; dropListPasses: how many list downloads lose them (default all); noEcho: store writes
    // without echo; echoValue(param, stored): the value echoed instead; clamp {name: [min, max]}: the
    // vehicle keeps writes within these; silent: answer no parameter message at all.
    setFaults(partial) {
      faults = normaliseFaults({ ...faults, dropList: faults.rawDropList, ...partial })
    },
    get listRequests() { return listPasses },
    // mode 'answered' (the default: ACCEPTED, values reset) | 'refused' (result, default DENIED;
    // nothing changes) | 'silent' (no answer; reset: true resets the values all the same), given
    // as the mode alone or as { mode, result, reset }.
    setFactoryReset(how) {
      factoryReset = normaliseFactoryReset(how)
    },
    get factoryResets() { return factoryResets },
    remove() {
      if (stream) stream.stopped = true
      for (const name of Object.keys(handlers)) vehicle.handle(name, null)
      vehicle.off?.('rebooting', onRebooting)
      vehicle.command?.(PREFLIGHT_STORAGE, null)
      for (const [path] of files) options.ftp?.setFile(path, null)
    },
  }
}

const FACTORY_RESET_MODES = ['answered', 'refused', 'silent']

function normaliseFactoryReset(how = 'answered') {
  const { mode = 'answered', result = MAV_RESULT.DENIED, reset = false } = typeof how === 'string' ? { mode: how } : how
  if (!FACTORY_RESET_MODES.includes(mode)) throw new Error(`factory reset mode ${mode}; one of ${FACTORY_RESET_MODES.join(', ')}`)
  if (mode === 'refused' && result === MAV_RESULT.ACCEPTED) throw new Error('a refused factory reset needs a result other than ACCEPTED')
  return { mode, result, reset: Boolean(reset) }
}

// A rule of extraAfterReboot, with holds(byName): do its conditions hold for these parameters?
function normaliseRule({ when, params }, base) {
  const known = new Map(base.map((p) => [p.name, p]))
  const conditions = Object.entries(when ?? {})
  if (conditions.length === 0) throw new Error('a rule of extraAfterReboot needs a condition')
  const tests = conditions.map(([name, wanted]) => {
    const param = known.get(name)
    if (!param) throw new Error(`extraAfterReboot: no parameter ${name} in the set`)
    if (typeof wanted === 'function') return (value) => Boolean(wanted(value))
    const accepted = [].concat(wanted).map((v) => storedAs(param.type, v))
    return (value) => accepted.includes(value)
  })
  return {
    params: buildSet({ set: params }),
    holds: (byName) => conditions.every(([name], i) => byName.has(name) && tests[i](byName.get(name).value)),
  }
}

function normaliseFaults(faults = {}) {
  const { dropList = null, dropListPasses = Infinity, noEcho = false, echoValue = null, clamp = {}, silent = false, seed = 1 } = faults
  return {
    rawDropList: dropList,
    dropList: Array.isArray(dropList) || dropList instanceof Set ? new Set(dropList) : dropList,
    dropListPasses, noEcho, echoValue, clamp, silent, seed,
  }
}

// The packed parameter file: header {magic, count, total}, then the entries in name order, each
// {type | flags << 4, shared | (new - 1) << 4, new name characters, value[, default]}.
export function packParams(params, { withDefaults = false, padding = 0 } = {}) {
  const sorted = [...params].sort((a, b) => (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
  const chunks = []
  const header = Buffer.alloc(6)
  header.writeUInt16LE(withDefaults ? PCK_MAGIC_WITH_DEFAULTS : PCK_MAGIC, 0)
  header.writeUInt16LE(sorted.length, 2)
  header.writeUInt16LE(sorted.length, 4)
  chunks.push(header)
  let previous = ''
  sorted.forEach((param, i) => {
    const zeros = typeof padding === 'function' ? padding(i) : padding
    if (zeros > 0) chunks.push(Buffer.alloc(zeros))
    const packType = PACK_TYPES[param.type]
    if (!packType) throw new Error(`${param.name}: type ${param.type} does not pack`)
    if (param.name.length < 1 || param.name.length > 16) throw new Error(`${param.name}: a name has 1 to 16 characters`)
    const shared = Math.min(commonPrefix(previous, param.name), 15, param.name.length - 1)
    const fresh = param.name.slice(shared)
    const defaultValue = param.default ?? param.value
    const hasDefault = withDefaults && !Object.is(defaultValue, param.value)
    chunks.push(Buffer.from([packType | (hasDefault ? 0x10 : 0), shared | ((fresh.length - 1) << 4)]), Buffer.from(fresh, 'latin1'))
    chunks.push(encodeValue(packType, param.value))
    if (hasDefault) chunks.push(encodeValue(packType, defaultValue))
    previous = param.name
  })
  return new Uint8Array(Buffer.concat(chunks))
}

// What a parameter of this type holds after a write of `value` in PARAM_SET's float field.
export function storedAs(type, value, clampTo = null) {
  let v = Math.fround(value)
  if (clampTo) v = Math.min(clampTo[1], Math.max(clampTo[0], v))
  const range = INTEGER_RANGES[type]
  if (!range) return Math.fround(v)
  const rounded = Math.sign(v) * Math.round(Math.abs(v))
  return Math.min(range[1], Math.max(range[0], rounded))
}

const INTEGER_RANGES = {
  [MAV_PARAM_TYPE.INT8]: [-128, 127],
  [MAV_PARAM_TYPE.INT16]: [-32768, 32767],
  [MAV_PARAM_TYPE.INT32]: [-2147483648, 2147483647],
}

function encodeValue(packType, value) {
  const buffer = Buffer.alloc(packType === 1 ? 1 : packType === 2 ? 2 : 4)
  if (packType === 1) buffer.writeInt8(value)
  else if (packType === 2) buffer.writeInt16LE(value)
  else if (packType === 3) buffer.writeInt32LE(value)
  else buffer.writeFloatLE(value)
  return buffer
}

function commonPrefix(a, b) {
  let n = 0
  while (n < a.length && n < b.length && a[n] === b[n]) n++
  return n
}

// ---------------------------------------------------------------------------------------------
// Generated parameter sets: realistic names, alphabetical, values and defaults from the name alone.

const range = (from, to) => Array.from({ length: to - from + 1 }, (_, i) => from + i)
const cross = (prefixes, suffixes) => prefixes.flatMap((p) => suffixes.map((s) => `${p}_${s}`))
const XYZ = ['X', 'Y', 'Z']

const ARDUPILOT_BOUNDS = {
  ARMING_CHECK: [0, 524287], ARMING_REQUIRE: [0, 2], ATC_RAT_RLL_P: [0.001, 0.5], ATC_RAT_RLL_I: [0, 0.5],
  ATC_RAT_RLL_D: [0, 0.02], ATC_RAT_PIT_P: [0.001, 0.5], ATC_RAT_PIT_I: [0, 0.5], ATC_RAT_PIT_D: [0, 0.02],
  ATC_RAT_YAW_P: [0.001, 0.5], ATC_RAT_YAW_I: [0, 0.5], ATC_RAT_YAW_D: [0, 0.02],
  ...Object.fromEntries(range(1, 6).map((n) => [`FLTMODE${n}`, [0, 17]])),
  BATT_MONITOR: [0, 24], BATT_CAPACITY: [50, 100000], BATT_LOW_VOLT: [0, 120], BATT_CRT_VOLT: [0, 120],
  MOT_SPIN_ARM: [0, 1], MOT_SPIN_MIN: [0, 1], MOT_SPIN_MAX: [0, 1], GPS_TYPE: [0, 9], GPS_NAVFILTER: [0, 8],
  COMPASS_USE: [0, 1], COMPASS_AUTODEC: [0, 1], FS_THR_ENABLE: [0, 3], FS_THR_VALUE: [925, 1100], FS_GCS_ENABLE: [0, 2],
  LOG_BITMASK: [0, 524287], LOG_BACKEND_TYPE: [0, 3],
}

// The Remote ID module's parameters, with the values of a module that is on and talks MAVLink on serial 1.
export const REMOTE_ID_PARAMS = Object.freeze([
  { name: 'DID_ENABLE', type: MAV_PARAM_TYPE.INT8, value: 1 },
  { name: 'DID_MAVPORT', type: MAV_PARAM_TYPE.INT8, value: 1 },
  { name: 'DID_CANDRIVER', type: MAV_PARAM_TYPE.INT8, value: 0 },
  { name: 'DID_OPTIONS', type: MAV_PARAM_TYPE.INT16, value: 0 },
  { name: 'DID_BARO_ACC', type: MAV_PARAM_TYPE.REAL32, value: -1 },
])
const REMOTE_ID_BY_NAME = new Map(REMOTE_ID_PARAMS.map((p) => [p.name, p]))

const OSD_ITEMS = [
  'ALTITUDE', 'BAT_VOLT', 'RSSI', 'CURRENT', 'BATUSED', 'SATS', 'FLTMODE', 'MESSAGE', 'GSPEED', 'HORIZON', 'HOME',
  'HEADING', 'THROTTLE', 'COMPASS', 'WIND', 'ASPEED', 'VSPEED', 'BLHTEMP', 'BLHRPM', 'BLHAMPS', 'GPSLAT', 'GPSLONG',
  'ROLL', 'PITCH', 'TEMP', 'HDOP', 'WAYPOINT', 'XTRACK', 'DIST', 'STATS', 'FLTIME', 'CLIMBEFF', 'EFF', 'BTEMP',
  'ATEMP', 'BAT2_VLT', 'BAT2USED', 'ASPD2', 'ASPD1', 'CLK', 'SIDEBARS', 'POWER', 'CELLVOLT', 'BATTBAR', 'ARMING',
]

function ardupilotNames() {
  const batteries = ['BATT', ...range(2, 9).map((n) => `BATT${n}`)]
  return [
    ...Object.keys(ARDUPILOT_BOUNDS),
    'FRAME_CLASS', 'FRAME_TYPE', 'RTL_ALT', 'RTL_SPEED', 'RTL_LOIT_TIME', 'RTL_ALT_FINAL', 'RTL_CLIMB_MIN', 'RTL_CONE_SLOPE',
    'WPNAV_SPEED', 'WPNAV_RADIUS', 'WPNAV_SPEED_UP', 'WPNAV_SPEED_DN', 'WPNAV_ACCEL', 'WPNAV_ACCEL_Z', 'WPNAV_JERK',
    'PILOT_SPEED_UP', 'PILOT_SPEED_DN', 'PILOT_ACCEL_Z', 'PILOT_THR_FILT', 'PILOT_TKOFF_ALT', 'ANGLE_MAX',
    'SYSID_THISMAV', 'SYSID_MYGCS', 'SYSID_ENFORCE', 'FORMAT_VERSION', 'STAT_BOOTCNT', 'STAT_FLTTIME', 'STAT_RUNTIME', 'STAT_RESET',
    'AHRS_TRIM_X', 'AHRS_TRIM_Y', 'AHRS_TRIM_Z', 'AHRS_ORIENTATION', 'AHRS_EKF_TYPE', 'AHRS_GPS_USE', 'AHRS_YAW_P', 'AHRS_RP_P',
    'COMPASS_ENABLE', 'COMPASS_DEV_ID', 'COMPASS_DEV_ID2', 'COMPASS_DEV_ID3', 'COMPASS_DEC', 'COMPASS_ORIENT',
    'COMPASS_EXTERNAL', 'COMPASS_USE2', 'COMPASS_USE3', 'COMPASS_PRIO1_ID', 'COMPASS_PRIO2_ID', 'COMPASS_PRIO3_ID',
    ...cross(['COMPASS_OFS', 'COMPASS_OFS2', 'COMPASS_OFS3', 'COMPASS_DIA', 'COMPASS_DIA2', 'COMPASS_ODI', 'COMPASS_MOT'], XYZ),
    'GPS_TYPE2', 'GPS_AUTO_CONFIG', 'GPS_GNSS_MODE', 'GPS_RATE_MS', 'GPS_AUTO_SWITCH', 'GPS_MIN_ELEV', 'GPS_SBAS_MODE',
    'BARO_PRIMARY', 'BARO1_GND_PRESS', 'BARO2_GND_PRESS', 'BARO_ALT_OFFSET', 'BARO_EXT_BUS',
    'INS_GYRO_FILTER', 'INS_ACCEL_FILTER', 'INS_ACC_ID', 'INS_ACC2_ID', 'INS_GYR_ID', 'INS_GYR2_ID', 'INS_FAST_SAMPLE', 'INS_USE',
    ...cross(['INS_ACCOFFS', 'INS_ACC2OFFS', 'INS_ACCSCAL', 'INS_ACC2SCAL', 'INS_GYROFFS', 'INS_GYR2OFFS'], XYZ),
    'INS_HNTCH_ENABLE', 'INS_HNTCH_FREQ', 'INS_HNTCH_BW', 'INS_HNTCH_ATT', 'INS_HNTCH_MODE', 'INS_HNTCH_REF', 'INS_HNTCH_OPTS',
    'INS_TCAL1_ENABLE', 'INS_TCAL1_TMIN', 'INS_TCAL1_TMAX', 'INS_LOG_BAT_MASK', 'INS_LOG_BAT_OPT',
    'MIS_TOTAL', 'MIS_RESTART', 'MIS_OPTIONS', 'FENCE_ENABLE', 'FENCE_TYPE', 'FENCE_ACTION', 'FENCE_ALT_MAX', 'FENCE_RADIUS',
    'FENCE_MARGIN', 'FENCE_TOTAL', 'RALLY_TOTAL', 'RALLY_LIMIT_KM', 'RALLY_INCL_HOME', 'LAND_SPEED', 'LAND_SPEED_HIGH',
    'LAND_ALT_LOW', 'LOIT_SPEED', 'LOIT_ACC_MAX', 'LOIT_BRK_ACCEL', 'LOIT_BRK_DELAY', 'LOIT_ANG_MAX', 'THR_DZ', 'DISARM_DELAY',
    'BRD_SAFETY_DEFLT', 'BRD_TYPE', 'BRD_PWM_COUNT', 'BRD_SER1_RTSCTS', 'BRD_SER2_RTSCTS', 'BRD_BOOT_DELAY', 'BRD_OPTIONS',
    'SCHED_LOOP_RATE', 'SCHED_DEBUG', 'RCMAP_ROLL', 'RCMAP_PITCH', 'RCMAP_THROTTLE', 'RCMAP_YAW', 'RC_OPTIONS', 'RC_PROTOCOLS',
    'EK2_ENABLE', 'EK3_ENABLE', 'EK3_IMU_MASK', 'EK3_GPS_CHECK', 'EK3_ALT_M_NSE', 'EK3_VELNE_M_NSE', 'EK3_POSNE_M_NSE',
    'EK3_MAG_CAL', 'EK3_YAW_M_NSE', 'EK3_GYRO_P_NSE', 'EK3_ACC_P_NSE', 'EK3_PRIMARY', 'EK3_AFFINITY', 'EK3_OPTIONS',
    ...cross(['EK3_SRC1', 'EK3_SRC2', 'EK3_SRC3'], ['POSXY', 'VELXY', 'POSZ', 'VELZ', 'YAW']),
    'ACRO_RP_RATE', 'ACRO_Y_RATE', 'ACRO_OPTIONS', 'ACRO_THR_MID', 'ACRO_RP_EXPO',
    'PSC_POSXY_P', 'PSC_VELXY_P', 'PSC_VELXY_I', 'PSC_VELXY_D', 'PSC_POSZ_P', 'PSC_VELZ_P', 'PSC_ACCZ_P', 'PSC_ACCZ_I',
    'PSC_ACCZ_D', 'PSC_ACCZ_IMAX', 'PSC_ANGLE_MAX', 'ATC_ANG_RLL_P', 'ATC_ANG_PIT_P', 'ATC_ANG_YAW_P', 'ATC_ACCEL_R_MAX',
    'ATC_ACCEL_P_MAX', 'ATC_ACCEL_Y_MAX', 'ATC_INPUT_TC', 'ATC_THR_MIX_MAN', 'ATC_THR_MIX_MAX', 'ATC_SLEW_YAW',
    ...cross(['ATC_RAT_RLL', 'ATC_RAT_PIT', 'ATC_RAT_YAW'], ['FF', 'IMAX', 'FLTD', 'FLTT', 'FLTE', 'SMAX']),
    'MOT_PWM_TYPE', 'MOT_PWM_MIN', 'MOT_PWM_MAX', 'MOT_THST_EXPO', 'MOT_THST_HOVER', 'MOT_BAT_VOLT_MAX', 'MOT_BAT_VOLT_MIN',
    'MOT_HOVER_LEARN', 'MOT_SPOOL_TIME', 'MOT_YAW_HEADROOM', 'FS_EKF_ACTION', 'FS_EKF_THRESH', 'FS_CRASH_CHECK', 'FS_OPTIONS',
    'FS_VIBE_ENABLE', 'FS_DR_ENABLE', 'FS_GCS_TIMEOUT', 'LOG_FILE_BUFSIZE', 'LOG_DISARMED', 'LOG_REPLAY', 'LOG_MAX_FILES',
    'LOG_FILE_DSRMROT', 'FLTMODE_CH', 'SIMPLE', 'SUPER_SIMPLE', 'TERRAIN_ENABLE', 'TERRAIN_SPACING', 'AVOID_ENABLE',
    'AVOID_MARGIN', 'AVOID_DIST_MAX', 'RNGFND1_TYPE', 'RNGFND1_MIN_CM', 'RNGFND1_MAX_CM', 'RNGFND1_ORIENT', 'FLOW_TYPE',
    'VISO_TYPE', 'RSSI_TYPE', 'SCR_ENABLE', 'SCR_HEAP_SIZE', 'FFT_ENABLE', 'MNT1_TYPE', 'NTF_LED_TYPES', 'NTF_BUZZ_TYPES',
    'NTF_LED_BRIGHT', 'ESC_CALIBRATION', 'TUNE', 'TUNE_MIN', 'TUNE_MAX', 'AUTOTUNE_AXES', 'AUTOTUNE_AGGR', 'BTN_ENABLE',
    'RELAY1_FUNCTION', 'RELAY2_FUNCTION', 'SERVO_DSHOT_RATE', 'SERVO_DSHOT_ESC', 'SERVO_BLH_MASK', 'SERVO_GPIO_MASK',
    'SERVO_RATE', 'SERVO_SBUS_RATE',
    ...range(1, 16).flatMap((n) => ['MIN', 'MAX', 'TRIM', 'DZ', 'REVERSED', 'OPTION'].map((f) => `RC${n}_${f}`)),
    ...range(1, 32).flatMap((n) => ['MIN', 'MAX', 'TRIM', 'REVERSED', 'FUNCTION'].map((f) => `SERVO${n}_${f}`)),
    ...range(0, 6).flatMap((n) => ['RAW_SENS', 'EXT_STAT', 'RC_CHAN', 'RAW_CTRL', 'POSITION', 'EXTRA1', 'EXTRA2', 'EXTRA3', 'PARAMS', 'ADSB'].map((f) => `SR${n}_${f}`)),
    ...range(0, 9).flatMap((n) => ['PROTOCOL', 'BAUD', 'OPTIONS'].map((f) => `SERIAL${n}_${f}`)),
    ...cross(batteries, ['MONITOR', 'CAPACITY', 'LOW_VOLT', 'CRT_VOLT', 'VOLT_PIN', 'CURR_PIN', 'VOLT_MULT', 'AMP_PERVLT',
      'AMP_OFFSET', 'ARM_VOLT', 'FS_LOW_ACT', 'FS_CRT_ACT', 'LOW_MAH', 'CRT_MAH', 'SERIAL_NUM', 'OPTIONS']),
    ...range(1, 9).flatMap((n) => ['TYPE', 'BUS', 'ADDR'].map((f) => `TEMP${n}_${f}`)),
    ...range(1, 8).map((n) => `FILT${n}_TYPE`),
    ...range(1, 6).map((n) => `SCR_USER${n}`),
    ...REMOTE_ID_PARAMS.map((p) => p.name),
  ]
}

function px4Names() {
  const axes = ['ROLL', 'PITCH', 'YAW']
  return [
    ...axes.flatMap((a) => ['P', 'I', 'D', 'FF', 'K'].map((t) => `MC_${a}RATE_${t}`)),
    ...axes.map((a) => `MC_${a}_P`), 'MC_ROLLRATE_MAX', 'MC_PITCHRATE_MAX', 'MC_YAWRATE_MAX', 'MC_AIRMODE', 'MC_BAT_SCALE_EN',
    'MPC_XY_VEL_MAX', 'MPC_XY_CRUISE', 'MPC_Z_VEL_MAX_UP', 'MPC_Z_VEL_MAX_DN', 'MPC_TILTMAX_AIR', 'MPC_TILTMAX_LND',
    'MPC_THR_HOVER', 'MPC_THR_MIN', 'MPC_THR_MAX', 'MPC_ACC_HOR', 'MPC_ACC_UP_MAX', 'MPC_ACC_DOWN_MAX', 'MPC_JERK_AUTO',
    'MPC_LAND_SPEED', 'MPC_TKO_SPEED', 'MPC_POS_MODE', 'MPC_XY_P', 'MPC_Z_P', 'MPC_XY_VEL_P_ACC', 'MPC_Z_VEL_P_ACC',
    'COM_ARM_WO_GPS', 'COM_RC_LOSS_T', 'COM_DL_LOSS_T', 'COM_LOW_BAT_ACT', 'COM_DISARM_LAND', 'COM_DISARM_PRFLT',
    'COM_FLTMODE1', 'COM_FLTMODE2', 'COM_FLTMODE3', 'COM_FLTMODE4', 'COM_FLTMODE5', 'COM_FLTMODE6', 'COM_RC_IN_MODE',
    'COM_PREARM_MODE', 'COM_ARM_EKF_HGT', 'COM_ARM_EKF_POS', 'COM_ARM_EKF_VEL', 'COM_OBL_RC_ACT', 'COM_POSCTL_NAVL',
    'EKF2_AID_MASK', 'EKF2_HGT_REF', 'EKF2_GPS_CHECK', 'EKF2_MAG_TYPE', 'EKF2_IMU_POS_X', 'EKF2_IMU_POS_Y', 'EKF2_IMU_POS_Z',
    'EKF2_GPS_POS_X', 'EKF2_GPS_POS_Y', 'EKF2_GPS_POS_Z', 'EKF2_BARO_NOISE', 'EKF2_GPS_V_NOISE', 'EKF2_GPS_P_NOISE',
    'EKF2_MAG_NOISE', 'EKF2_GYR_NOISE', 'EKF2_ACC_NOISE', 'EKF2_EV_CTRL', 'EKF2_RNG_CTRL', 'EKF2_OF_CTRL',
    ...range(0, 3).flatMap((n) => [...['XOFF', 'YOFF', 'ZOFF', 'XSCALE', 'YSCALE', 'ZSCALE'].map((f) => `CAL_ACC${n}_${f}`), `CAL_ACC${n}_ID`, `CAL_ACC${n}_PRIO`, `CAL_ACC${n}_ROT`]),
    ...range(0, 3).flatMap((n) => [...['XOFF', 'YOFF', 'ZOFF'].map((f) => `CAL_GYRO${n}_${f}`), `CAL_GYRO${n}_ID`, `CAL_GYRO${n}_PRIO`]),
    ...range(0, 3).flatMap((n) => [...['XOFF', 'YOFF', 'ZOFF', 'XSCALE', 'YSCALE', 'ZSCALE', 'XODIAG', 'YODIAG', 'ZODIAG'].map((f) => `CAL_MAG${n}_${f}`), `CAL_MAG${n}_ID`, `CAL_MAG${n}_PRIO`, `CAL_MAG${n}_ROT`]),
    ...['BAT1', 'BAT2'].flatMap((b) => ['SOURCE', 'N_CELLS', 'V_CHARGED', 'V_EMPTY', 'V_LOAD_DROP', 'CAPACITY', 'R_INTERNAL', 'V_DIV', 'A_PER_V', 'V_CHANNEL', 'I_CHANNEL'].map((f) => `${b}_${f}`)),
    'BAT_LOW_THR', 'BAT_CRIT_THR', 'BAT_EMERGEN_THR', 'BAT_AVRG_CURRENT',
    ...range(1, 18).flatMap((n) => ['MIN', 'MAX', 'TRIM', 'DZ', 'REV'].map((f) => `RC${n}_${f}`)),
    ...['ROLL', 'PITCH', 'YAW', 'THROTTLE', 'FLTMODE', 'KILL_SW', 'ARM_SW', 'RETURN_SW', 'LOITER_SW', 'AUX1', 'AUX2'].map((f) => `RC_MAP_${f}`),
    ...['MAIN', 'AUX'].flatMap((bank) => range(1, 8).flatMap((n) => ['MIN', 'MAX', 'DIS', 'FAIL', 'FUNC', 'REV'].map((f) => `PWM_${bank}_${f}${n}`))),
    'NAV_ACC_RAD', 'NAV_DLL_ACT', 'NAV_RCL_ACT', 'NAV_LOITER_RAD', 'NAV_MC_ALT_RAD', 'NAV_FW_ALT_RAD',
    'RTL_RETURN_ALT', 'RTL_DESCEND_ALT', 'RTL_LAND_DELAY', 'RTL_MIN_DIST', 'RTL_TYPE', 'RTL_CONE_ANG',
    'GF_ACTION', 'GF_MAX_HOR_DIST', 'GF_MAX_VER_DIST', 'GF_SOURCE', 'GF_PREDICT', 'LNDMC_ALT_MAX', 'LNDMC_Z_VEL_MAX', 'LNDMC_XY_VEL_MAX',
    ...range(0, 2).flatMap((n) => ['CONFIG', 'MODE', 'RATE', 'FORWARD', 'RADIO_CTL', 'BROADCAST'].map((f) => `MAV_${n}_${f}`)),
    'MAV_SYS_ID', 'MAV_COMP_ID', 'MAV_TYPE', 'MAV_PROTO_VER', 'SER_TEL1_BAUD', 'SER_TEL2_BAUD', 'SER_GPS1_BAUD',
    'SYS_AUTOSTART', 'SYS_AUTOCONFIG', 'SYS_HAS_MAG', 'SYS_HAS_BARO', 'SYS_MC_EST_GROUP', 'SYS_USE_IO', 'SYS_HITL',
    'CBRK_SUPPLY_CHK', 'CBRK_USB_CHK', 'CBRK_IO_SAFETY', 'CBRK_BUZZER', 'SENS_BOARD_ROT', 'SENS_BOARD_X_OFF',
    'SENS_BOARD_Y_OFF', 'SENS_BOARD_Z_OFF', 'SENS_EN_GPSSIM', 'SENS_EXT_I2C_PRB', 'SENS_IMU_MODE', 'SENS_MAG_MODE',
    'UAVCAN_ENABLE', 'UAVCAN_NODE_ID', 'UAVCAN_BITRATE', 'ASPD_PRIMARY', 'ASPD_SCALE_1', 'ASPD_DO_CHECKS', 'ATT_W_MAG', 'ATT_W_ACC',
    ...range(0, 11).flatMap((n) => ['PX', 'PY', 'PZ', 'KM', 'CT', 'AX', 'AY', 'AZ'].map((f) => `CA_ROTOR${n}_${f}`)),
    'CA_AIRFRAME', 'CA_ROTOR_COUNT', 'CA_METHOD', 'CA_SV_CS_COUNT',
    ...range(0, 7).flatMap((n) => ['TYPE', 'TRQ_P', 'TRQ_R', 'TRQ_Y', 'TRIM', 'FLAP', 'SPOIL'].map((f) => `CA_SV_CS${n}_${f}`)),
    ...['FW_PR_P', 'FW_PR_I', 'FW_PR_FF', 'FW_RR_P', 'FW_RR_I', 'FW_RR_FF', 'FW_YR_P', 'FW_YR_I', 'FW_YR_FF', 'FW_AIRSPD_MIN',
      'FW_AIRSPD_MAX', 'FW_AIRSPD_TRIM', 'FW_THR_TRIM', 'FW_THR_MAX', 'FW_THR_MIN', 'FW_P_LIM_MAX', 'FW_P_LIM_MIN', 'FW_R_LIM'],
    ...['VT_TYPE', 'VT_FW_MOT_OFFID', 'VT_ARSP_TRANS', 'VT_B_TRANS_DUR', 'VT_F_TRANS_DUR', 'VT_ELEV_MC_LOCK'],
  ]
}

// The large set: the ArduPilot names, six on-screen-display screens, then instanced groups of
// peripherals and features, each group drawing its fields from one pool (the same on every run).
const LARGE_MODULES = [
  'ADSB', 'AIS', 'ARSPD', 'AVD', 'BCN', 'BTN', 'CAM', 'CAN_D', 'CAN_P', 'CHUTE', 'CUST', 'DID', 'EAHRS', 'EFI',
  'ESC', 'FOLL', 'GEN', 'GRIP', 'ICE', 'KDE', 'LGR', 'MNT', 'MOT', 'NET_P', 'NTF', 'OA', 'PLND', 'PRX', 'RPM',
  'SCR_SDEV', 'SPRAY', 'SRTL', 'TMODE', 'VTX', 'WINCH', 'WNDVN', 'ZIGZ', 'GMB', 'LED', 'PWR', 'RLY', 'TLM',
  'HTR', 'FLAP', 'ENG', 'THR', 'STEER', 'WHL', 'SAIL', 'TRQ', 'FUEL', 'PUMP', 'LIDAR', 'RADAR', 'SONR', 'OPTF',
  'IMU', 'BARO', 'MAG', 'GNSS', 'RTK', 'UWB', 'LORA', 'MESH', 'RID', 'VID', 'GIMB', 'ZOOM', 'TRIG', 'DROP',
]
const LARGE_FIELDS = [
  'TYPE', 'ENABLE', 'OPTIONS', 'BUS', 'ADDR', 'PIN', 'RATE_HZ', 'MIN', 'MAX', 'TRIM', 'REVERSED', 'OFS_X', 'OFS_Y',
  'OFS_Z', 'POS_X', 'POS_Y', 'POS_Z', 'ORIENT', 'DEVID', 'SCALE', 'GAIN', 'P', 'I', 'D', 'FF', 'IMAX', 'FLTT', 'FLTD',
  'FLTE', 'SMAX', 'FILT_HZ', 'TIMEOUT', 'DELAY_MS', 'SPEED', 'ACCEL', 'JERK', 'THR_MIN', 'THR_MAX', 'ANGLE_MAX',
  'PROTOCOL', 'BAUD', 'NODE', 'CHAN', 'FUNCTION', 'DEFAULT', 'INVERT', 'MODE', 'ACTION', 'LIMIT', 'ALT_MIN',
  'ALT_MAX', 'RADIUS', 'MARGIN', 'HYST', 'COUNT', 'INTERVAL', 'PWM_MIN', 'PWM_MAX', 'TEMP_MIN', 'TEMP_MAX',
  'VOLT_MIN', 'VOLT_MAX', 'CURR_MAX', 'LOG_RATE', 'PRIORITY', 'SYSID', 'COMPID', 'MSG_RATE', 'DIST_MAX', 'ID',
]
const MAX_NAME = 16

function* largeNames() {
  yield* ardupilotNames()
  for (let n = 1; n <= 6; n++) yield* OSD_ITEMS.flatMap((item) => ['EN', 'X', 'Y'].map((f) => `OSD${n}_${item}_${f}`))
  for (const module of LARGE_MODULES) {
    const r = (salt) => unitHash(`large:${module}:${salt}`)
    const instances = 1 + Math.floor(r('instances') * 9)
    const share = 0.35 + r('share') * 0.5
    const fields = LARGE_FIELDS.filter((field) => r(field) < share)
    for (let n = 1; n <= instances; n++) {
      for (const field of fields) {
        const name = `${module}${instances > 1 ? n : ''}_${field}`
        if (name.length <= MAX_NAME) yield name
      }
    }
  }
}

// A small set of a component of its own (a gimbal) beside the autopilot.
const GIMBAL_NAMES = [
  ...cross(['GMB_PAN', 'GMB_TILT', 'GMB_ROLL'], ['P', 'I', 'D', 'MIN', 'MAX']),
  'GMB_MODE', 'GMB_RC_RATE', 'GMB_STAB_EN', 'GMB_OPTIONS', 'MAV_SYSID', 'MAV_COMPID', 'CAM_TRIG_TYPE', 'CAM_ZOOM_RATE',
]

// Fillers beyond the named sets: on-screen-display items (ArduPilot) or actuator outputs (PX4), as
// many screens or outputs as the count needs.
function* fillers(set) {
  for (let n = 1; ; n++) {
    if (set === 'px4') yield* ['FUNC', 'MIN', 'MAX', 'DIS', 'FAIL', 'REV'].map((f) => `PWM_EXT${n}_${f}`)
    else yield* OSD_ITEMS.flatMap((item) => ['EN', 'X', 'Y'].map((f) => `OSD${n}_${item}_${f}`))
  }
}

function buildSet({ set = 'ardupilot', count } = {}) {
  if (Array.isArray(set)) {
    return [...set]
      .map((p) => ({ name: p.name, type: p.type, value: storedAs(p.type, p.value), default: storedAs(p.type, p.default ?? p.value) }))
      .sort((a, b) => (a.name < b.name ? -1 : 1))
  }
  if (SETUP_SETS[set]) return buildSetupSet(set, count)
  const source = GENERATED_SETS[set]
  if (!source) throw new Error(`unknown parameter set ${set}; one of ${[...Object.keys(GENERATED_SETS), ...Object.keys(SETUP_SETS)].join(', ')} or a list`)
  const wanted = count ?? source.size
  const names = new Set()
  for (const name of source.names()) {
    if (names.size >= wanted) break
    names.add(name)
  }
  for (const name of source.fillers?.() ?? []) {
    if (names.size >= wanted) break
    names.add(name)
  }
  if (names.size < wanted) throw new Error(`the ${set} set has ${names.size} parameters, not ${wanted}`)
  return [...names].sort().map((name) => generatedParam(set, name))
}

const GENERATED_SETS = {
  ardupilot: { size: 1200, names: ardupilotNames, fillers: () => fillers('ardupilot') },
  px4: { size: 1000, names: px4Names, fillers: () => fillers('px4') },
  large: { size: 10000, names: largeNames },
  gimbal: { size: GIMBAL_NAMES.length, names: () => GIMBAL_NAMES },
}

function generatedParam(set, name) {
  const fixed = set !== 'px4' && REMOTE_ID_BY_NAME.get(name)
  if (fixed) return { name, type: fixed.type, value: fixed.value, default: fixed.value }
  const type = set === 'px4' ? px4Type(name) : ardupilotType(name)
  const r = (salt) => unitHash(`${set}:${name}:${salt}`)
  const bounds = ARDUPILOT_BOUNDS[name]
  const pick = (salt) => {
    if (bounds && set !== 'px4') {
      const v = bounds[0] + r(salt) * (bounds[1] - bounds[0])
      return type === MAV_PARAM_TYPE.REAL32 ? Math.round(v * 1000) / 1000 : Math.round(v)
    }
    const known = knownValue(name)
    if (known !== null && salt === 'default') return known
    switch (type) {
      case MAV_PARAM_TYPE.INT8: return Math.floor(r(salt) * 4)
      case MAV_PARAM_TYPE.INT16: return Math.floor(r(salt) * 2000)
      // Below 2^24, so that the float field of PARAM_VALUE carries it exactly.
      case MAV_PARAM_TYPE.INT32: return Math.floor(r(salt) * 16_000_000) - (r(`${salt}-sign`) < 0.2 ? 8_000_000 : 0)
      default: return Math.round((r(salt) - 0.3) * 20000) / 1000
    }
  }
  const defaultValue = storedAs(type, pick('default'))
  // About one in eight parameters was changed from its default.
  const value = r('changed') < 0.125 ? storedAs(type, pick('value')) : defaultValue
  return { name, type, value, default: defaultValue }
}

function knownValue(name) {
  if (/^RC\d+_MIN$/.test(name) || /^SERVO\d+_MIN$/.test(name)) return 1100
  if (/^RC\d+_MAX$/.test(name) || /^SERVO\d+_MAX$/.test(name)) return 1900
  if (/^RC\d+_TRIM$/.test(name) || /^SERVO\d+_TRIM$/.test(name)) return 1500
  if (/^RC\d+_DZ$/.test(name)) return 20
  return null
}

function ardupilotType(name) {
  if (/(_MASK|BITMASK|_CHECK|_ID\d?|_OPTIONS|_BAUD|_SERIAL_NUM|_CAPACITY|_FLTTIME|_RUNTIME|_RESET|_PROTOCOLS|_DEV_ID\d?)$/.test(name)) return MAV_PARAM_TYPE.INT32
  if (/^(RC\d+_(MIN|MAX|TRIM|DZ|OPTION)|SERVO\d+_(MIN|MAX|TRIM|FUNCTION)|SR\d_.+|OSD\d+_.+_[XY])$/.test(name)) return MAV_PARAM_TYPE.INT16
  if (/(_CM|_MS|_TOTAL|_PWM_MIN|_PWM_MAX|_THR_VALUE|_BOOTCNT|_VERSION|_ALT|_RATE)$/.test(name) || name === 'ANGLE_MAX') return MAV_PARAM_TYPE.INT16
  if (/(_ENABLE|_TYPE|_TYPE2|_REVERSED|_ORIENT|_EN|_USE\d?|_ACTION|_AUTODEC|_NAVFILTER|_CLASS|_REQUIRE|_PRIMARY|_MONITOR|_FUNCTION|_PROTOCOL|_ADDR|_BUS|_CH)$/.test(name) ||
      /^(FLTMODE\d|SIMPLE|SUPER_SIMPLE|TUNE|SYSID_.+)$/.test(name)) return MAV_PARAM_TYPE.INT8
  return MAV_PARAM_TYPE.REAL32
}

function px4Type(name) {
  const integer = /(_ID|_PRIO|_ROT|_MODE|_TYPE|_EN|_ENABLE|_SOURCE|_N_CELLS|_CHANNEL|_ACT|_MASK|_CTRL|_CHECK|_REF|_CONFIG|_RATE|_FORWARD|_RADIO_CTL|_BROADCAST|_BAUD|_AUTOSTART|_AUTOCONFIG|_GROUP|_USE_IO|_HITL|_CHK|_SAFETY|_BUZZER|_PRB|_BITRATE|_PRIMARY|_DO_CHECKS|_AIRFRAME|_COUNT|_METHOD|_REV|_SW|_VER|_SYS_ID|_COMP_ID|_GPS|_LAND|_PRFLT|_NAVL|_OFFID|_LOCK|_PREDICT|_AIRMODE|_SCALE_EN|FLTMODE\d)$|^(SYS_HAS_|PWM_.+_(MIN|MAX|DIS|FAIL|FUNC|REV)\d$|PWM_EXT|RC_MAP_|CA_SV_CS\d_TYPE)/
  return integer.test(name) ? MAV_PARAM_TYPE.INT32 : MAV_PARAM_TYPE.REAL32
}

// A number in [0, 1) from a text, the same on every run (FNV-1a, then a final mix).
function unitHash(text) {
  let h = 0x811c9dc5
  for (let i = 0; i < text.length; i++) {
    h ^= text.charCodeAt(i)
    h = Math.imul(h, 0x01000193)
  }
  h ^= h >>> 16
  h = Math.imul(h, 0x7feb352d)
  h ^= h >>> 15
  return (h >>> 0) / 4294967296
}

// ---------------------------------------------------------------------------------------------
// Setup sets: vehicles as their owners set them up, with the firmware's parameter types and values
// that belong together, padded with the generated fillers to the size of a real vehicle's list.
//   copter         a 4S quad X, two compasses (internal SPI, external I2C, the external one first
//                  in priority) and an empty third slot, analog power module, a receiver on serial 5
//   copter-legacy  a 4S hexa whose renamed parameters go by their other names (COMPASS1_USE,
//                  COMPASS1_DEV_ID, VOLT_DIVIDER, AMP_PER_VOLT ...), three compasses, declination by
//                  hand, five MAVLink ports
//   plane          a 3S plane with an I2C airspeed sensor (ARSPD_*), two compasses, mode channel 8
//   rover          a 3S rover (MODE_CH, MODE1..6), one external compass
//   px4-setup      the px4 set with a 4S battery and its failsafe fractions as the Sensors page reads them
//   px4-quad       px4-setup as a quad X (SYS_AUTOSTART 4001, CA_ROTOR_COUNT 4) with the PX4 setup page's values

const i8 = (name, value, defaultValue) => param(MAV_PARAM_TYPE.INT8, name, value, defaultValue)
const i16 = (name, value, defaultValue) => param(MAV_PARAM_TYPE.INT16, name, value, defaultValue)
const i32 = (name, value, defaultValue) => param(MAV_PARAM_TYPE.INT32, name, value, defaultValue)
const f32 = (name, value, defaultValue) => param(MAV_PARAM_TYPE.REAL32, name, value, defaultValue)

function param(type, name, value, defaultValue) {
  return { name, type, value, ...(defaultValue === undefined ? {} : { default: defaultValue }) }
}

// A compass's 32-bit device id: bus type in bits 0-2, bus in 3-7, address in 8-15, device type in 16-23.
const devId = (busType, bus, address, devType) => busType | (bus << 3) | (address << 8) | (devType << 16)
const BUS_I2C = 1
const BUS_SPI = 2
const MAG = { HMC5883: 1, AK8963: 4, LIS3MDL: 8, AK09916: 9, IST8310: 10, QMC5883L: 13 }

// slots: up to three { id, external, orient, ofs, mot }; priority: device ids in priority order;
// otherNames: COMPASS1_USE and the like for the use, external, orientation and device-id slots.
function compassParams({ slots, priority, declination, autodec = 1, calFit = 16, motct = 0, otherNames = false }) {
  const list = [
    i8('COMPASS_ENABLE', 1), i8('COMPASS_PRIMARY', 0), i8('COMPASS_AUTODEC', autodec, 1), i8('COMPASS_LEARN', 0),
    f32('COMPASS_CAL_FIT', calFit, 16), f32('COMPASS_DEC', declination, 0), i8('COMPASS_MOTCT', motct, 0),
    i8('COMPASS_AUTO_ROT', 2), i16('COMPASS_OPTIONS', 0),
  ]
  for (let k = 1; k <= 3; k++) {
    const slot = { id: 0, external: 0, orient: 0, ofs: [0, 0, 0], mot: [0, 0, 0], ...slots[k - 1] }
    const suffix = k === 1 ? '' : String(k)
    const names = otherNames
      ? [`COMPASS${k}_USE`, `COMPASS${k}_EXTERN`, `COMPASS${k}_ORIENT`, `COMPASS${k}_DEV_ID`]
      : [`COMPASS_USE${suffix}`, k === 1 ? 'COMPASS_EXTERNAL' : `COMPASS_EXTERN${k}`, `COMPASS_ORIENT${suffix}`, `COMPASS_DEV_ID${suffix}`]
    list.push(i8(names[0], 1), i8(names[1], slot.external, 0), i8(names[2], slot.orient, 0), i32(names[3], slot.id, 0))
    XYZ.forEach((axis, i) => list.push(f32(`COMPASS_OFS${suffix}_${axis}`, slot.ofs[i], 0), f32(`COMPASS_MOT${suffix}_${axis}`, slot.mot[i], 0)))
    list.push(i32(`COMPASS_PRIO${k}_ID`, priority[k - 1] ?? 0, 0))
  }
  return list
}

// An analog power module; otherNames: VOLT_DIVIDER and AMP_PER_VOLT hold the sensor scaling.
function batteryParams({ capacity, pins, voltMult, ampPerVolt, low, critical, lowMah, critMah, armVolt, actions, otherNames = false }) {
  return [
    i8('BATT_MONITOR', 4, 0), i32('BATT_CAPACITY', capacity, 3300), i8('BATT_VOLT_PIN', pins[0]), i8('BATT_CURR_PIN', pins[1]),
    f32(otherNames ? 'VOLT_DIVIDER' : 'BATT_VOLT_MULT', voltMult, 10.1), f32(otherNames ? 'AMP_PER_VOLT' : 'BATT_AMP_PERVLT', ampPerVolt, 17),
    f32('BATT_AMP_OFFSET', 0), f32('BATT_LOW_VOLT', low, 10.5), f32('BATT_CRT_VOLT', critical, 0), f32('BATT_LOW_MAH', lowMah, 0),
    f32('BATT_CRT_MAH', critMah, 0), f32('BATT_ARM_VOLT', armVolt, 0), i32('BATT_ARM_MAH', 0), i8('BATT_FS_LOW_ACT', actions[0], 0),
    i8('BATT_FS_CRT_ACT', actions[1], 0), i8('BATT_LOW_TIMER', 10), i8('BATT_FS_VOLTSRC', 0), i8('BATT2_MONITOR', 0),
  ]
}

// ports: [protocol, baud] of SERIAL0 to SERIAL7.
const serialParams = (ports) => ports.flatMap(([protocol, baud], n) => [
  i8(`SERIAL${n}_PROTOCOL`, protocol), i32(`SERIAL${n}_BAUD`, baud), i16(`SERIAL${n}_OPTIONS`, 0),
])

// outputs: SERVOn_FUNCTION of the outputs from 1 on, each a number or { fn, min, trim, max, reversed };
// the rest of the 16 are disabled.
const servoParams = (outputs) => range(1, 16).flatMap((n) => {
  const given = outputs[n - 1] ?? 0
  const { fn, min = 1100, trim = 1500, max = 1900, reversed = 0 } = typeof given === 'number' ? { fn: given } : given
  return [
    i16(`SERVO${n}_FUNCTION`, fn, 0), i16(`SERVO${n}_MIN`, min, 1100), i16(`SERVO${n}_TRIM`, trim, 1500),
    i16(`SERVO${n}_MAX`, max, 1900), i8(`SERVO${n}_REVERSED`, reversed, 0),
  ]
})

// Channels 1 to 8 calibrated to a receiver's 988-2012 µs (the throttle's trim at its bottom), 9 to 16
// as they come; options: RCn_OPTION by channel (the sticks, 1 to 4, have none).
const rcParams = (options) => [
  ...range(1, 16).flatMap((ch) => {
    const [min, trim, max] = ch <= 8 ? [988, ch === 3 ? 988 : 1500, 2012] : [1100, 1500, 1900]
    return [
      i16(`RC${ch}_MIN`, min, 1100), i16(`RC${ch}_TRIM`, trim, 1500), i16(`RC${ch}_MAX`, max, 1900), i8(`RC${ch}_REVERSED`, 0),
      i16(`RC${ch}_DZ`, ch <= 4 ? (ch === 3 ? 30 : 20) : 0), i16(`RC${ch}_OPTION`, options[ch] ?? 0, 0),
    ]
  }),
  i8('RCMAP_ROLL', 1), i8('RCMAP_PITCH', 2), i8('RCMAP_THROTTLE', 3), i8('RCMAP_YAW', 4), i32('RC_OPTIONS', 0), i32('RC_PROTOCOLS', 1),
]

const flightModeParams = (prefix, channelName, channel, modes) => [
  i8(channelName, channel), ...modes.map((mode, i) => i8(`${prefix}${i + 1}`, mode)),
]

const fenceParams = ({ enable, type, action, altMax, radius }) => [
  i8('FENCE_ENABLE', enable, 0), i8('FENCE_TYPE', type, 7), i8('FENCE_ACTION', action, 1), f32('FENCE_RADIUS', radius, 300),
  f32('FENCE_MARGIN', 2), i8('FENCE_TOTAL', 0),
  ...(altMax === undefined ? [] : [f32('FENCE_ALT_MAX', altMax, 100), f32('FENCE_ALT_MIN', -10)]),
]

// The board, its sensors and logging, as any vehicle has them after an accelerometer and level calibration.
const boardParams = () => [
  i16('SYSID_THISMAV', 1), i16('SYSID_MYGCS', 255), i32('LOG_BITMASK', 176126), i8('LOG_BACKEND_TYPE', 1),
  i8('AHRS_ORIENTATION', 0), f32('AHRS_TRIM_X', 0.0042, 0), f32('AHRS_TRIM_Y', -0.0087, 0), f32('AHRS_TRIM_Z', 0),
  f32('INS_ACCOFFS_X', 0.0312, 0), f32('INS_ACCOFFS_Y', -0.0147, 0), f32('INS_ACCOFFS_Z', 0.2118, 0),
  f32('INS_ACCSCAL_X', 1.0021, 1), f32('INS_ACCSCAL_Y', 0.9987, 1), f32('INS_ACCSCAL_Z', 1.0034, 1),
  i8('GPS_TYPE', 1), i8('GPS_AUTO_CONFIG', 1), f32('BARO1_GND_PRESS', 94512.3, 0),
  i32('ARMING_CHECK', 1), i8('ARMING_REQUIRE', 1), f32('ARMING_ACCTHRESH', 0.75), i8('ARMING_RUDDER', 2),
]

// Rate loops of a multicopter: axis -> [P, I, D, FF] and the defaults they were tuned from.
const RATE_DEFAULTS = { RLL: [0.135, 0.135, 0.0036, 0], PIT: [0.135, 0.135, 0.0036, 0], YAW: [0.18, 0.018, 0, 0] }

function copterTuning(rates) {
  return [
    ...Object.entries(rates).flatMap(([axis, gains]) => [
      ...['P', 'I', 'D', 'FF'].map((term, i) => f32(`ATC_RAT_${axis}_${term}`, gains[i], RATE_DEFAULTS[axis][i])),
      f32(`ATC_RAT_${axis}_FLTT`, 20), f32(`ATC_RAT_${axis}_FLTD`, axis === 'YAW' ? 0 : 20),
      f32(`ATC_RAT_${axis}_FLTE`, axis === 'YAW' ? 2 : 0), f32(`ATC_RAT_${axis}_IMAX`, 0.5), f32(`ATC_RAT_${axis}_SMAX`, 0),
    ]),
    f32('ATC_ANG_RLL_P', 4.5), f32('ATC_ANG_PIT_P', 4.5), f32('ATC_ANG_YAW_P', 4.5), f32('ATC_INPUT_TC', 0.15),
    f32('ATC_ACCEL_R_MAX', 110000), f32('ATC_ACCEL_P_MAX', 110000), f32('ATC_ACCEL_Y_MAX', 27000),
    f32('PSC_POSXY_P', 1), f32('PSC_VELXY_P', 2), f32('PSC_VELXY_I', 1), f32('PSC_VELXY_D', 0.5), f32('PSC_POSZ_P', 1),
    f32('PSC_VELZ_P', 5), f32('PSC_ACCZ_P', 0.5), f32('PSC_ACCZ_I', 1), f32('PSC_ACCZ_D', 0),
    f32('INS_GYRO_FILTER', 40, 20), f32('INS_ACCEL_FILTER', 20),
  ]
}

function copterParams({ frameClass, motors, compass, battery, serial, rcOptions, modes, simple, otherNames }) {
  return [
    ...boardParams(),
    ...compassParams({ ...compass, otherNames }),
    ...batteryParams({ ...battery, otherNames }),
    i8('FRAME_CLASS', frameClass, 0), i8('FRAME_TYPE', 1), i8('ESC_CALIBRATION', 0),
    i8('MOT_PWM_TYPE', 0), i16('MOT_PWM_MIN', 1000, 0), i16('MOT_PWM_MAX', 2000, 0),
    f32('MOT_SPIN_ARM', 0.08, 0.1), f32('MOT_SPIN_MIN', 0.12, 0.15), f32('MOT_SPIN_MAX', 0.95),
    f32('MOT_THST_EXPO', 0.65), f32('MOT_THST_HOVER', 0.2875, 0.35), f32('MOT_BAT_VOLT_MAX', 16.8, 0), f32('MOT_BAT_VOLT_MIN', 13.2, 0),
    i8('MOT_HOVER_LEARN', 2), f32('MOT_SPOOL_TIME', 0.5),
    ...serialParams(serial),
    // Motors 1 to n (functions 33 on) take their pulse range from MOT_PWM_MIN / MAX; output 9 tilts the camera mount.
    ...servoParams(range(1, 9).map((n) => (n <= motors ? 32 + n : n === 9 ? { fn: 7, min: 1000, trim: 1500, max: 2000 } : 0))),
    ...rcParams(rcOptions),
    ...flightModeParams('FLTMODE', 'FLTMODE_CH', 5, modes), i8('SIMPLE', simple, 0), i8('SUPER_SIMPLE', 0),
    ...fenceParams({ enable: 0, type: 7, action: 1, altMax: 100, radius: 300 }),
    i8('FS_THR_ENABLE', 1, 1), i16('FS_THR_VALUE', 975), i8('FS_GCS_ENABLE', 1, 0), f32('FS_GCS_TIMEOUT', 5),
    i8('FS_EKF_ACTION', 1), f32('FS_EKF_THRESH', 0.8), i8('FS_CRASH_CHECK', 1, 0), i32('FS_OPTIONS', 0), i8('FS_VIBE_ENABLE', 1),
    i8('DISARM_DELAY', 10),
    ...copterTuning({ RLL: [0.118, 0.118, 0.0042, 0], PIT: [0.118, 0.118, 0.0042, 0], YAW: [0.18, 0.018, 0, 0] }),
  ]
}

const COPTER_RC_OPTIONS = { 7: 4, 8: 9, 9: 153, 10: 31 } // RTL, camera trigger, arm/disarm, emergency stop
const COPTER_BATTERY = { capacity: 5200, pins: [2, 3], voltMult: 10.1, ampPerVolt: 17, low: 14, critical: 13.2, lowMah: 1040, critMah: 520, armVolt: 15.2, actions: [2, 1] }

const SETUP_SETS = {
  copter: () => copterParams({
    frameClass: 1,
    motors: 4,
    compass: {
      slots: [
        { id: devId(BUS_SPI, 1, 2, MAG.LIS3MDL), ofs: [-118.6, 74.2, 452.8] },
        { id: devId(BUS_I2C, 1, 0x0d, MAG.QMC5883L), external: 1, ofs: [21.4, -36.9, 58.3] },
      ],
      priority: [devId(BUS_I2C, 1, 0x0d, MAG.QMC5883L), devId(BUS_SPI, 1, 2, MAG.LIS3MDL)],
      declination: 0.20944,
    },
    battery: COPTER_BATTERY,
    serial: [[2, 115], [2, 57], [2, 57], [5, 38], [-1, 38], [23, 115], [-1, 57], [-1, 57]],
    rcOptions: COPTER_RC_OPTIONS,
    modes: [0, 2, 5, 16, 6, 9], // Stabilize, AltHold, Loiter, PosHold, RTL, Land
    simple: 0,
  }),
  'copter-legacy': () => copterParams({
    frameClass: 2,
    motors: 6,
    otherNames: true,
    compass: {
      slots: [
        { id: devId(BUS_I2C, 0, 0x1e, MAG.HMC5883), external: 1, ofs: [45.1, -22.7, -88.4], mot: [1.84, -0.92, 3.35] },
        { id: devId(BUS_SPI, 1, 3, MAG.AK8963), ofs: [-150.3, 210.6, -612.4], mot: [0.41, 0.77, -1.2] },
        { id: devId(BUS_I2C, 2, 0x0e, MAG.IST8310), external: 1, orient: 4, ofs: [12, 8.5, -30.9], mot: [0.95, -0.31, 1.76] },
      ],
      priority: [devId(BUS_I2C, 0, 0x1e, MAG.HMC5883), devId(BUS_I2C, 2, 0x0e, MAG.IST8310), devId(BUS_SPI, 1, 3, MAG.AK8963)],
      // -5.5°, set by hand
      declination: -0.0959931,
      autodec: 0,
      calFit: 20,
      motct: 2,
    },
    battery: { ...COPTER_BATTERY, capacity: 4000, voltMult: 10.45, ampPerVolt: 18.2, lowMah: 800, critMah: 400 },
    serial: [[2, 115], [2, 57], [2, 57], [5, 38], [5, 38], [2, 57], [2, 921], [1, 57]],
    rcOptions: COPTER_RC_OPTIONS,
    modes: [0, 2, 5, 3, 6, 21], // Stabilize, AltHold, Loiter, Auto, RTL, Smart RTL
    simple: 1,
  }),
  plane: () => [
    ...boardParams(),
    ...compassParams({
      slots: [
        { id: devId(BUS_I2C, 0, 0x0e, MAG.IST8310), external: 1, ofs: [-64.2, 15.8, 97.5] },
        { id: devId(BUS_SPI, 1, 1, MAG.AK09916), ofs: [88.1, -140.6, 230.4] },
      ],
      priority: [devId(BUS_I2C, 0, 0x0e, MAG.IST8310), devId(BUS_SPI, 1, 1, MAG.AK09916)],
      declination: 0.20944,
    }),
    ...batteryParams({ capacity: 3300, pins: [14, 15], voltMult: 18, ampPerVolt: 36.364, low: 10.5, critical: 9.9, lowMah: 660, critMah: 330, armVolt: 11.1, actions: [1, 2] }),
    i8('ARSPD_TYPE', 1, 0), i8('ARSPD_USE', 1, 0), i8('ARSPD_ENABLE', 1, 0), i8('ARSPD_PIN', 15), i8('ARSPD_BUS', 1),
    f32('ARSPD_RATIO', 1.9936, 2), f32('ARSPD_OFFSET', 2.153, 0), i8('ARSPD_AUTOCAL', 0), i8('ARSPD_SKIP_CAL', 0),
    i8('THR_FAILSAFE', 1), i16('THR_FS_VALUE', 950), i8('FS_SHORT_ACTN', 0), i8('FS_LONG_ACTN', 1, 0), f32('FS_SHORT_TIMEOUT', 1.5),
    f32('FS_LONG_TIMEOUT', 5), i8('FS_GCS_ENABL', 1, 0), i8('TRIM_THROTTLE', 45), i8('THR_MIN', 0), i8('THR_MAX', 100), i8('Q_ENABLE', 0),
    ...serialParams([[2, 115], [2, 57], [-1, 57], [5, 230], [-1, 38], [-1, 57], [-1, 57], [-1, 57]]),
    ...servoParams([4, { fn: 19, reversed: 1 }, 70, 21, 4, 2]), // aileron, elevator, throttle, rudder, aileron, flap
    ...rcParams({ 6: 0, 7: 4, 9: 153, 10: 11 }), // RTL, arm/disarm, fence
    ...flightModeParams('FLTMODE', 'FLTMODE_CH', 8, [10, 11, 12, 5, 2, 0]), i8('INITIAL_MODE', 0), // Auto, RTL, Loiter, FBWA, Stabilize, Manual
    ...fenceParams({ enable: 1, type: 6, action: 1, altMax: 120, radius: 500 }),
    ...['RLL2SRV', 'PTCH2SRV'].flatMap((loop, i) => [
      f32(`${loop}_P`, [0.8, 0.9][i], 1), f32(`${loop}_I`, [0.15, 0.2][i], 0.3), f32(`${loop}_D`, 0.04, 0.08), f32(`${loop}_FF`, [0.35, 0.3][i], 0),
      i16(`${loop}_IMAX`, 3000), f32(`${loop}_TCONST`, 0.5),
    ]),
    i16('RLL2SRV_RMAX', 0), i16('PTCH2SRV_RMAX_UP', 0), i16('PTCH2SRV_RMAX_DN', 0), f32('PTCH2SRV_RLL', 1),
    f32('NAVL1_PERIOD', 18, 17), f32('NAVL1_DAMPING', 0.75), f32('NAVL1_XTRACK_I', 0.02), f32('NAVL1_LIM_BANK', 0),
    f32('TECS_SINK_MAX', 5), f32('TECS_SINK_MIN', 2), f32('TECS_CLMB_MAX', 5), f32('TECS_TIME_CONST', 5),
  ],
  rover: () => [
    ...boardParams(),
    ...compassParams({
      slots: [{ id: devId(BUS_I2C, 0, 0x1e, MAG.HMC5883), external: 1, ofs: [-21.7, 33.4, -140.2] }],
      priority: [devId(BUS_I2C, 0, 0x1e, MAG.HMC5883)],
      declination: 0.20944,
    }),
    ...batteryParams({ capacity: 5000, pins: [2, 3], voltMult: 10.1, ampPerVolt: 17, low: 10.5, critical: 10, lowMah: 1000, critMah: 500, armVolt: 11.1, actions: [2, 0] }),
    i8('FRAME_CLASS', 1), i8('FRAME_TYPE', 0),
    ...flightModeParams('MODE', 'MODE_CH', 8, [0, 3, 4, 10, 11, 12]), i8('INITIAL_MODE', 0), // Manual, Steering, Hold, Auto, RTL, Smart RTL
    i8('FS_ACTION', 2), f32('FS_TIMEOUT', 1.5), i8('FS_THR_ENABLE', 1), i16('FS_THR_VALUE', 910), i8('FS_GCS_ENABLE', 0),
    i8('FS_CRASH_CHECK', 0), i8('FS_EKF_ACTION', 1),
    f32('ATC_STR_RAT_P', 0.2), f32('ATC_STR_RAT_I', 0.2), f32('ATC_STR_RAT_D', 0), f32('ATC_STR_RAT_FF', 0.2), f32('ATC_STR_RAT_IMAX', 1),
    f32('ATC_STR_RAT_MAX', 120, 120), f32('ATC_SPEED_P', 0.25, 0.2), f32('ATC_SPEED_I', 0.2), f32('ATC_SPEED_D', 0), f32('ATC_SPEED_IMAX', 1),
    f32('ATC_ACCEL_MAX', 1), i8('ATC_BRAKE', 1), f32('CRUISE_SPEED', 2, 5), i8('CRUISE_THROTTLE', 35, 50),
    f32('WP_SPEED', 2), f32('WP_RADIUS', 2), f32('TURN_RADIUS', 0.9),
    ...serialParams([[2, 115], [2, 57], [-1, 57], [5, 38], [-1, 38], [-1, 57], [-1, 57], [-1, 57]]),
    ...servoParams([26, 0, 70]), // steering, throttle
    ...rcParams({ 6: 54, 7: 4, 9: 153 }), // Hold, RTL, arm/disarm
    ...fenceParams({ enable: 0, type: 6, action: 2, radius: 150 }),
  ],
  // PX4 stores every number as INT32 or REAL32; the thresholds are fractions of the charge.
  'px4-setup': () => [
    i32('SENS_BOARD_ROT', 0), i32('BAT1_SOURCE', 0), i32('BAT1_N_CELLS', 4, 0), f32('BAT1_V_CHARGED', 4.15, 4.05),
    f32('BAT1_V_EMPTY', 3.5, 3.6), f32('BAT1_CAPACITY', 5000, -1), f32('BAT1_V_LOAD_DROP', 0.1, 0.1), f32('BAT1_R_INTERNAL', -1),
    f32('BAT1_V_DIV', 10.177, -1), f32('BAT1_A_PER_V', 36.367, -1), i32('BAT1_V_CHANNEL', -1), i32('BAT1_I_CHANNEL', -1),
    f32('BAT_LOW_THR', 0.15), f32('BAT_CRIT_THR', 0.07), f32('BAT_EMERGEN_THR', 0.05), f32('COM_ARM_BAT_MIN', 0.2, 0),
  ],
  // A quad X as the PX4 setup page reads it (px4SetupParams.mjs), with the battery of px4-setup.
  'px4-quad': () => [...SETUP_SETS['px4-setup'](), ...px4QuadParams()],
  // An on-screen display with real values and nothing else (osdParams.mjs).
  osd: () => osdParams(),
}

// What pads a setup set: the generated parameters of an ArduPilot or PX4 vehicle.
const SETUP_PADDING = {
  copter: 'ardupilot', 'copter-legacy': 'ardupilot', plane: 'ardupilot', rover: 'ardupilot', 'px4-setup': 'px4', 'px4-quad': 'px4',
}

export function buildSetupSet(set, count) {
  const fixed = SETUP_SETS[set]()
  const names = new Set()
  for (const p of fixed) {
    if (names.has(p.name)) throw new Error(`the ${set} set names ${p.name} twice`)
    names.add(p.name)
  }
  const padding = SETUP_PADDING[set]
  // A set without padding stands as it is.
  const wanted = count ?? (padding ? GENERATED_SETS[padding].size : fixed.length)
  if (wanted < fixed.length) throw new Error(`the ${set} set has ${fixed.length} named parameters, more than ${wanted}`)
  const params = [...fixed]
  const sources = padding === 'px4' ? [px4Names(), fillers('px4')] : padding ? [fillers('ardupilot')] : []
  for (const source of sources) {
    for (const name of source) {
      if (params.length >= wanted || name.length > MAX_NAME) break
      if (names.has(name)) continue
      names.add(name)
      params.push(generatedParam(padding, name))
    }
  }
  if (params.length < wanted) throw new Error(`the ${set} set has ${params.length} parameters, not ${wanted}`)
  return buildSet({ set: params })
}
