import { describe, it, expect, vi, afterEach } from 'vitest'
import { reactive, nextTick, watch } from 'vue'
import { createI18n } from 'vue-i18n'
import enVoice from '@/locales/en/voiceTpl.js'
import zhVoice from '@/locales/zh-CN/voiceTpl.js'
import { createVoiceAnnouncer, installVoiceAnnouncer, DEFAULT_VOICE_SETTINGS } from './voiceAnnouncer.js'

const CANCEL = 'cancel'

const i18n = createI18n({
  legacy: false,
  locale: 'en',
  missingWarn: false,
  messages: {
    en: { voiceTpl: enVoice, flightModes: { loiter: { name: 'Loiter' }, auto: { name: 'auto' } } },
    'zh-CN': { voiceTpl: zhVoice, flightModes: { loiter: { name: '悬停' } } },
  },
})

// Records what would be heard: utterance texts and cancels, in order.
function fakeEngine({ failing = false } = {}) {
  const log = []
  const utterances = []
  return {
    log,
    utterances,
    speech: {
      speak(u) {
        if (failing) throw new Error('synthesis-failed')
        log.push(u.text)
        utterances.push({ text: u.text, lang: u.lang, volume: u.volume, rate: u.rate, pitch: u.pitch })
      },
      cancel() {
        if (failing) throw new Error('synthesis-failed')
        log.push(CANCEL)
      },
    },
    Utterance: class {
      constructor(text) {
        this.text = text
      }
    },
  }
}

function voiceSettings(overrides = {}) {
  const v = structuredClone(DEFAULT_VOICE_SETTINGS)
  v.enabled = true
  const { events, thresholds, ...top } = overrides
  Object.assign(v, top)
  Object.assign(v.events, events)
  Object.assign(v.thresholds, thresholds)
  return v
}

function setup(overrides, { locale = 'en', engine = fakeEngine() } = {}) {
  const voice = voiceSettings(overrides)
  const announcer = createVoiceAnnouncer({
    speech: engine.speech,
    Utterance: engine.Utterance,
    t: i18n.global.t,
    locale: () => locale,
    settings: () => voice,
  })
  return { announcer, voice, ...engine }
}

// Scenario steps: [event, ...args]; each event drives one handler (or changes the settings).
const events = {
  battery: ({ announcer }, pct) => announcer.onBattery(pct),
  alt: ({ announcer }, alt, armed = true) => announcer.onAltitude(alt, armed),
  speed: ({ announcer }, v) => announcer.onGroundSpeed(v),
  armed: ({ announcer }, prev, next, at) => announcer.onArmed(prev, next, at),
  arm: ({ announcer }, at = {}) => announcer.onArmed(false, true, at),
  disarm: ({ announcer }) => announcer.onArmed(true, false, {}),
  failsafe: ({ announcer }, text) => announcer.onFailsafe(text),
  gps: ({ announcer }, fix) => announcer.onGpsFix(fix),
  link: ({ announcer }, prev, next) => announcer.onLinkStatus(prev, next),
  mode: ({ announcer }, prev, next) => announcer.onFlightMode(prev, next),
  set: ({ voice }, patch) => Object.assign(voice, patch),
}

// Returns the steps with what was actually heard at each, to compare against the expected steps.
function play(ctx, steps) {
  return steps.map(([[name, ...args]]) => {
    const before = ctx.log.length
    events[name](ctx, ...args)
    return [[name, ...args], ctx.log.slice(before)]
  })
}

