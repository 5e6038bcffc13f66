// Speaks short catalogue phrases (voiceTpl.*) when flight state changes.
//
// Store fields read by installVoiceAnnouncer (a missing one is simply never announced):
//   telemetry.flightMode     mode key, "---" when unknown
//   telemetry.armed          boolean
//   telemetry.batteryPercent percent
//   telemetry.altitude       metres above home
//   telemetry.groundSpeed    m/s
//   telemetry.failsafe       failsafe text, empty when none
//   telemetry.gpsFix         fix text ("3D Fix", "RTK Fixed", ...)
//   connection.status        "disconnected" | "connecting" | "connected"
//   settings.voice           the record described by DEFAULT_VOICE_SETTINGS
import { watch as vueWatch } from 'vue'
import i18n from '../locales/index.js'

// Deep-frozen: copy it (structuredClone) before changing anything.
export const DEFAULT_VOICE_SETTINGS = deepFreeze({
  enabled: false,
  volume: 1,
  rate: 1,
  events: {
    modeChange: true,
    armDisarm: true,
    batteryLow: true,
    batteryCritical: true,
    altitudeHigh: true,
    altitudeLow: true,
    speedHigh: true,
    failsafe: true,
    connectionLost: true,
    gpsLost: true,
  },
  thresholds: {
    batteryLow: 20,
    batteryCritical: 10,
    altitudeHigh: 120,
    altitudeLow: 5,
    speedHigh: 25,
  },
})

export function createVoiceAnnouncer({
  speech = globalThis.speechSynthesis,
  Utterance = globalThis.SpeechSynthesisUtterance,
  t = (...args) => i18n.global.t(...args),
  locale = () => i18n.global.locale.value,
  settings = () => DEFAULT_VOICE_SETTINGS,
} = {}) {
  const available = Boolean(speech && Utterance)
  const latches = clearedLatches()
  let gpsWasGood

  function reset() {
    Object.assign(latches, clearedLatches())
  }

  function speak(text, interrupt = false) {
    const s = current()
    if (!s.enabled || !text || !(s.volume > 0)) return
    utter(text, { interrupt, volume: clamp(s.volume, 0, 1), rate: rateOf(s) })
  }

  function speakTestPhrase() {
    if (!available) return
    const s = current()
    const volume = s.volume ? clamp(s.volume, 0.05, 1) : 1
    utter(t('voiceTpl.testPhrase'), { interrupt: true, volume, rate: rateOf(s) })
  }

  function say(key, values, interrupt = false) {
    speak(t(`voiceTpl.${key}`, values ?? {}), interrupt)
  }

  function onFlightMode(prev, next) {
    if (prev == null || prev === next || isNoMode(next)) return
    if (current().events.modeChange) say('modeChanged', { mode: modeName(next) })
  }

  function onArmed(prev, next, { altitude, groundSpeed } = {}) {
    if (prev == null || Boolean(prev) === Boolean(next)) return
    const s = current()
    if (s.events.armDisarm) say(next ? 'armed' : 'disarmed')
    if (!next) {
      reset()
      return
    }
    // The vehicle's state at arming is known to the pilot; only changes from it are worth saying.
    const { altitudeLow, altitudeHigh, speedHigh } = s.thresholds
    if (isNum(altitude) && altitude <= altitudeLow) latches.altitudeLow = true
    if (isNum(altitude) && altitude >= altitudeHigh + 1) latches.altitudeHigh = true
    if (isNum(groundSpeed) && groundSpeed >= speedHigh + 1) latches.speedHigh = true
  }

  function onBattery(pct) {
    const s = current()
    if (!s.enabled || !isNum(pct) || pct <= 0) return
    const { batteryCritical: crit, batteryLow: low } = s.thresholds
    const values = { pct: Math.round(pct) }
    if (s.events.batteryCritical) {
      if (!latches.batteryCritical && pct <= crit) {
        latches.batteryCritical = true
        say('batteryCritical', values, true)
      } else if (latches.batteryCritical && pct >= crit + 5) {
        latches.batteryCritical = false
      }
    }
    if (s.events.batteryLow) {
      if (!latches.batteryLow && pct <= low && pct > crit) {
        latches.batteryLow = true
        say('batteryLow', values)
      } else if (latches.batteryLow && pct >= low + 5) {
        latches.batteryLow = false
      }
    }
  }

  function onAltitude(alt, armed) {
    const s = current()
    if (!s.enabled || !isNum(alt)) return
    const { altitudeHigh: high, altitudeLow: low } = s.thresholds
    const values = { alt: Math.round(alt) }
    if (s.events.altitudeHigh) {
      if (!latches.altitudeHigh && alt >= high + 1) {
        latches.altitudeHigh = true
        say('altitudeHigh', values)
      } else if (latches.altitudeHigh && alt <= 0.9 * high) {
        latches.altitudeHigh = false
      }
    }
    if (s.events.altitudeLow && armed) {
      if (!latches.altitudeLow && alt <= low) {
        latches.altitudeLow = true
        say('altitudeLow', values)
      } else if (latches.altitudeLow && alt >= low + 2) {
        latches.altitudeLow = false
      }
    }
  }

  function onGroundSpeed(speed) {
    const s = current()
    if (!s.enabled || !isNum(speed) || !s.events.speedHigh) return
    const limit = s.thresholds.speedHigh
    if (!latches.speedHigh && speed >= limit + 1) {
      latches.speedHigh = true
      say('speedHigh', { speed: Math.round(speed) })
    } else if (latches.speedHigh && speed <= limit - 2) {
      latches.speedHigh = false
    }
  }

  function onFailsafe(text) {
    const s = current()
    if (!s.enabled || !s.events.failsafe) return
    const type = String(text ?? '').trim()
    if (!type) {
      latches.failsafe = ''
    } else if (type !== latches.failsafe) {
      latches.failsafe = type
      say('failsafe', { type }, true)
    }
  }

  function onGpsFix(fixText) {
    const good = isGoodFix(fixText)
    const wasGood = gpsWasGood
    // Tracked even while silent, so enabling later does not replay an old loss.
    gpsWasGood = good
    const s = current()
    if (!s.enabled || !s.events.gpsLost) return
    if (good) {
      latches.gpsLost = false
    } else if (wasGood && !latches.gpsLost) {
      latches.gpsLost = true
      say('gpsLost')
    }
  }

  function onLinkStatus(prev, next) {
    if (prev !== 'connected' || next === 'connected') return
    if (current().events.connectionLost) say('connectionLost', null, true)
    reset()
  }

  function onEnabledChanged(enabled) {
    if (!enabled) cancel()
  }

  function modeName(mode) {
    const key = `flightModes.${mode}.name`
    const text = t(key)
    return text && text !== key ? text : String(mode)
  }

  function current() {
    return voiceSettingsOf(settings())
  }

  function cancel() {
    if (!available) return
    try {
      speech.cancel()
    } catch {
      // A broken speech engine must not break the page.
    }
  }

  function utter(text, { interrupt, volume, rate }) {
    if (!available || !text) return
    try {
      if (interrupt) speech.cancel()
      const u = new Utterance(text)
      u.lang = locale() === 'zh-CN' ? 'zh-CN' : 'en-US'
      u.volume = volume
      u.rate = rate
      u.pitch = 1
      speech.speak(u)
    } catch {
      // A broken speech engine must not break the page.
    }
  }

  return {
    available,
    speak,
    speakTestPhrase,
    reset,
    onFlightMode,
    onArmed,
    onBattery,
    onAltitude,
    onGroundSpeed,
    onFailsafe,
    onGpsFix,
    onLinkStatus,
    onEnabledChanged,
  }
}

