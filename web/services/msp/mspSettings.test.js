import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { settingValue, startFc } from '../../../tests/peers/fc/fc.mjs'
import { channelPair } from '../../../tests/peers/relay/relay.mjs'
import { CODEC_RESET, MspCodec } from './mspCodec.js'
import { MSP_CODES } from './mspCodes.js'
import { MspSettings } from './mspSettings.js'

const { MSP2_COMMON_SETTING_INFO: INFO, MSPV2_SETTING: GET, MSPV2_SET_SETTING: SET } = MSP_CODES
const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0))
const u16 = (v) => [v & 0xff, (v >> 8) & 0xff]
const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff]
const TYPE = { uint8_t: 0, int8_t: 1, uint16_t: 2, int16_t: 3, uint32_t: 4, float: 5, string: 6 }

// The controller's side: settings by name with their stored value bytes, answered in the wire layout.
const SETTINGS = {
  applied_defaults: { type: 'uint8_t', index: 7, value: [0] },
  trim: { type: 'int8_t', index: 8, min: -100, max: 100, value: [0xff] },
  nav_wp_radius: { type: 'uint16_t', index: 300, value: [0x10, 0x27] },
  offset: { type: 'int16_t', index: 9, min: -1000, max: 1000, value: [0xfe, 0xff] },
  cruise_power: { type: 'uint32_t', index: 10, value: u32(4000000000) },
  gain: { type: 'float', index: 11, value: [0, 0, 0xc0, 0x3f] },
  name: { type: 'string', index: 12, value: [...ascii('quad'), 0, ...ascii('junk')] },
  craft_name: { type: 'string', index: 13, value: ascii('wing') },
  fw_loiter_direction: { type: 'uint8_t', index: 14, mode: 64, max: 2, values: ['RIGHT', 'LEFT', 'YAW'], value: [2] },
  odd_type: { type: 9, index: 15, value: [0] },
}

function infoReply(name, { type, mode = 0, min = 0, max = 255, index, values = [] }) {
  const typeNumber = typeof type === 'number' ? type : TYPE[type]
  return [...ascii(name), 0, ...u16(4), typeNumber, 3, mode, ...u32(min), ...u32(max), ...u16(index), 0, 0,
    ...values.flatMap((v) => [...ascii(v), 0])]
}

function fakeController() {
  const requests = []
  const send = vi.fn(async (code, payload = null, options = {}) => {
    const bytes = [...(payload ?? [])]
    requests.push({ code, payload: bytes, options })
    const byIndex = (index) => Object.values(SETTINGS).find((s) => s.index === index)
    if (code === INFO) {
      const name = String.fromCharCode(...bytes.slice(0, -1))
      // An unknown name is refused, which the codec turns into a rejection.
      if (!SETTINGS[name]) throw new Error('MSP2_COMMON_SETTING_INFO refused by the flight controller')
      return { code, data: Uint8Array.from(infoReply(name, SETTINGS[name])) }
    }
    if (code === GET) return { code, data: Uint8Array.from(byIndex(bytes[1] | (bytes[2] << 8)).value) }
    if (code === SET) return { code, data: new Uint8Array(0) }
    throw new Error(`unexpected code ${code}`)
  })
  return { send, requests, settings: new MspSettings(send) }
}

let warn
beforeEach(() => {
  warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
})
afterEach(() => vi.restoreAllMocks())

