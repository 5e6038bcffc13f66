// The wizard's steps per vehicle family, which of their fields a vehicle shows, what a field's value
// must satisfy, and what the footer's main button does.
//   const steps = stepsFor('rover')                      // 13 steps
//   visibleFields(steps[0], { meta, has, get })
//   validateFieldValue('FRAME_CLASS', 2.5, true)          // {ok: false, reasonKey: 'quickSetup.errNotInteger'}
import { FRAME_TYPES_BY_CLASS } from '../../services/basicConfig.js'
import { paramMetaService } from '../../services/paramMetaService.js'

export const FAMILIES = Object.freeze(['copter', 'plane', 'rover'])

// Metadata sets of the families the wizard serves.
export const META_KEYS = Object.freeze({ copter: 'ArduCopter2', plane: 'ArduPlane', rover: 'ArduRover' })

const TOLERANCE = 1e-6
const near = (a, b) => Math.abs(a - b) < TOLERANCE

// "A B C" -> fields; integer fields are written "A:i". Options apply to every field of the text.
const fields = (text, options = {}) => text.trim().split(/\s+/).map((word) => {
  const [param, flag] = word.split(':')
  return { param, integer: flag === 'i', ...options }
})
const serialFields = () => fields(Array.from({ length: 10 }, (_, n) => `SERIAL${n}_PROTOCOL:i SERIAL${n}_BAUD:i`).join(' '))
const slotNames = (prefix) => Array.from({ length: 6 }, (_, n) => `${prefix}${n + 1}:i`).join(' ')
const PWM_LIMITED = [0, 1, 2, 3, 8]

const params = (id, list, layout = 'table') => ({
  id, kind: 'params', layout, titleKey: `quickSetup.steps.${id}.title`, descKey: `quickSetup.steps.${id}.desc`, fields: list,
})