// Feeds the announcer from the stores; returns it, or null where the browser has no speech synthesis.
export function installVoiceAnnouncer({ telemetry, connection, settings, watch = vueWatch, announcer } = {}) {
  voiceSource = () => settings?.voice
  const a = announcer ?? sharedAnnouncer()
  if (!a.available) return null
  if (telemetry) {
    const tm = telemetry
    const fields = [
      ['flightMode', (next, prev) => a.onFlightMode(prev, next)],
      // Ahead of altitude and speed: arming pre-sets their latches before values of the same update are judged.
      ['armed', (next, prev) => a.onArmed(prev, next, { altitude: tm.altitude, groundSpeed: tm.groundSpeed })],
      ['batteryPercent', (pct) => a.onBattery(pct)],
      ['altitude', (alt) => a.onAltitude(alt, tm.armed)],
      ['groundSpeed', (speed) => a.onGroundSpeed(speed)],
      ['failsafe', (text) => a.onFailsafe(text)],
      ['gpsFix', (fix) => a.onGpsFix(fix)],
    ]
    // One watcher, so changes arriving in one flush are handled in the order above, not the order they were set.
    watch(fields.map(([name]) => () => tm[name]), (next, prev) => {
      fields.forEach(([, handle], i) => {
        if (!Object.is(next[i], prev[i])) handle(next[i], prev[i])
      })
    })
  }
  if (connection) watch(() => connection.status, (next, prev) => a.onLinkStatus(prev, next))
  watch(() => settings?.voice?.enabled, (enabled) => a.onEnabledChanged(enabled))
  return a
}

export function speakTestPhrase() {
  sharedAnnouncer().speakTestPhrase()
}

function isGoodFix(fixText) {
  const text = String(fixText ?? '')
  return text.includes('3D') || text.includes('RTK') || text.includes('DGPS')
}

// The settings page's test phrase and the installed announcer share one instance and one settings record.
let voiceSource = () => undefined
let shared
function sharedAnnouncer() {
  shared ??= createVoiceAnnouncer({ settings: () => voiceSource() })
  return shared
}

function voiceSettingsOf(record) {
  const r = record ?? {}
  const d = DEFAULT_VOICE_SETTINGS
  return {
    enabled: r.enabled === true,
    volume: isNum(r.volume) ? r.volume : d.volume,
    rate: r.rate,
    events: { ...d.events, ...r.events },
    thresholds: { ...d.thresholds, ...r.thresholds },
  }
}

function rateOf({ rate }) {
  return isNum(rate) && rate !== 0 ? clamp(rate, 0.5, 2) : 1
}

function clearedLatches() {
  return {
    batteryLow: false,
    batteryCritical: false,
    altitudeHigh: false,
    altitudeLow: false,
    speedHigh: false,
    gpsLost: false,
    failsafe: '',
  }
}

function isNoMode(mode) {
  return mode == null || mode === '' || mode === '---'
}

function isNum(v) {
  return Number.isFinite(v)
}

function clamp(v, lo, hi) {
  return Math.min(hi, Math.max(lo, v))
}

function deepFreeze(obj) {
  for (const v of Object.values(obj)) if (v && typeof v === 'object') deepFreeze(v)
  return Object.freeze(obj)
}