const scenarios = [
  {
    name: 'battery falling through 25, 19, 9 and recovering',
    steps: [
      [['battery', 25], []],
      [['battery', 19], ['Battery low 19']],
      [['battery', 9], [CANCEL, 'Battery critical 9']],
      [['battery', 14], []],
      [['battery', 9], []],
      [['battery', 15], []],
      [['battery', 10], [CANCEL, 'Battery critical 10']],
      [['battery', 24], []],
      [['battery', 19], []],
      [['battery', 25], []],
      [['battery', 19.6], ['Battery low 20']],
    ],
  },
  {
    name: 'battery first seen at 8 then rising to 12',
    steps: [
      [['battery', 8], [CANCEL, 'Battery critical 8']],
      [['battery', 12], ['Battery low 12']],
    ],
  },
  {
    name: 'battery readings that are not percentages',
    steps: [
      [['battery', 0], []],
      [['battery', -1], []],
      [['battery', NaN], []],
      [['battery', undefined], []],
      [['battery', '5'], []],
      [['battery', 19], ['Battery low 19']],
    ],
  },
  {
    name: 'battery with custom thresholds',
    voice: { thresholds: { batteryLow: 30, batteryCritical: 15 } },
    steps: [
      [['battery', 29], ['Battery low 29']],
      [['battery', 16], []],
      [['battery', 15], [CANCEL, 'Battery critical 15']],
    ],
  },
  {
    name: 'arming on the ground, climbing and descending again',
    steps: [
      [['arm', { altitude: 0, groundSpeed: 0 }], ['Armed']],
      [['alt', 0], []],
      [['alt', 6.9], []],
      [['alt', 4], []],
      [['alt', 7.2], []],
      [['alt', 5], ['Altitude low 5']],
    ],
  },
  {
    name: 'low altitude while disarmed',
    steps: [[['alt', 3, false], []]],
  },
  {
    name: 'high altitude with the 120 m threshold',
    steps: [
      [['alt', 120.9, false], []],
      [['alt', 121, false], ['Altitude high 121']],
      [['alt', 109, false], []],
      [['alt', 125, false], []],
      [['alt', 108, false], []],
      [['alt', 121.4, false], ['Altitude high 121']],
    ],
  },
  {
    name: 'arming high and fast is not announced as high or fast',
    steps: [
      [['arm', { altitude: 130, groundSpeed: 30 }], ['Armed']],
      [['alt', 130], []],
      [['speed', 30], []],
    ],
  },
  {
    name: 'arming without a previous armed state',
    steps: [
      [['armed', undefined, true, { altitude: 0 }], []],
      [['armed', true, true, { altitude: 0 }], []],
      [['alt', 3], ['Altitude low 3']],
    ],
  },
  {
    name: 'ground speed against the 25 m/s threshold',
    steps: [
      [['speed', 25.9], []],
      [['speed', 26], ['Speed high 26']],
      [['speed', 23.1], []],
      [['speed', 30], []],
      [['speed', 23], []],
      [['speed', 26.4], ['Speed high 26']],
      [['speed', Infinity], []],
    ],
  },
  {
    name: 'a failsafe text repeated across updates',
    steps: [
      [['failsafe', 'Radio'], [CANCEL, 'Failsafe']],
      [['failsafe', ' Radio '], []],
      [['failsafe', 'Radio'], []],
      [['failsafe', 'Battery'], [CANCEL, 'Failsafe']],
      [['failsafe', '  '], []],
      [['failsafe', 'Battery'], [CANCEL, 'Failsafe']],
      [['failsafe', undefined], []],
    ],
  },
  {
    name: 'GPS fix turning bad',
    steps: [
      [['gps', 'No GPS'], []],
      [['gps', 'No Fix'], []],
      [['gps', '3D Fix'], []],
      [['gps', '2D Fix'], ['GPS lost']],
      [['gps', 'No Fix'], []],
      [['gps', 'RTK Float'], []],
      [['gps', 'No Fix'], ['GPS lost']],
      [['gps', 'DGPS'], []],
      [['gps', 'Type 9'], ['GPS lost']],
    ],
  },
  {
    name: 'link lost while disarmed clears every latch',
    steps: [
      [['battery', 19], ['Battery low 19']],
      [['alt', 130, false], ['Altitude high 130']],
      [['speed', 30], ['Speed high 30']],
      [['failsafe', 'Radio'], [CANCEL, 'Failsafe']],
      [['link', 'connected', 'disconnected'], [CANCEL, 'Connection lost']],
      [['battery', 19], ['Battery low 19']],
      [['alt', 130, false], ['Altitude high 130']],
      [['speed', 30], ['Speed high 30']],
      [['failsafe', 'Radio'], [CANCEL, 'Failsafe']],
    ],
  },
  {
    name: 'link changes that do not leave "connected"',
    steps: [
      [['link', 'disconnected', 'connecting'], []],
      [['link', 'connecting', 'disconnected'], []],
      [['link', 'connecting', 'connected'], []],
      [['link', 'connected', 'connecting'], [CANCEL, 'Connection lost']],
    ],
  },
  {
    name: 'disarming clears the latches',
    steps: [
      [['battery', 19], ['Battery low 19']],
      [['arm', {}], ['Armed']],
      [['disarm'], ['Disarmed']],
      [['battery', 19], ['Battery low 19']],
    ],
  },
  {
    name: 'flight mode changes',
    steps: [
      [['mode', undefined, 'loiter'], []],
      [['mode', '---', 'loiter'], ['Loiter']],
      [['mode', 'loiter', 'MODE_99'], ['MODE_99']],
      [['mode', 'MODE_99', 'auto'], ['auto']],
      [['mode', 'auto', '---'], []],
      [['mode', 'auto', ''], []],
      [['mode', 'auto', 'auto'], []],
    ],
  },
  {
    name: 'latches are kept while announcements are off',
    voice: { enabled: false },
    steps: [
      [['arm', { altitude: 0, groundSpeed: 0 }], []],
      [['set', { enabled: true }], []],
      [['alt', 3], []],
      [['alt', 8], []],
      [['alt', 3], ['Altitude low 3']],
    ],
  },
  {
    name: 'disarming while off still clears the latches',
    steps: [
      [['battery', 19], ['Battery low 19']],
      [['set', { enabled: false }], []],
      [['disarm'], []],
      [['set', { enabled: true }], []],
      [['battery', 19], ['Battery low 19']],
    ],
  },
  {
    name: 'a GPS loss while off is not announced after turning on',
    voice: { enabled: false },
    steps: [
      [['gps', '3D Fix'], []],
      [['gps', 'No Fix'], []],
      [['set', { enabled: true }], []],
      [['gps', 'No Fix'], []],
    ],
  },
]