const STEP = {
  frame: () => params('frame', [
    ...fields('FRAME_CLASS:i'),
    ...fields('FRAME_TYPE:i', { valuesFilter: { basedOn: 'FRAME_CLASS', allowed: FRAME_TYPES_BY_CLASS } }),
    ...fields('AHRS_ORIENTATION:i'),
  ]),
  motors: () => params('motors', [
    ...fields('MOT_PWM_TYPE:i'),
    ...fields('MOT_PWM_MIN:i MOT_PWM_MAX:i', { dependsOn: { MOT_PWM_TYPE: PWM_LIMITED } }),
    ...fields('MOT_SPIN_ARM MOT_SPIN_MIN MOT_SPIN_MAX MOT_THST_EXPO MOT_BAT_VOLT_MAX MOT_BAT_VOLT_MIN'),
  ]),
  orientation: () => params('orientation', fields('AHRS_ORIENTATION:i')),
  serial: () => params('serial', serialFields(), 'serial'),
  rcInput: () => params('rcInput', [
    ...fields('RC_PROTOCOLS:i RC_OPTIONS:i RSSI_TYPE:i'),
    ...fields('RSSI_CHANNEL:i RSSI_CHAN_LOW:i RSSI_CHAN_HIGH:i', { dependsOn: { RSSI_TYPE: [2] } }),
  ]),
  gpsEkf: () => params('gpsEkf', fields('GPS_TYPE:i GPS_TYPE2:i GPS_AUTO_SWITCH:i GPS_NAVFILTER:i AHRS_EKF_TYPE:i EK3_ENABLE:i EK2_ENABLE:i')),
  compass: () => params('compass', fields('COMPASS_ENABLE:i COMPASS_USE:i COMPASS_USE2:i COMPASS_USE3:i COMPASS_AUTODEC:i COMPASS_LEARN:i COMPASS_PRIMARY:i')),
  modes: (family) => params('modes', family === 'rover'
    ? fields(`MODE_CH:i ${slotNames('MODE')}`)
    : fields(`FLTMODE_CH:i ${slotNames('FLTMODE')}`), 'modes'),
  vtol: () => params('vtol', [
    ...fields('Q_ENABLE:i'),
    ...fields(`Q_ASSIST_SPEED Q_ASSIST_ANGLE:i Q_TRANSITION_MS:i Q_BACKTRANS_MS:i Q_TRAN_PIT_MAX:i Q_TRANS_DECEL
      Q_FWD_THR_USE:i Q_BCK_PIT_LIM Q_PILOT_SPD_UP Q_PILOT_SPD_DN Q_PILOT_ACCEL_Z Q_A_ANGLE_MAX Q_LOIT_BRK_DELAY
      Q_M_SPIN_MIN Q_M_SPIN_MAX Q_M_SLEW_UP_TIME Q_M_SLEW_DN_TIME Q_VFWD_ALT Q_WP_SPD_UP Q_WP_SPD_DN Q_RTL_MODE:i
      Q_RTL_ALT:i Q_LAND_FINAL_SPD Q_LAND_FINAL_ALT`, { dependsOn: { Q_ENABLE: [1, 2] } }),
    ...fields('INITIAL_MODE:i'),
  ]),
  failsafe: (family) => params('failsafe', fields({
    copter: 'FS_THR_ENABLE:i FS_THR_VALUE:i FS_GCS_ENABLE:i FS_GCS_TIMEOUT FS_EKF_ACTION:i FS_EKF_THRESH FS_OPTIONS:i DISARM_DELAY:i',
    plane: 'THR_FAILSAFE:i THR_FS_VALUE:i FS_SHORT_ACTN:i FS_SHORT_TIMEOUT FS_LONG_ACTN:i FS_LONG_TIMEOUT FS_GCS_ENABL:i FS_EKF_THRESH',
    rover: 'FS_ACTION:i FS_TIMEOUT FS_THR_ENABLE:i FS_THR_VALUE:i FS_GCS_ENABLE:i FS_CRASH_CHECK:i FS_EKF_ACTION:i',
  }[family])),
  safety: () => params('safety', fields('ARMING_CHECK:i ARMING_REQUIRE:i BATT_ARM_VOLT BATT_ARM_MAH')),
  battery: () => params('battery', fields(`BATT_MONITOR:i BATT_CAPACITY:i BATT_LOW_VOLT BATT_CRT_VOLT BATT_LOW_MAH:i
    BATT_CRT_MAH:i BATT_FS_LOW_ACT:i BATT_FS_CRT_ACT:i BATT_LOW_TIMER`)),
  return: (family) => params('return', fields(family === 'plane'
    ? 'RTL_ALTITUDE:i RTL_RADIUS:i RTL_CLIMB_MIN:i RTL_AUTOLAND:i LAND_PITCH_DEG:i LAND_FLARE_ALT LAND_FLARE_SEC LAND_DISARMDELAY:i'
    : `RTL_ALT_M RTL_ALT_FINAL_M RTL_CLIMB_MIN_M RTL_SPEED_MS RTL_LOIT_TIME:i WP_YAW_BEHAVIOR:i LAND_SPD_MS
      LAND_SPD_HIGH_MS LAND_ALT_LOW_M PILOT_TKO_ALT_M`)),
  limits: () => params('limits', fields('ATC_ANGLE_MAX PILOT_SPEED_UP:i PILOT_SPEED_DN:i WP_SPD WP_SPD_UP WP_SPD_DN')),
  planeLimits: () => params('planeLimits', fields(`AIRSPEED_CRUISE AIRSPEED_MIN:i AIRSPEED_MAX:i TRIM_THROTTLE:i THR_MIN:i
    THR_MAX:i ROLL_LIMIT_DEG:i PTCH_LIM_MAX_DEG:i PTCH_LIM_MIN_DEG:i FBWB_CLIMB_RATE`)),
  roverCruise: () => params('roverCruise', fields('CRUISE_SPEED CRUISE_THROTTLE:i WP_SPEED RTL_SPEED WP_RADIUS TURN_RADIUS PIVOT_TURN_ANGLE:i')),
  fence: (family) => params('fence', fields(family === 'rover'
    ? 'FENCE_ENABLE:i FENCE_TYPE:i FENCE_ACTION:i FENCE_RADIUS FENCE_MARGIN'
    : 'FENCE_ENABLE:i FENCE_TYPE:i FENCE_ACTION:i FENCE_ALT_MAX FENCE_ALT_MIN FENCE_RADIUS FENCE_MARGIN')),
  logging: () => params('logging', fields('LOG_BACKEND_TYPE:i LOG_DISARMED:i LOG_BITMASK:i LOG_FILE_DSRMROT:i LOG_REPLAY:i LOG_FILE_BUFSIZE:i')),
  calibration: (family) => ({
    id: 'calibration',
    kind: 'hint',
    titleKey: 'quickSetup.steps.calibration.title',
    descKey: 'quickSetup.steps.calibration.desc',
    fields: [],
    bulletKeys: ['rc', 'accel', 'level', 'compass', ...(family === 'copter' ? ['esc'] : [])].map((k) => `quickSetup.calibration.${k}`),
    actions: [
      { routeName: 'radio', labelKey: 'quickSetup.calibration.radio' },
      { routeName: 'sensors', labelKey: 'quickSetup.calibration.sensors' },
      ...(family === 'copter' ? [{ routeName: 'basicConfig', labelKey: 'quickSetup.calibration.motorTest' }] : []),
    ],
    skipLabelKey: 'quickSetup.calibration.skip',
  }),
}

