// The keyboard as a four-axis stick: W/S throttle, A/D yaw, arrows pitch and roll. Held keys move the
// sticks on the display's animation frames; a separate 50 ms timer sends what they show, as
// RC_CHANNELS_OVERRIDE or MANUAL_CONTROL by the firmware plugin's joystickProtocol. Space lets go.
//
//   const rc = useKeyboardRc()        // in a component's setup; ends (and releases) when it unmounts
//   await rc.enable()                 // true once live; false when refused or the user cancelled
//   rc.disable()                      // rc.toggle(), rc.emergencyRelease()
//   rc.setThrottleMode('center')      // refused while live
//   rc.rate = 1.5                     // rc.channels, rc.activeKey, rc.enabled, rc.canEnable, rc.interlocked
import { computed, onScopeDispose, reactive, ref, watch } from 'vue'
import i18n from '../../locales/index.js'
import { useDialog } from '../../components/useDialog.js'
import { desktopAPI } from '../../services/desktopAPI.js'
import {
  claimOverride, onOverrideOwnerChange, overrideOwner, oweOverrideRelease, releaseOverride,
} from '../../services/rc/overrideGate.js'
import { useConnectionStore } from '../../stores/connection.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useVehiclesStore } from '../../stores/vehicles.js'

export const STICK_MIN = 1000
export const STICK_CENTER = 1500
export const STICK_MAX = 2000
export const SEND_INTERVAL_MS = 50
export const RATE_RANGE = Object.freeze({ min: 0.3, max: 2, step: 0.1 })

// Physical keys, whatever the layout prints on them.
export const KEY_CODES = Object.freeze({
  KeyW: 'w', KeyS: 's', KeyA: 'a', KeyD: 'd',
  ArrowUp: 'up', ArrowDown: 'down', ArrowLeft: 'left', ArrowRight: 'right', Space: 'space',
})

// Throttle a live session starts from: "latching" holds what the keys set, from idle.
export const startThrottle = (mode) => (mode === 'center' ? STICK_CENTER : STICK_MIN)

// MANUAL_CONTROL axes from the channels: -1000..1000 about the centre, throttle 0..1000; 0 stays 0.
export function manualControlFrom(channels) {
  const axis = (v) => (v ? Math.round(2 * (v - STICK_CENTER)) : 0)
  const throttle = channels[2] ? Math.min(1000, Math.max(0, channels[2] - STICK_MIN)) : 0
  return { x: axis(channels[1]), y: axis(channels[0]), z: throttle, r: axis(channels[3]) }
}