describe('announcements', () => {
  it.each(scenarios)('$name', ({ voice, steps }) => {
    const ctx = setup(voice)
    expect(play(ctx, steps)).toEqual(steps)
  })
})

// One trigger per event switch, so turning the switch (or everything) off is known to silence it.
const triggers = [
  ['modeChange', [['mode', '---', 'loiter']], ['Loiter']],
  ['armDisarm', [['arm', {}]], ['Armed']],
  ['batteryLow', [['battery', 19]], ['Battery low 19']],
  ['batteryCritical', [['battery', 9]], [CANCEL, 'Battery critical 9']],
  ['altitudeHigh', [['alt', 130, false]], ['Altitude high 130']],
  ['altitudeLow', [['alt', 3, true]], ['Altitude low 3']],
  ['speedHigh', [['speed', 30]], ['Speed high 30']],
  ['failsafe', [['failsafe', 'Radio']], [CANCEL, 'Failsafe']],
  ['connectionLost', [['link', 'connected', 'disconnected']], [CANCEL, 'Connection lost']],
  ['gpsLost', [['gps', '3D Fix'], ['gps', 'No Fix']], ['GPS lost']],
]

describe('event switches', () => {
  const run = (voice, calls) => {
    const ctx = setup(voice)
    play(ctx, calls.map((c) => [c]))
    return ctx.log
  }

  it.each(triggers)('%s speaks when on', (_, calls, heard) => {
    expect(run({}, calls)).toEqual(heard)
  })

  it.each(triggers)('%s is silent when its switch is off', (event, calls) => {
    expect(run({ events: { [event]: false } }, calls)).toEqual([])
  })

  it.each(triggers)('%s is silent while announcements are off', (_, calls) => {
    expect(run({ enabled: false }, calls)).toEqual([])
  })
})

