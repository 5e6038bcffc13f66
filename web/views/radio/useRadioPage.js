// The radio page's state apart from its layout: live pulses and the calibration's view, both
// taken once an animation frame and replaced only when they changed (a frame with nothing new costs
// the page nothing); the stick roles and reversal flags from the parameters; the calibration bound
// to the MAVLink service. The cards reach it through inject(RADIO_PAGE).
import { computed, inject, onBeforeUnmount, onMounted, provide, ref, shallowRef } from 'vue'
import { useConnectionStore } from '../../stores/connection.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useSetupParams } from '../basicConfig/useSetupParams.js'
import { createRadioCalibration } from './radioCalibration.js'
import { CHANNEL_COUNT, stickRoles } from './radioDisplay.js'

export const RADIO_PAGE = Symbol('radioPage')

export function useRadioPanel() {
  return inject(RADIO_PAGE)
}

const snapshot = (cal) => ({
  state: cal.state, min: [...cal.min], max: [...cal.max], mid: [...cal.mid], results: cal.results, message: cal.message,
})
const sameList = (a, b) => a.length === b.length && a.every((v, i) => v === b[i])
const sameView = (shown, cal) => shown.state === cal.state && shown.results === cal.results && shown.message === cal.message &&
  sameList(shown.min, cal.min) && sameList(shown.max, cal.max) && sameList(shown.mid, cal.mid)

export function useRadioPage({ requestFrame = (fn) => requestAnimationFrame(fn), cancelFrame = (id) => cancelAnimationFrame(id) } = {}) {
  const connection = useConnectionStore()
  const telemetry = useTelemetryStore()
  const params = useSetupParams()
  const service = () => connection.mavlink

  const calibration = createRadioCalibration({
    onRcChannels: (fn) => service().onRcChannels(fn),
    setRcRate: (hz) => service().setStreamRate(service().STREAM_RC_CHANNELS ?? 3, hz),
  })
  const cal = shallowRef(snapshot(calibration))
  // Messages taken into the recording, apart from the view: it grows with every message.
  const taken = shallowRef(0)
  const values = shallowRef(new Array(CHANNEL_COUNT).fill(0))
  const roles = computed(() => stickRoles(params.get))

  // Channels without RCn_REVERSED keep their flag here.
  const localReversed = ref({})
  const isReversed = (n) => {
    const value = params.get(`RC${n}_REVERSED`)
    return value === undefined ? Boolean(localReversed.value[n]) : value === 1
  }
  function setReversed(n, on) {
    if (params.has(`RC${n}_REVERSED`)) params.stage(`RC${n}_REVERSED`, on ? 1 : 0)
    else localReversed.value = { ...localReversed.value, [n]: on }
  }

  // Run after every calibration step, so the dialogs follow at once rather than a frame later.
  const act = (fn) => (...args) => {
    const result = fn(...args)
    cal.value = snapshot(calibration)
    taken.value = calibration.taken
    return result
  }
  const liveValues = () => telemetry.rcChannels.map((ch) => ch.value || 0)

  const drawers = new Set()
  let frame = null
  function tick() {
    // First, so that a drawer that throws cannot stop the page following its channels.
    frame = requestFrame(tick)
    const next = liveValues()
    if (!sameList(next, values.value)) values.value = next
    if (!sameView(cal.value, calibration)) cal.value = snapshot(calibration)
    taken.value = calibration.taken
    for (const draw of drawers) draw(values.value)
  }
  onMounted(() => { frame = requestFrame(tick) })
  onBeforeUnmount(() => {
    cancelFrame(frame)
    frame = null
    calibration.dispose()
  })

  const page = {
    params,
    telemetry,
    values,
    roles,
    cal,
    taken,
    isReversed,
    setReversed,
    // draw(values) once an animation frame until the returned function is called; values is the
    // same array until a pulse changes.
    onFrame(draw) {
      drawers.add(draw)
      return () => drawers.delete(draw)
    },
    calibration: {
      begin: act(() => calibration.begin()),
      cancelPrompt: act(() => calibration.cancelPrompt()),
      startRecording: act(() => calibration.startRecording()),
      finishRecording: act(() => calibration.finishRecording(roles.value)),
      captureMid: act(() => calibration.captureMid(liveValues())),
      backToRecording: act(() => calibration.backToRecording()),
      save: act(() => calibration.save((name, value) => params.stage(name, value))),
      reset: act(() => calibration.reset()),
    },
  }
  provide(RADIO_PAGE, page)
  return page
}