describe('MspSettings: reading', () => {
  it('asks for a description with the name and a zero byte, then reads the value by index', async () => {
    const { settings, requests } = fakeController()
    await expect(settings.get('applied_defaults')).resolves.toEqual({
      setting: { type: 'uint8_t', mode: 0, min: 0, max: 255, index: 7 },
      value: 0,
    })
    expect(requests.map((r) => [r.code, r.payload])).toEqual([
      [INFO, [...ascii('applied_defaults'), 0]],
      [GET, [0, 7, 0]],
    ])
  })

  it.each([
    ['trim', -1],
    ['nav_wp_radius', 10000],
    ['offset', -2],
    ['cruise_power', 4000000000],
    ['gain', 1.5],
    ['name', 'quad'],
    ['craft_name', 'wing'],
    ['fw_loiter_direction', 2],
  ])('decodes %s as %j', async (name, value) => {
    const { settings } = fakeController()
    expect((await settings.get(name)).value).toBe(value)
  })

  it('gives the value names of a lookup setting from min to max', async () => {
    const { settings } = fakeController()
    expect((await settings.info('fw_loiter_direction')).table).toEqual({ values: ['RIGHT', 'LEFT', 'YAW'] })
  })

  it('returns none for an unknown setting and for an unknown type, the latter with one log line', async () => {
    const { settings } = fakeController()
    await expect(settings.get('no_such_setting')).resolves.toBeNull()
    await expect(settings.get('odd_type')).resolves.toBeNull()
    expect(warn.mock.calls).toEqual([['[MSP] unknown setting type', 9, 'for', 'odd_type']])
  })

  it('returns none for a description cut short', async () => {
    const send = vi.fn(async (code) => ({ code, data: Uint8Array.from(infoReply('x', { type: 'uint8_t', index: 1 }).slice(0, 12)) }))
    await expect(new MspSettings(send).info('x')).resolves.toBeNull()
  })

  it.each([
    ['a time-out, after asking twice more', 'MSP timeout waiting for code 4099', 3],
    ['a reset, at once', CODEC_RESET, 1],
  ])('passes a failed value read on to the caller: %s', async (_, message, reads) => {
    const { settings, send } = fakeController()
    await settings.info('trim')
    for (let i = 0; i < reads; i++) send.mockRejectedValueOnce(new Error(message))
    await expect(settings.get('trim')).rejects.toThrow(message)
    expect(send.mock.calls.filter(([code]) => code === GET)).toHaveLength(reads)
  })
})

describe('MspSettings: the description cache', () => {
  it('asks for each name once, known or not, until cleared', async () => {
    const { settings, requests } = fakeController()
    await settings.info('applied_defaults')
    await settings.info('no_such_setting')
    await settings.info('applied_defaults')
    await expect(settings.info('no_such_setting')).resolves.toBeNull()
    expect(requests).toHaveLength(2)
    settings.clear()
    await settings.info('applied_defaults')
    expect(requests).toHaveLength(3)
  })

  it('asks again after a request cut off by a reset, which says nothing about the setting', async () => {
    const { settings, send } = fakeController()
    send.mockRejectedValueOnce(new Error(CODEC_RESET))
    await expect(settings.info('applied_defaults')).rejects.toThrow(CODEC_RESET)
    await expect(settings.info('applied_defaults')).resolves.toMatchObject({ index: 7 })
    expect(send).toHaveBeenCalledTimes(2)
  })

  it('lets callers asking for the same name at once share one request and one answer', async () => {
    const { settings, requests } = fakeController()
    const answers = await Promise.all([settings.info('trim'), settings.info('trim'), settings.get('trim')])
    expect(requests.map((r) => r.code)).toEqual([INFO, GET])
    expect(answers[1]).toBe(answers[0])
    expect(answers[2].setting).toBe(answers[0])
  })

  it.each([
    ['a time-out (asked three times)', 'MSP timeout waiting for code 4103', 3],
    ['a stopped service', 'MspService not running', 1],
  ])('passes a description that failed with %s to every caller waiting on it, and asks again later', async (_, message, asked) => {
    const { settings, send } = fakeController()
    for (let i = 0; i < asked; i++) send.mockRejectedValueOnce(new Error(message))
    const answers = await Promise.allSettled([settings.info('trim'), settings.get('trim')])
    expect(answers.map((a) => a.reason?.message)).toEqual([message, message])
    await expect(settings.info('trim')).resolves.toMatchObject({ index: 8 })
    expect(send).toHaveBeenCalledTimes(asked + 1)
  })

  it('keeps a description out of a cache emptied while it was asked for', async () => {
    const { settings, requests } = fakeController()
    const asking = settings.info('applied_defaults')
    settings.clear()
    await asking
    await settings.info('applied_defaults')
    expect(requests).toHaveLength(2)
  })
})