describe('utterances', () => {
  it.each([
    // voice settings, spoken volume (null = silent), rate, test phrase volume
    [{ volume: 1, rate: 1 }, 1, 1, 1],
    [{ volume: 1.5, rate: 3 }, 1, 2, 1],
    [{ volume: 0.5, rate: 0.2 }, 0.5, 0.5, 0.5],
    [{ volume: 0.01, rate: undefined }, 0.01, 1, 0.05],
    [{ volume: 0.3, rate: 0 }, 0.3, 1, 0.3],
    [{ volume: 0, rate: 1.5 }, null, 1.5, 1],
    [{ volume: -1, rate: -2 }, null, 0.5, 0.05],
    [{ volume: undefined, rate: NaN }, 1, 1, 1],
  ])('settings %j: volume %s, rate %s, test phrase volume %s', (voice, volume, rate, testVolume) => {
    const ctx = setup(voice)
    ctx.announcer.speak('Armed')
    ctx.announcer.speakTestPhrase()
    const heard = volume === null ? [] : [{ text: 'Armed', lang: 'en-US', pitch: 1, volume, rate }]
    expect(ctx.utterances).toEqual([...heard, { text: 'Voice test', lang: 'en-US', pitch: 1, volume: testVolume, rate }])
  })

  it.each([
    ['zh-CN', 'zh-CN', '已解锁'],
    ['en', 'en-US', 'Armed'],
    ['zh', 'en-US', 'Armed'],
  ])('locale %s speaks with language %s', (locale, lang, text) => {
    const ctx = setup({}, { locale })
    i18n.global.locale.value = locale === 'zh-CN' ? 'zh-CN' : 'en'
    try {
      ctx.announcer.onArmed(false, true, {})
      expect(ctx.utterances).toMatchObject([{ text, lang }])
    } finally {
      i18n.global.locale.value = 'en'
    }
  })

  it('names the flight mode from the current catalogue', () => {
    i18n.global.locale.value = 'zh-CN'
    try {
      const ctx = setup({}, { locale: 'zh-CN' })
      ctx.announcer.onFlightMode('---', 'loiter')
      expect(ctx.log).toEqual(['悬停'])
    } finally {
      i18n.global.locale.value = 'en'
    }
  })

  it('queues without cancelling unless asked to interrupt', () => {
    const ctx = setup()
    ctx.announcer.speak('one')
    ctx.announcer.speak('two')
    ctx.announcer.speak('three', true)
    ctx.announcer.speak('')
    expect(ctx.log).toEqual(['one', 'two', CANCEL, 'three'])
  })

  it('plays the test phrase while announcements are off, cancelling first', () => {
    const ctx = setup({ enabled: false })
    ctx.announcer.speak('Armed')
    ctx.announcer.speakTestPhrase()
    expect(ctx.log).toEqual([CANCEL, 'Voice test'])
  })

  it('cancels speech when announcements are turned off', () => {
    const ctx = setup()
    ctx.announcer.onEnabledChanged(true)
    expect(ctx.log).toEqual([])
    ctx.announcer.onEnabledChanged(false)
    expect(ctx.log).toEqual([CANCEL])
  })

  it('swallows speech engine errors', () => {
    const ctx = setup({}, { engine: fakeEngine({ failing: true }) })
    expect(() => {
      ctx.announcer.speak('Armed', true)
      ctx.announcer.speakTestPhrase()
      ctx.announcer.onEnabledChanged(false)
      ctx.announcer.onBattery(9)
    }).not.toThrow()
  })

  it('does nothing without speech synthesis', () => {
    const announcer = createVoiceAnnouncer({ speech: undefined, Utterance: undefined, t: i18n.global.t, settings: () => voiceSettings() })
    expect(announcer.available).toBe(false)
    expect(() => {
      announcer.speakTestPhrase()
      announcer.onBattery(9)
    }).not.toThrow()
  })

  it.each([undefined, {}, { volume: 1, events: {} }])('treats the voice record %j as the defaults, which are off', (record) => {
    const engine = fakeEngine()
    const announcer = createVoiceAnnouncer({ ...engine, t: i18n.global.t, locale: () => 'en', settings: () => record })
    announcer.onBattery(9)
    announcer.onArmed(false, true, {})
    expect(engine.log).toEqual([])
  })

  it('reset clears the latches', () => {
    const ctx = setup()
    ctx.announcer.onBattery(19)
    ctx.announcer.reset()
    ctx.announcer.onBattery(19)
    expect(ctx.log).toEqual(['Battery low 19', 'Battery low 19'])
  })

  it('keeps its defaults from being changed by accident', () => {
    expect(() => { DEFAULT_VOICE_SETTINGS.events.modeChange = false }).toThrow(TypeError)
    expect(DEFAULT_VOICE_SETTINGS.thresholds).toEqual({ batteryLow: 20, batteryCritical: 10, altitudeHigh: 120, altitudeLow: 5, speedHigh: 25 })
  })
})

