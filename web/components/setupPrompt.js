// The set-up prompt: after a vehicle's parameters are in, suggest the quick-setup page when basic
// configuration is missing. One state per page life; SetupPromptModal shows it, App installs the watcher.
//   const stop = setupPrompt.install({ vehicles, parameters, telemetry, route: () => router.currentRoute.value.name,
//     onOpen: () => router.push({ name: 'quickSetup' }) })
import { reactive, watch as vueWatch } from 'vue'

export const DISMISSED_KEY = 'quickSetup.promptDismissed'
// Set once the first-run wizard was finished or skipped (SetupWizard); App shows the wizard while it is absent.
export const WIZARD_COMPLETED_KEY = 'wizard-completed'
export const QUICK_SETUP_ROUTE = 'quickSetup'

const PROMPTED_TYPES = new Set(['copter', 'plane', 'rover'])

// The problems a parameter set shows, in the order they are looked for; `values` maps name -> value.
// A parameter the vehicle does not have never counts as 0 (a PX4 set has none of these names).
export function findSetupIssues(values, vehicleType) {
  const zero = (name) => values.get(name) === 0
  const allZero = (...names) => names.every(zero)
  const issues = []
  if (vehicleType === 'copter' && zero('FRAME_CLASS')) issues.push('frameClass')
  if (zero('BATT_MONITOR')) issues.push('batteryMonitor')
  if (zero('COMPASS_ENABLE')) issues.push('compassDisabled')
  if (zero('ARMING_CHECK')) issues.push('armingChecks')
  if (allZero('INS_ACCOFFS_X', 'INS_ACCOFFS_Y', 'INS_ACCOFFS_Z')) issues.push('accelerometer')
  if (values.get('COMPASS_ENABLE') === 1 && allZero('COMPASS_OFS_X', 'COMPASS_OFS_Y', 'COMPASS_OFS_Z')) issues.push('compass')
  return issues
}

// storage: the local storage (or a stand-in); onOpen / onDismiss: what "Open wizard" and a dismissal do.
export function createSetupPrompt({ storage = globalThis.localStorage } = {}) {
  const state = reactive({ isOpen: false })
  const checked = new Set()
  let onOpen = () => {}
  let onDismiss = () => {}

  const dismissedForGood = () => readKey(storage, DISMISSED_KEY) === '1'

  function check({ vehicles, parameters, telemetry, route }) {
    if (state.isOpen || dismissedForGood()) return
    const identity = vehicles.activeDeviceId
    if (identity == null || checked.has(identity)) return
    if (route() === QUICK_SETUP_ROUTE || parameters.loading) return
    const total = parameters.paramTotal
    const list = parameters.params
    if (!(total > 0) || list.length < total) return
    if (!PROMPTED_TYPES.has(telemetry.vehicleType)) return
    checked.add(identity)
    const values = new Map(list.map((record) => [record.name, record.value]))
    if (findSetupIssues(values, telemetry.vehicleType).length > 0) state.isOpen = true
  }

  // Returns the function that stops watching.
  function install({ vehicles, parameters, telemetry, route, onOpen: open, onDismiss: dismissed, watch = vueWatch }) {
    if (open) onOpen = open
    if (dismissed) onDismiss = dismissed
    const sources = { vehicles, parameters, telemetry, route }
    return watch(
      [() => vehicles.activeDeviceId, () => parameters.paramTotal, () => parameters.loading, () => parameters.params.length],
      () => check(sources),
      { immediate: true },
    )
  }

  function openWizard() {
    state.isOpen = false
    onOpen()
  }

  function dismiss() {
    if (!state.isOpen) return
    state.isOpen = false
    onDismiss()
  }

  function dontAskAgain() {
    writeKey(storage, DISMISSED_KEY, '1')
    dismiss()
  }

  return { state, install, openWizard, dismiss, dontAskAgain }
}

export const setupPrompt = createSetupPrompt()

function readKey(storage, key) {
  try {
    return storage?.getItem(key) ?? null
  } catch {
    return null
  }
}

function writeKey(storage, key, value) {
  try {
    storage?.setItem(key, value)
  } catch {
    // Storage refused: the choice lasts for this page life, as the checked vehicles do.
  }
}
