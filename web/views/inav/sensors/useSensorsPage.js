// The state of the INAV sensors page: the stored choices, which graphs are shown, the sample buffers
// and the page's own poll timers. The page is live while the link is connected and the MSP handshake
// valid; it polls only then, and every timer stops when it stops being live or the page goes away.
//
//   const page = useSensorsPage()   // in a component's setup
//   page.enabled.gyro; page.setEnabled('gyro', false); page.setRate('gyro', 10); page.setScale('accel', 1)
//   page.shown.mag; page.available.mag; page.buffers.gyro; page.ticks.gyro; page.loading
import { computed, getCurrentScope, markRaw, onScopeDispose, reactive, ref, watch } from 'vue'
import { mspService } from '../../../services/mspService.js'
import { useConnectionStore } from '../../../stores/connection.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { useInavSessionStore } from '../../../stores/inavSession.js'
import { loadEnabled, loadSettings, saveEnabled, saveSettings } from './sensorChoices.js'
import { GROUPS, groupById, isAvailable } from './sensorGroups.js'
import { createSensorPoller, pollPlan } from './sensorPolling.js'
import { appendSample, createSampleBuffer } from './sensorSamples.js'

const nextFrame = (fn) => requestAnimationFrame(fn)

// service: mspService's loadStatus and the sensor loads; timers: setInterval / clearInterval for the
// polls; frame: runs a function at the next animation frame.
export function useSensorsPage({ service = mspService, timers, frame = nextFrame } = {}) {
  const connection = useConnectionStore()
  const session = useInavSessionStore()
  const fc = useInavFcStore()

  const enabled = reactive(loadEnabled())
  const { rates: storedRates, scales: storedScales } = loadSettings()
  const rates = reactive(storedRates)
  const scales = reactive(storedScales)

  // Buffers live as long as the page, across restarts of the polling. The ticks are what Vue watches:
  // they take the buffers' counters once an animation frame, so replies faster than the frames cost
  // one redraw a frame.
  const buffers = markRaw(Object.fromEntries(GROUPS.map((g) => [g.id, createSampleBuffer(g.series.length)])))
  const ticks = reactive(Object.fromEntries(GROUPS.map((g) => [g.id, 0])))
  const moved = new Set()
  let publishing = false
  const publish = () => {
    publishing = false
    for (const id of moved) ticks[id] = buffers[id].count
    moved.clear()
  }

  const live = computed(() => connection.connected && session.connectionValid)
  // Between becoming live and the fresh status read that says which sensors are there.
  const checking = ref(false)
  const loading = computed(() => connection.connected && (!live.value || checking.value))

  const available = computed(() => Object.fromEntries(GROUPS.map((g) => [g.id, isAvailable(g, fc.CONFIG.activeSensors)])))
  const shown = computed(() => Object.fromEntries(GROUPS.map((g) => [g.id, enabled[g.id] && available.value[g.id]])))

  const poller = createSensorPoller({
    service,
    timers,
    onReply(groups) {
      for (const id of groups) {
        appendSample(buffers[id], groupById(id).values(fc.SENSOR_DATA))
        moved.add(id)
      }
      if (!publishing) {
        publishing = true
        frame(publish)
      }
    },
  })

  const plan = computed(() => (live.value && !checking.value ? pollPlan(shown.value, rates) : []))
  watch(() => JSON.stringify(plan.value), () => {
    if (plan.value.length) poller.start(plan.value)
    else poller.stop()
  }, { immediate: true })

  // Each time the page becomes live: which sensors are there now, then off with the graphs of those absent.
  let liveRun = 0
  watch(live, async (isLive) => {
    const run = ++liveRun
    if (!isLive) {
      checking.value = false
      return
    }
    checking.value = true
    try {
      await service.loadStatus()
    } catch {
      // The background status poll's last answer stands in.
    }
    if (run !== liveRun) return
    const absent = GROUPS.filter((g) => enabled[g.id] && !isAvailable(g, fc.CONFIG.activeSensors))
    for (const g of absent) enabled[g.id] = false
    if (absent.length) saveEnabled(enabled)
    checking.value = false
  }, { immediate: true })

  if (getCurrentScope()) {
    onScopeDispose(() => {
      liveRun++
      poller.stop()
    })
  }

  function setEnabled(id, value) {
    if (value && !available.value[id]) return
    enabled[id] = Boolean(value)
    saveEnabled(enabled)
  }

  function setRate(key, ms) {
    rates[key] = ms
    saveSettings({ rates, scales })
  }

  function setScale(key, value) {
    scales[key] = value
    saveSettings({ rates, scales })
  }

  return {
    connected: computed(() => connection.connected),
    live, loading, enabled, available, shown, rates, scales, buffers, ticks,
    debugTrace: computed(() => fc.DEBUG_TRACE),
    setEnabled, setRate, setScale,
  }
}