describe('installVoiceAnnouncer', () => {
  function installed({ telemetry = {}, status = 'connected', voice = {} } = {}) {
    const engine = fakeEngine()
    const stores = {
      telemetry: telemetry && reactive({ flightMode: '---', armed: false, batteryPercent: 0, altitude: 0, groundSpeed: 0, failsafe: '', gpsFix: 'No GPS', ...telemetry }),
      connection: reactive({ status }),
      settings: reactive({ voice: voiceSettings(voice) }),
    }
    const announcer = createVoiceAnnouncer({ ...engine, t: i18n.global.t, locale: () => 'en', settings: () => stores.settings.voice })
    const result = installVoiceAnnouncer({ ...stores, watch, announcer })
    return { ...stores, ...engine, result, announcer }
  }

  afterEach(() => vi.unstubAllGlobals())

  it('speaks when the watched values change', async () => {
    const s = installed()
    expect(s.result).toBe(s.announcer)
    s.telemetry.flightMode = 'loiter'
    s.telemetry.batteryPercent = 19
    s.telemetry.groundSpeed = 30
    s.telemetry.failsafe = 'Radio'
    s.telemetry.gpsFix = '3D Fix'
    await nextTick()
    s.telemetry.gpsFix = 'No Fix'
    await nextTick()
    s.connection.status = 'disconnected'
    await nextTick()
    expect(s.log).toEqual(['Loiter', 'Battery low 19', 'Speed high 30', CANCEL, 'Failsafe', 'GPS lost', CANCEL, 'Connection lost'])
  })

  it('applies arming before an altitude change of the same update', async () => {
    const s = installed({ telemetry: { altitude: 0.2 } })
    s.telemetry.altitude = 0.4
    s.telemetry.armed = true
    await nextTick()
    s.telemetry.altitude = 150
    await nextTick()
    expect(s.log).toEqual(['Armed', 'Altitude high 150'])
  })

  it('cancels speech when the settings turn announcements off', async () => {
    const s = installed()
    s.settings.voice.enabled = false
    await nextTick()
    expect(s.log).toEqual([CANCEL])
  })

  it('tolerates a telemetry store without the fields, or none at all', async () => {
    const s = installed({ telemetry: null })
    s.connection.status = 'disconnected'
    await nextTick()
    expect(s.log).toEqual([CANCEL, 'Connection lost'])
    const bare = reactive({})
    expect(() => installVoiceAnnouncer({ telemetry: bare, connection: reactive({}), settings: reactive({}), watch, announcer: s.announcer })).not.toThrow()
  })

  it('installs nothing and makes the test phrase silent without speech synthesis', async () => {
    vi.resetModules()
    const fresh = await import('./voiceAnnouncer.js')
    const watchSpy = vi.fn()
    expect(fresh.installVoiceAnnouncer({ telemetry: reactive({}), connection: reactive({}), settings: reactive({}), watch: watchSpy })).toBeNull()
    expect(watchSpy).not.toHaveBeenCalled()
    expect(() => fresh.speakTestPhrase()).not.toThrow()
  })

  it('speakTestPhrase uses the browser engine and the installed settings', async () => {
    const engine = fakeEngine()
    vi.stubGlobal('speechSynthesis', engine.speech)
    vi.stubGlobal('SpeechSynthesisUtterance', engine.Utterance)
    vi.resetModules()
    const locales = await import('@/locales')
    await locales.setLocale('en')
    const fresh = await import('./voiceAnnouncer.js')
    const settings = reactive({ voice: voiceSettings({ enabled: false, volume: 0.4, rate: 1.2 }) })
    expect(fresh.installVoiceAnnouncer({ settings, watch })).not.toBeNull()
    fresh.speakTestPhrase()
    expect(engine.utterances).toEqual([{ text: 'Voice test', lang: 'en-US', volume: 0.4, rate: 1.2, pitch: 1 }])
  })
})
