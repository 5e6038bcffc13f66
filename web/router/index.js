// The router (locations after "#", so the embedded entry page is always the loaded document),
// its guards, and the watcher that leaves a page the connected vehicle's firmware cannot show.
import { watch } from 'vue'
import { createRouter, createWebHashHistory } from 'vue-router'
import { routes as appRoutes } from './routes.js'
import { useRouteProgress } from './routeProgress.js'
import { useAppStore } from '../stores/app.js'
import { useParametersStore } from '../stores/parameters.js'
import { useVehiclesStore } from '../stores/vehicles.js'
import { useDialog } from '../components/useDialog.js'
import { isAndroid, isIOS } from '../services/platform.js'
import { t } from '../locales/index.js'

export function createAppRouter({ history = createWebHashHistory(), routes = appRoutes } = {}) {
  const router = createRouter({ history, routes })
  installGuards(router)
  return router
}

// Runs the guards again on the current page when another firmware becomes active.
export function installFirmwareWatcher(router, vehicles = useVehiclesStore()) {
  return watch(() => vehicles.activeFirmwarePlugin?.id, (plugin) => {
    const current = router.currentRoute.value
    if (!plugin || !current.meta.firmwares || current.meta.firmwares.includes(plugin)) return
    // force: the same location would otherwise be skipped as a duplicate, without guards.
    router.replace({ name: current.name, params: current.params, query: current.query, force: true }).catch(() => {})
  })
}

function installGuards(router) {
  const progress = useRouteProgress()
  const started = new WeakSet()
  router.beforeEach(applicationModeGuard)
  router.beforeEach(unsavedParametersGuard)
  router.beforeEach(firmwareGuard)
  router.beforeEach(platformGuard)
  router.beforeEach((to, from) => {
    if (to.path === from.path) return
    progress.start()
    started.add(to)
  })
  // Only navigations that started the indicator end it, so a cancelled one cannot end another's.
  router.afterEach((to) => {
    if (started.delete(to)) progress.done()
  })
  router.onError(() => progress.reset())
}

function applicationModeGuard(to) {
  if (to.meta.mode === 'shared') return
  const app = useAppStore()
  if (to.meta.mode === 'inav' && !app.isInav) return { name: 'flightData' }
  if (to.meta.mode !== 'inav' && app.isInav) return { name: 'inav.status' }
}

async function unsavedParametersGuard(to, from) {
  if (to.path === from.path || useParametersStore().modifiedCount === 0) return
  const leave = await useDialog().confirm(t('paramBar.unsavedWarn'), { variant: 'warning' })
  if (!leave) return false
}

function firmwareGuard(to) {
  const allowed = to.meta.firmwares
  const plugin = useVehiclesStore().activeFirmwarePlugin?.id
  if (!allowed || !plugin || allowed.includes(plugin)) return
  if (plugin === 'px4' && (to.name === 'basicConfig' || to.name === 'quickSetup')) return { name: 'px4Setup' }
  if (plugin === 'ardupilot' && to.name === 'px4Setup') return { name: 'basicConfig' }
  return { name: 'flightData' }
}

function platformGuard(to) {
  const ios = isIOS()
  if ((to.meta.hideOnIOS && ios) || (to.meta.hideOnMobile && (ios || isAndroid()))) return { name: 'flightData' }
}