const ORDER = {
  copter: 'frame motors serial rcInput gpsEkf compass modes failsafe safety battery return limits fence logging calibration',
  plane: 'orientation serial rcInput gpsEkf compass modes vtol failsafe safety battery return planeLimits fence logging calibration',
  rover: 'orientation serial rcInput gpsEkf compass modes failsafe safety battery roverCruise fence logging calibration',
}

export const QUICK_SETUP_STEPS = Object.freeze(Object.fromEntries(FAMILIES.map((family) => [
  family, Object.freeze(ORDER[family].split(' ').map((id) => STEP[id](family))),
])))

// The steps of a family; [] for one the wizard does not serve.
export const stepsFor = (family) => QUICK_SETUP_STEPS[family] ?? []

// ctx: {meta (getMeta), has(name), get(name)}. Shown when the metadata knows the parameter, the
// vehicle has it and every parameter it depends on is there with one of the listed values.
export function isFieldVisible(field, { meta = paramMetaService, has, get }) {
  if (!meta.getMeta(field.param) || !has(field.param)) return false
  return Object.entries(field.dependsOn ?? {}).every(([name, allowed]) => {
    if (!has(name)) return false
    const value = get(name)
    return allowed.some((v) => near(v, value))
  })
}

export const visibleFields = (step, ctx) => step.fields.filter((field) => isFieldVisible(field, ctx))

// {ok: true} or {ok: false, reasonKey, reasonArgs}, checked in this order: no metadata passes; then
// a number, a whole one for integer fields, one of the listed values of an enum, a whole
// non-negative bitmask, within the range.
export function validateFieldValue(param, value, integer, meta = paramMetaService) {
  const record = meta.getMeta(param)
  if (!record) return { ok: true }
  const number = typeof value === 'number' ? value : (String(value ?? '').trim() === '' ? NaN : Number(value))
  if (!Number.isFinite(number)) return fail('errNotNumber')
  if (integer && !Number.isInteger(number)) return fail('errNotInteger')
  const type = meta.getType(param)
  if (type === 'enum' && !meta.getValues(param).some((o) => near(o.value, number))) return fail('errEnum')
  if (type === 'bitmask' && (number < 0 || !Number.isInteger(number))) return fail('errBitmask')
  const range = meta.getRange(param)
  if (range && (number < range[0] || number > range[1])) return fail('errRange', { min: range[0], max: range[1] })
  return { ok: true }
}

// The choices an enum field offers: the metadata values, cut to the list its filter allows for the
// present value of the parameter it is based on (when that value has a list).
export function fieldOptions(field, options, get) {
  const filter = field.valuesFilter
  if (!filter) return options
  const base = get(filter.basedOn)
  const allowed = base === undefined ? undefined : filter.allowed[base]
  return allowed ? options.filter((o) => allowed.some((v) => near(v, o.value))) : options
}

// The value a field is judged by: what the user typed and the page did not stage, else the vehicle's
// (`in`, which a reactive table follows, where Object.hasOwn is not followed).
export const fieldValue = (field, get, drafts = {}) => (field.param in drafts ? drafts[field.param] : get(field.param))

// The first failure of a step's visible fields, or null: a step may be left only without one.
export function stepFailure(step, ctx, drafts = {}) {
  if (step.kind !== 'params') return null
  for (const field of visibleFields(step, ctx)) {
    const verdict = validateFieldValue(field.param, fieldValue(field, ctx.get, drafts), field.integer, ctx.meta)
    if (!verdict.ok) return { param: field.param, ...verdict }
  }
  return null
}

// The footer's main button: "backToStart" on the last step, "write" on a params step while anything
// is staged (on any page: the confirmation lists it all), else "next".
export function mainAction(steps, index, stagedCount) {
  if (index >= steps.length - 1) return 'backToStart'
  return steps[index]?.kind === 'params' && stagedCount > 0 ? 'write' : 'next'
}

// Picker columns for a count of choices.
export function pickerColumns(count) {
  if (count >= 20) return 4
  if (count >= 9) return 3
  if (count >= 4) return 2
  return 'auto'
}

function fail(reason, reasonArgs = {}) {
  return { ok: false, reasonKey: `quickSetup.${reason}`, reasonArgs }
}
