// The PID tuning page's state apart from its layout: the vehicle's stages and the chosen stage and
// axis, the simulation's inputs, the live series and the stream-rate requests on opening and
// closing. The cards reach it through inject(PID_PAGE).
import { computed, inject, onBeforeUnmount, onMounted, provide, ref, shallowRef, watch } from 'vue'
import { DEFAULT_META_KEY, paramMetaService } from '../../services/paramMetaService.js'
import { useConnectionStore } from '../../stores/connection.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { useSetupParams } from '../basicConfig/useSetupParams.js'
import { appendBounded, attitudeEntry, DEFAULT_WINDOW_S, isStreaming, liveMetrics, liveSeries, slewReadout, statusChip, STREAM_FRESH_MS } from './liveSeries.js'
import { runSimulation, simGains } from './simRuns.js'
import { liveUnavailableReason, pidTuningAxisOf, selectedStageOf, stageItemGroups, vehicleKeyOf, visibleStages } from './stages.js'

export const PID_PAGE = Symbol('pidTuningPage')
export const usePidPage = () => inject(PID_PAGE)

const POLL_MS = 40
const STREAM_HZ = 20
const now = () => globalThis.performance?.now?.() ?? Date.now()

// service(): the MAVLink service while a vehicle is connected, else null.
export function requestStreamRate(service, hz) {
  const current = service()
  if (!current?.setPidTuningStreamRate) return Promise.resolve(false)
  // A refused or lost request leaves the page in simulation or waiting; nothing to tell the user.
  try {
    return Promise.resolve(current.setPidTuningStreamRate(hz)).then(() => true, () => false)
  } catch {
    return Promise.resolve(false)
  }
}

export function usePidTuningPage() {
  const connection = useConnectionStore()
  const telemetry = useTelemetryStore()
  const vehicles = useVehiclesStore()
  const setup = useSetupParams()
  const { parameters, get, has } = setup

  const connected = computed(() => connection.connected && Boolean(vehicles.activeDevice))
  const listEmpty = computed(() => parameters.params.length === 0)
  const scope = computed(() => ({ has, listEmpty: listEmpty.value }))
  const vehicleKey = computed(() => vehicleKeyOf({ autopilot: telemetry.autopilotType, vehicleType: telemetry.vehicleType, qEnable: get('Q_ENABLE') }))
  const stages = computed(() => visibleStages(vehicleKey.value, scope.value))

  const chosenStageId = ref(null)
  const stage = computed(() => selectedStageOf(stages.value, chosenStageId.value))
  const axisIndex = ref(0)
  const axis = computed(() => stage.value?.axes[axisIndex.value] ?? stage.value?.axes[0] ?? null)
  const groups = computed(() => stageItemGroups(stage.value, axis.value, scope.value))
  const selectedItem = ref(null)
  watch(() => stage.value?.id, () => { axisIndex.value = 0 })
  watch(axis, () => { selectedItem.value = null })
  const selectStage = (id) => { chosenStageId.value = id }

  const mode = ref('sim')
  const input = ref('step')
  const ablation = ref(true)
  const windowS = ref(DEFAULT_WINDOW_S)

  // Simulation: reruns only when the axis's gains, the input or the toggle change.
  const slotValue = (slot) => {
    const name = axis.value?.params[slot]
    return name ? get(name) : undefined
  }
  const simulation = computed(() => {
    if (!stage.value) return null
    return runSimulation({ kind: stage.value.kind, gains: simGains(slotValue), input: input.value, ablation: ablation.value })
  })

  // Live: the clock of the streaming check moves with the poll.
  const clock = ref(now())
  const pidAxis = computed(() => pidTuningAxisOf(stage.value, axis.value))
  const clearedAt = ref({})
  const history = computed(() => {
    const list = telemetry.pidTuningHistory[pidAxis.value] ?? []
    const from = clearedAt.value[pidAxis.value]
    return from === undefined ? list : list.filter((s) => s.ts > from)
  })
  const latest = computed(() => {
    const sample = telemetry.pidTuning[pidAxis.value]
    return sample && !(sample.ts <= clearedAt.value[pidAxis.value]) ? sample : null
  })
  const streaming = computed(() => connected.value && isStreaming(telemetry.pidTuning[pidAxis.value], clock.value))
  const targetFresh = computed(() => telemetry.attitudeTarget.ts > 0 && clock.value - telemetry.attitudeTarget.ts < STREAM_FRESH_MS)
  const liveReason = computed(() => liveUnavailableReason({ connected: connected.value, stage: stage.value, axis: axis.value, historyLength: history.value.length }))
  watch(liveReason, (reason) => { if (reason) mode.value = 'sim' })

  const buffer = shallowRef([])
  let lastTargetTs = 0
  function poll() {
    clock.value = now()
    const kind = stage.value?.kind
    if (!connected.value || (kind !== 'angle' && kind !== 'rate') || streaming.value) return
    const target = telemetry.attitudeTarget
    if (!(target.ts > 0) || target.ts === lastTargetTs) return
    const entry = attitudeEntry(kind, axis.value?.axis, target, telemetry.attitude)
    if (!entry) return
    lastTargetTs = target.ts
    buffer.value = appendBounded(buffer.value, entry)
  }
  watch(axis, () => { buffer.value = [] })

  const series = computed(() => liveSeries({ history: history.value, buffer: buffer.value, windowS: windowS.value }))
  const metrics = computed(() => liveMetrics(series.value))
  const slew = computed(() => slewReadout(history.value))
  function clearLive() {
    buffer.value = []
    if (pidAxis.value) clearedAt.value = { ...clearedAt.value, [pidAxis.value]: now() }
  }

  const status = computed(() => statusChip({ connected: connected.value, mode: mode.value, streaming: streaming.value, targetFresh: targetFresh.value }))

  // Metadata of the vehicle's own firmware, in Chinese too when the page is.
  watch(() => telemetry.vehicleType, (family) => {
    paramMetaService.load(vehicles.activeFirmwarePlugin?.paramMetaKey?.(family) ?? DEFAULT_META_KEY)
  }, { immediate: true })

  const service = () => (connected.value ? connection.mavlink : null)
  let timer = null
  onMounted(() => {
    requestStreamRate(service, STREAM_HZ)
    timer = setInterval(poll, POLL_MS)
  })
  // A link that comes up while the page is open asks for the stream too.
  watch(connected, (up) => { if (up) requestStreamRate(service, STREAM_HZ) })
  onBeforeUnmount(() => {
    clearInterval(timer)
    requestStreamRate(service, 0)
  })

  const page = {
    setup, connected, listEmpty, stages, stage, axis, axisIndex, groups, selectedItem, selectStage,
    mode, input, ablation, windowS, simulation,
    pidAxis, latest, streaming, liveReason, series, metrics, slew, clearLive, status,
  }
  provide(PID_PAGE, page)
  return page
}