describe('MspSettings: writing', () => {
  it.each([
    ['applied_defaults', 300, [0x2c]],
    ['trim', -1, [0xff]],
    ['nav_wp_radius', 10000, [0x10, 0x27]],
    ['offset', -2, [0xfe, 0xff]],
    ['cruise_power', 4000000000, u32(4000000000)],
    ['gain', 1.5, [0x00, 0x00, 0xc0, 0x3f]],
    ['craft_name', 'wing', ascii('wing')],
    ['fw_loiter_direction', 'LEFT', [1]],
    ['fw_loiter_direction', 2, [2]],
    ['nav_wp_radius', '250', [0xfa, 0x00]],
  ])('writes %s = %j as the index and the value bytes %j', async (name, value, bytes) => {
    const { settings, requests } = fakeController()
    await expect(settings.set(name, value)).resolves.toEqual({ code: SET, data: new Uint8Array(0) })
    const write = requests.at(-1)
    expect(write.code).toBe(SET)
    expect(write.payload).toEqual([0, ...u16(SETTINGS[name].index), ...bytes])
    expect(write.options).toEqual({ timeout: 2500 })
  })

  it.each([
    ['no_such_setting', 5, 'Invalid setting: no_such_setting'],
    ['fw_loiter_direction', 'BACKWARDS', 'Invalid value "BACKWARDS" for setting fw_loiter_direction'],
    ['nav_wp_radius', 'wide', 'Invalid value "wide" for setting nav_wp_radius'],
  ])('does not write %s = %j, logs one line and returns none', async (name, value, message) => {
    const { settings, requests } = fakeController()
    await expect(settings.set(name, value)).resolves.toBeNull()
    expect(requests.filter((r) => r.code === SET)).toEqual([])
    expect(warn.mock.calls).toEqual([['[MSP] setSetting failed for', name, '=', value, '—', message]])
  })

  it('returns none when the write itself fails', async () => {
    const { settings, send } = fakeController()
    await settings.info('trim')
    send.mockRejectedValueOnce(new Error('MSPV2_SET_SETTING refused by the flight controller'))
    await expect(settings.set('trim', 3)).resolves.toBeNull()
    expect(warn).toHaveBeenCalledTimes(1)
  })
})

describe('MspSettings: trySet', () => {
  it.each([
    ['an unknown setting', 'no_such_setting', false, null, { unknown: true, message: 'Invalid setting: no_such_setting' }],
    ['a refused write', 'trim', true, 'MSPV2_SET_SETTING refused by the flight controller', { unknown: false }],
    ['a description cut off by a reset', 'gain', false, CODEC_RESET, { unknown: false }],
  ])('tells %s apart from the others and logs it once', async (_, name, described, failure, expected) => {
    const { settings, send } = fakeController()
    if (described) await settings.info(name)
    if (failure) send.mockRejectedValueOnce(new Error(failure))
    const result = await settings.trySet(name, 1)
    expect(result).toEqual({ error: expect.objectContaining({ message: expected.message ?? failure }), unknown: expected.unknown })
    expect(warn).toHaveBeenCalledTimes(1)
  })

  it('gives the reply of a write that went through', async () => {
    const { settings } = fakeController()
    await expect(settings.trySet('trim', 3)).resolves.toEqual({ reply: { code: SET, data: new Uint8Array(0) } })
  })
})

// Our codec on one end of an in-process channel, the test flight controller on the other.
async function lossyController(options) {
  vi.useFakeTimers()
  const [ours, theirs] = channelPair()
  const fc = await startFc({ transport: 'stream', channel: theirs, ...options })
  const codec = new MspCodec((bytes) => ours.send(bytes))
  ours.onData((block) => codec.feed(block))
  const settings = new MspSettings((code, payload, options) => codec.send(code, payload, options))
  // Runs one call on fake time until it settles: {value} or {error}.
  const settle = async (promise) => {
    let outcome
    promise.then((value) => { outcome = { value } }, (error) => { outcome = { error } })
    while (!outcome) await vi.advanceTimersByTimeAsync(100)
    return outcome
  }
  return { fc, settings, settle, close: () => fc.close().finally(() => vi.useRealTimers()) }
}

const TIMED_OUT = /^MSP timeout waiting for code \d+$/
// As the controller holds it, in the width it sends it.
const stored = (state, name) => {
  const value = settingValue(state, name)
  return state.settings[name].type === 'float' ? Math.fround(value) : value
}