export function useKeyboardRc({
  connection = useConnectionStore(),
  vehicles = useVehiclesStore(),
  telemetry = useTelemetryStore(),
  service = null, // the MAVLink service; the connection's own when not given
  dialog = useDialog(),
  t = (key, values) => i18n.global.t(key, values),
  desktop = desktopAPI,
  target = globalThis.window,
  now = () => globalThis.performance.now(),
  requestAnimationFrame: requestFrame = (fn) => globalThis.requestAnimationFrame(fn),
  cancelAnimationFrame: cancelFrame = (id) => globalThis.cancelAnimationFrame(id),
  setInterval: startInterval = (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: stopInterval = (id) => globalThis.clearInterval(id),
} = {}) {
  const enabled = ref(false)
  const asking = ref(false)
  const rate = ref(1)
  const throttleMode = ref('latching')
  const channels = reactive(Array(16).fill(0))
  const activeKey = reactive({ w: false, s: false, a: false, d: false, up: false, down: false, left: false, right: false })
  const owner = ref(overrideOwner())
  const canEnable = computed(() => Boolean(connection.connected))
  const interlocked = computed(() => owner.value === 'receiver')

  const axes = { roll: STICK_CENTER, pitch: STICK_CENTER, throttle: STICK_MIN, yaw: STICK_CENTER }
  let lastFrameAt = null
  let frameRequest = null
  let sendTimer = null
  let endCloseListener = null
  let sentOverride = false
  let disposed = false
  const vehicleService = () => service ?? connection.mavlink
  const overridesByChannels = () => vehicles.activeFirmwarePlugin?.joystickProtocol !== 'manual_control'

  const endOwnerListener = onOverrideOwnerChange((next) => { owner.value = next })
  // Nothing can be sent once the link is gone: the vehicle is owed its release instead.
  watch(() => connection.connected, (up) => {
    if (up || !enabled.value) return
    stop()
    if (sentOverride) oweOverrideRelease()
  }, { flush: 'sync' })
  // The sticks were given to one vehicle: another one made active is not handed them unasked. A
  // link that goes takes its vehicles first, before it reports itself down: that vehicle is owed its release.
  watch(() => vehicles.activeDeviceId, (next, previous) => {
    if (previous == null || next === previous) return
    if (next != null) return disable()
    if (stop() && sentOverride) oweOverrideRelease()
  }, { flush: 'sync' })
  onScopeDispose(() => {
    disposed = true
    disable()
    endOwnerListener()
    target?.removeEventListener('keyup', swallowSpaceUp, true)
  })

  async function enable() {
    if (enabled.value || asking.value || !canEnable.value || interlocked.value) return false
    if (telemetry.armed) {
      const mode = throttleMode.value
      asking.value = true
      let yes = false
      try {
        yes = await dialog.confirm(t('keyboardRc.armedConfirm', { throttle: startThrottle(mode) }),
          { variant: 'warning', title: t('keyboardRc.title') })
      } finally {
        asking.value = false
      }
      if (!yes || disposed || enabled.value || !canEnable.value || throttleMode.value !== mode) return false
    }
    if (!claimOverride('keyboard')) return false
    start()
    return true
  }

  function disable() {
    if (!stop()) return false
    sendRelease()
    return true
  }

  const toggle = () => (enabled.value ? disable() : enable())

  function emergencyRelease() {
    if (!enabled.value) return false
    channels.fill(0)
    Object.assign(axes, { roll: STICK_CENTER, pitch: STICK_CENTER, yaw: STICK_CENTER, throttle: STICK_MIN })
    return disable()
  }

  // While live the throttle stays where it is: a jump to either start value would be a throttle step
  // nobody asked for.
  function setThrottleMode(mode) {
    if (enabled.value || asking.value || (mode !== 'center' && mode !== 'latching')) return false
    throttleMode.value = mode
    axes.throttle = startThrottle(mode)
    channels[2] = axes.throttle
    return true
  }

  function start() {
    enabled.value = true
    sentOverride = false
    Object.assign(axes, { roll: STICK_CENTER, pitch: STICK_CENTER, yaw: STICK_CENTER, throttle: startThrottle(throttleMode.value) })
    channels.fill(0)
    writeChannels()
    target?.removeEventListener('keyup', swallowSpaceUp, true)
    target?.addEventListener('keydown', onKeyDown, true)
    target?.addEventListener('keyup', onKeyUp, true)
    target?.addEventListener('blur', releaseKeys)
    lastFrameAt = null
    frameRequest = requestFrame(onFrame)
    sendTimer = startInterval(send, SEND_INTERVAL_MS)
    const end = desktop?.onCloseRequested?.(() => disable())
    endCloseListener = typeof end === 'function' ? end : null
  }

  // Ends a live session without sending anything; false when it was not live.
  function stop() {
    if (!enabled.value) return false
    enabled.value = false
    target?.removeEventListener('keydown', onKeyDown, true)
    target?.removeEventListener('keyup', onKeyUp, true)
    target?.removeEventListener('blur', releaseKeys)
    if (frameRequest !== null) cancelFrame(frameRequest)
    frameRequest = null
    if (sendTimer !== null) stopInterval(sendTimer)
    sendTimer = null
    endCloseListener?.()
    endCloseListener = null
    releaseKeys()
    releaseOverride('keyboard')
    return true
  }

  // A zero MANUAL_CONTROL would be a zero throttle, so PX4 is simply no longer sent to.
  function sendRelease() {
    if (overridesByChannels() && connection.connected) vehicleService()?.sendRcChannelsOverride(Array(channels.length).fill(0))
  }

  function send() {
    if (!enabled.value || !connection.connected) return
    const vehicle = vehicleService()
    if (overridesByChannels()) {
      vehicle?.sendRcChannelsOverride([...channels])
      sentOverride = true
    } else {
      const { x, y, z, r } = manualControlFrom(channels)
      vehicle?.sendManualControl(x, y, z, r, 0)
    }
  }

  function onFrame() {
    frameRequest = null
    if (!enabled.value) return
    const at = now()
    const dt = lastFrameAt === null ? FIRST_FRAME_MS : Math.min(MAX_FRAME_MS, Math.max(0, at - lastFrameAt))
    lastFrameAt = at
    const step = (1000 / FULL_TRAVEL_MS) * clampRate(rate.value) * dt
    axes.roll = approach(axes.roll, stickTarget(activeKey.left, activeKey.right), step)
    axes.pitch = approach(axes.pitch, stickTarget(activeKey.up, activeKey.down), step)
    axes.yaw = approach(axes.yaw, stickTarget(activeKey.a, activeKey.d), step)
    if (throttleMode.value === 'center') {
      axes.throttle = approach(axes.throttle, activeKey.w ? STICK_MAX : activeKey.s ? STICK_MIN : STICK_CENTER, step)
    } else if (activeKey.w || activeKey.s) {
      axes.throttle = Math.min(STICK_MAX, Math.max(STICK_MIN, axes.throttle + (activeKey.w ? step : -step)))
    }
    writeChannels()
    frameRequest = requestFrame(onFrame)
  }

  function writeChannels() {
    channels[0] = Math.round(axes.roll)
    channels[1] = Math.round(axes.pitch)
    channels[2] = Math.round(axes.throttle)
    channels[3] = Math.round(axes.yaw)
  }

  function onKeyDown(event) {
    const key = KEY_CODES[event.code]
    if (!key || takesTyping(event.target)) return
    event.preventDefault()
    if (key !== 'space') {
      activeKey[key] = true
      return
    }
    emergencyRelease()
    // Its key-up would otherwise reach the focused button (the toggle) and switch control back on.
    target?.addEventListener('keyup', swallowSpaceUp, true)
  }

  function onKeyUp(event) {
    const key = KEY_CODES[event.code]
    if (!key || key === 'space') return
    event.preventDefault()
    activeKey[key] = false
  }

  function swallowSpaceUp(event) {
    if (event.code !== 'Space') return
    event.preventDefault()
    target?.removeEventListener('keyup', swallowSpaceUp, true)
  }

  function releaseKeys() {
    for (const key of Object.keys(activeKey)) activeKey[key] = false
  }

  return reactive({
    enabled: computed(() => enabled.value),
    asking: computed(() => asking.value),
    throttleMode: computed(() => throttleMode.value),
    rate,
    channels,
    activeKey,
    canEnable,
    interlocked,
    enable,
    disable,
    toggle,
    emergencyRelease,
    setThrottleMode,
  })
}

const FULL_TRAVEL_MS = 350 // full travel of 1000 µs at rate 1
const MAX_FRAME_MS = 100 // a frame after a pause moves no further than this much time's worth
const FIRST_FRAME_MS = 16

const clampRate = (rate) => Math.min(RATE_RANGE.max, Math.max(RATE_RANGE.min, Number(rate) || 1))

// Low while the first key is held, high while the second is (the first wins when both are), else centre.
const stickTarget = (low, high) => (low ? STICK_MIN : high ? STICK_MAX : STICK_CENTER)

const approach = (value, goal, step) => (value < goal ? Math.min(goal, value + step) : Math.max(goal, value - step))

// Only fields that take typed text keep their keys; a slider or a checkbox does not take letters.
const UNTYPED_INPUTS = new Set(['range', 'checkbox', 'radio', 'button', 'submit', 'reset', 'color', 'file', 'image'])

function takesTyping(element) {
  if (!element || element.nodeType !== 1) return false
  if (element.isContentEditable) return true
  const tag = element.tagName
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true
  return tag === 'INPUT' && !UNTYPED_INPUTS.has(String(element.type || 'text').toLowerCase())
}
