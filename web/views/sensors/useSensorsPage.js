// The Sensors page's state apart from its layout: the calibration procedures bound to the stores,
// the tabs the vehicle has, the success dialog, the reboot and what the page reloads when.
// The panels reach the procedures and the reload through inject(SENSORS_PAGE).
import { computed, inject, onBeforeUnmount, onMounted, provide, ref, watch } from 'vue'
import { useI18n } from 'vue-i18n'
import { onBeforeRouteLeave } from 'vue-router'
import { useDialog } from '../../components/useDialog.js'
import { useRebootWait } from '../../services/mavlink/commands.js'
import { desktopAPI } from '../../services/desktopAPI.js'
import { useCalibrationStore } from '../../stores/calibration.js'
import { useConnectionStore } from '../../stores/connection.js'
import { useParametersStore } from '../../stores/parameters.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { createCalibrationProcedures } from './calibrationProcedures.js'
import { rebootFromPage } from './pageReboot.js'
import { reloadAllConfigs, reloadConfig } from './sensorConfig.js'
import { SUCCESS_TITLES, visibleTabs } from './sensorsDisplay.js'

export const SENSORS_PAGE = Symbol('sensorsPage')

export function useSensorsPanel() {
  return inject(SENSORS_PAGE)
}

export function useSensorsPage() {
  const { t } = useI18n()
  const calibration = useCalibrationStore()
  const connection = useConnectionStore()
  const parameters = useParametersStore()
  const telemetry = useTelemetryStore()
  const vehicles = useVehiclesStore()
  const dialog = useDialog()
  const rebootWait = useRebootWait()

  const adapter = () => vehicles.activeFirmwarePlugin?.getCalibrationAdapter?.() ?? null
  const firmwareId = computed(() => (vehicles.activeFirmwarePlugin?.id === 'px4' ? 'px4' : 'ardupilot'))
  // Whatever service the connection store holds at the time of the call (it loads on the first link).
  const service = new Proxy({}, {
    get(_, name) {
      const current = connection.mavlink
      const member = current?.[name]
      return typeof member === 'function' ? member.bind(current) : member
    },
  })
  const procedures = createCalibrationProcedures({
    calibration, service, telemetry, dialog, t,
    firmwareId: () => firmwareId.value,
    adapter,
    desktop: desktopAPI?.isDesktop ? desktopAPI : null,
    now: () => Date.now(),
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (id) => clearTimeout(id),
    setInterval: (fn, ms) => setInterval(fn, ms),
    clearInterval: (id) => clearInterval(id),
  })

  const reload = (kind) => reloadConfig(kind, { calibration, parameters, adapter: adapter() })
  const reloadAll = () => reloadAllConfigs({ calibration, parameters, adapter: adapter() })

  const tabIds = computed(() => visibleTabs(calibration.vehicleType || telemetry.vehicleType, adapter()))
  const activeTab = ref('accel')
  watch(tabIds, (ids) => {
    if (!ids.includes(activeTab.value)) activeTab.value = ids[0]
  })

  // The calibration whose success dialog is open.
  const succeeded = ref(null)
  for (const id of Object.keys(SUCCESS_TITLES)) {
    watch(() => calibration[`${id}State`], (state, before) => {
      if (state === 'success' && before !== 'success') succeeded.value = id
    })
  }
  watch(() => calibration.accelState, async (state, before) => {
    if (state !== 'failed' || before === 'failed') return
    const title = `${t('sensors.accel.title')} — ${t('sensors.calFailedTitle')}`
    if (await dialog.confirm(t('sensors.calFailedResetConfirm'), { title, variant: 'warning' })) calibration.resetAccel()
  })

  watch(() => telemetry.vehicleType, (type) => { calibration.vehicleType = type || 'copter' })
  watch(() => parameters.loading, (loading) => { if (!loading) reloadAll() })
  watch(() => parameters.modifiedCount, (count) => { if (count === 0) reloadAll() })
  watch(() => connection.connected, (up) => {
    if (up) return
    succeeded.value = null
    rebootWait.cancel()
  })

  onMounted(() => {
    procedures.attach()
    calibration.vehicleType = telemetry.vehicleType || 'copter'
    reloadAll()
  })
  onBeforeUnmount(() => procedures.detach())
  onBeforeRouteLeave(() => procedures.confirmLeave())

  const rebooting = computed(() => !['idle', 'completed'].includes(rebootWait.phase.value))
  const bannerShown = computed(() => calibration.rebootRequired && !succeeded.value && !rebooting.value)

  function reboot({ ask = false } = {}) {
    succeeded.value = null
    return rebootFromPage({
      ask, dialog, t, parameters, calibration,
      isArmed: () => telemetry.armed,
      startReboot: rebootWait.startReboot,
    })
  }

  provide(SENSORS_PAGE, { procedures, firmwareId, adapter, reload })

  return { tabIds, activeTab, succeeded, bannerShown, rebootWait, reboot, calibration }
}