describe('MspSettings: a controller that loses replies', () => {
  it.each(['loss-a', 'loss-b', 'loss-c'])('reads each known name as its value or a time-out, never none, and an unknown one as none (seed %s)', async (seed) => {
    const { fc, settings, settle, close } = await lossyController({ seed, dropReplies: 0.05 })
    try {
      const names = Object.keys(fc.state.settings).slice(0, 80)
      names.splice(10, 0, 'no_such_setting')
      names.splice(50, 0, 'nav_no_such_radius')
      const wrong = []
      for (const name of names) {
        const { value, error } = await settle(settings.get(name))
        const fine = !Object.hasOwn(fc.state.settings, name)
          ? !error && value === null
          : error ? TIMED_OUT.test(error.message) : value?.value === stored(fc.state, name)
        if (!fine) wrong.push([name, error?.message ?? value])
      }
      expect(wrong).toEqual([])
      // The run did meet lost replies.
      expect(fc.requests().filter((e) => e.answer === 'dropped').length).toBeGreaterThan(2)
    } finally {
      await close()
    }
  })

  // Loses the first `times` replies to requests of the code about the named setting.
  const losing = (fc, code, name, times) => {
    const index = Object.keys(fc.state.settings).indexOf(name)
    const about = (e) => e.name === code
      && (code === 'MSPV2_SETTING' ? e.payload.readUInt16LE(1) === index : e.payload.subarray(0, -1).toString('latin1') === name)
    let lost = 0
    return (e) => about(e) && lost++ < times
  }

  // [case, the code whose replies are lost, setting, how many are lost, outcome: the error text, the value or none].
  it.each([
    ['a description lost every time', 'MSP2_COMMON_SETTING_INFO', 'looptime', Infinity, 'MSP timeout waiting for code 4103'],
    ['a value lost every time', 'MSPV2_SETTING', 'looptime', Infinity, 'MSP timeout waiting for code 4099'],
    ['a value lost twice', 'MSPV2_SETTING', 'looptime', 2, { value: 1000 }],
    ['an unknown name\'s refusal lost twice', 'MSP2_COMMON_SETTING_INFO', 'no_such_setting', 2, null],
  ])('asks again after %s, twice at most', async (_, code, name, times, expected) => {
    const { fc, settings, settle, close } = await lossyController({ seed: 'fixed' })
    try {
      fc.dropReplies(losing(fc, code, name, times))
      const { value, error } = await settle(settings.get(name))
      expect(error ? error.message : value && { value: value.value }).toEqual(expected)
      expect(fc.requests({ code })).toHaveLength(3)
    } finally {
      await close()
    }
  })

  it('never sends a write twice: a lost acknowledgement fails the write, which the controller carried out', async () => {
    const { fc, settings, settle, close } = await lossyController({ seed: 'fixed', dropReplies: (e) => e.name === 'MSPV2_SET_SETTING' })
    try {
      const { value } = await settle(settings.trySet('looptime', 2000))
      expect(value).toEqual({ error: expect.objectContaining({ message: 'MSP timeout waiting for code 4100' }), unknown: false })
      expect(fc.requests({ code: 'MSPV2_SET_SETTING' })).toHaveLength(1)
      expect(settingValue(fc.state, 'looptime')).toBe(2000)
    } finally {
      await close()
    }
  })
})

describe('MspSettings: a lookup whose names stand for 1 and up', () => {
  let fc
  let settings
  beforeEach(async () => {
    const [ours, theirs] = channelPair()
    fc = await startFc({ transport: 'stream', channel: theirs })
    const codec = new MspCodec((bytes) => ours.send(bytes))
    ours.onData((block) => codec.feed(block))
    settings = new MspSettings((code, payload, options) => codec.send(code, payload, options))
  })
  afterEach(() => fc.close())

  it.each([
    ['the first name', 'START', 1],
    ['the last name', 'SWITCH', 3],
    ['a number', 2, 2],
  ])('writes %s as the value the controller keeps for it', async (_, value, kept) => {
    expect(await settings.set('nav_wp_mission_restart', value)).not.toBeNull()
    expect(settingValue(fc.state, 'nav_wp_mission_restart')).toBe(kept)
    expect((await settings.get('nav_wp_mission_restart')).value).toBe(kept)
  })
})
