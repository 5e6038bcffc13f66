import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useInavFcStore } from '../stores/inavFc.js'
import { useInavSessionStore } from '../stores/inavSession.js'
import { MIXER_PRESETS, PLATFORM, mixerPreset, offeredMixerPresets, presetMotorRules, presetServoRules } from './inav/inavTables.js'
import { crc8DvbS2 } from './msp/mspCodec.js'
import { MSP_CODES as C } from './msp/mspCodes.js'
import { MspService, firmwareVerdict } from './mspService.js'

const ascii = (s) => Array.from(s, (c) => c.charCodeAt(0))
const u16 = (...v) => v.flatMap((x) => [x & 0xff, (x >> 8) & 0xff])
const u32 = (v) => [v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff]
const readU32 = (b) => (b[0] | (b[1] << 8) | (b[2] << 16) | (b[3] << 24)) >>> 0
const SLOW = [C.MSPV2_INAV_STATUS, C.MSPV2_INAV_ANALOG, C.MSP_SENSOR_STATUS, C.MSP_ACTIVEBOXES, C.MSP_RAW_GPS, C.MSP_ALTITUDE]
const REFUSE = Symbol('refuse')

function v2Frame(code, payload, direction) {
  const body = [0, code & 0xff, code >> 8, payload.length & 0xff, payload.length >> 8, ...payload]
  return [...ascii(`$X${direction}`), ...body, crc8DvbS2(body)]
}

// The flight controller at the other end of the link facade: it reads each written v2 request and
// answers it like INAV would. `on(code, answer)` replaces an answer: bytes, null for silence or REFUSE.
function fakeFc({ transportType = 'serial', version = [8, 1, 2], settings = {} } = {}) {
  const handlers = new Set()
  const state = { profile: 1, batteryProfile: 2, features: 0x400, attitude: [0, 0, 0], written: [] }
  const settingList = Object.entries({ applied_defaults: 1, ...settings })
    .map(([name, value], i) => ({ name, value, index: 100 + i }))
  const answers = {
    [C.MSP_API_VERSION]: () => [0, 2, 5],
    [C.MSP_FC_VARIANT]: () => ascii('INAV'),
    [C.MSP_FC_VERSION]: () => version,
    [C.MSP_BUILD_INFO]: () => ascii('Jan 10 202512:34:56'),
    [C.MSP_BOARD_INFO]: () => [...ascii('MTKS'), ...u16(2)],
    [C.MSP_BOXIDS]: () => [0, 1, 27],
    [C.MSP2_INAV_MIXER]: () => [1, 0, 0, 0, 0, ...u16(3), 4, 0],
    [C.MSPV2_INAV_STATUS]: () => [...u16(1000, 0, 0, 10), (state.batteryProfile << 4) | state.profile, ...u32(0)],
    [C.MSP_ATTITUDE]: () => u16(...state.attitude),
    [C.MSP_FEATURE]: () => u32(state.features),
    [C.MSP_SET_FEATURE]: (p) => { state.features = readU32(p); return [] },
    [C.MSP_SELECT_SETTING]: (p) => { state.profile = p[0]; return [] },
    [C.MSP2_INAV_SELECT_BATTERY_PROFILE]: (p) => { state.batteryProfile = p[0]; return [] },
    [C.MSP_SET_REBOOT]: () => null,
    [C.MSP2_COMMON_SETTING_INFO]: (p) => {
      const s = settingList.find((e) => e.name === String.fromCharCode(...p.slice(0, -1)))
      // A uint16_t setting: name, group, type, section, mode, min, max, index, two spare bytes.
      return s ? [...ascii(s.name), 0, ...u16(0), 2, 0, 0, ...u32(0), ...u32(65535), ...u16(s.index), 0, 0] : REFUSE
    },
    [C.MSPV2_SETTING]: (p) => u16(settingList.find((e) => e.index === (p[1] | (p[2] << 8))).value),
    [C.MSPV2_SET_SETTING]: (p) => {
      const s = settingList.find((e) => e.index === (p[1] | (p[2] << 8)))
      s.value = p[3] | (p[4] << 8)
      state.written.push({ name: s.name, value: s.value, profile: state.profile, batteryProfile: state.batteryProfile })
      return []
    },
  }
  const polled = [...SLOW, C.MSP_DATAFLASH_SUMMARY]
  const fc = {
    connected: true,
    transportType,
    state,
    requests: [],
    hold: false,
    send: vi.fn(async (bytes) => {
      const frame = [...bytes]
      const request = { code: frame[4] | (frame[5] << 8), payload: frame.slice(8, -1), at: Date.now() }
      fc.requests.push(request)
      if (!fc.hold) fc.answer(request)
    }),
    answer({ code, payload }) {
      const reply = (answers[code] ?? (() => (polled.includes(code) ? new Array(32).fill(0) : [])))(payload)
      if (reply === null) return
      const frame = reply === REFUSE ? v2Frame(code, [], '!') : v2Frame(code, reply, '>')
      queueMicrotask(() => fc.deliver(frame))
    },
    on(code, answer) {
      answers[code] = answer
    },
    answers: (code) => answers[code],
    settingIndex: (name) => settingList.find((e) => e.name === name).index,
    deliver(bytes) {
      for (const handler of [...handlers]) handler(Uint8Array.from(bytes))
    },
    onData: (handler) => handlers.add(handler),
    offData: (handler) => handlers.delete(handler),
    listeners: () => handlers.size,
    codes: () => fc.requests.map((r) => r.code),
    sent: (code) => fc.requests.filter((r) => r.code === code),
    since: (t) => fc.requests.filter((r) => r.at >= t),
  }
  return fc
}

let service
let inavFc
let session
let log

beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  inavFc = useInavFcStore()
  session = useInavSessionStore()
  service = new MspService()
  log = { warn: vi.spyOn(console, 'warn').mockImplementation(() => {}), error: vi.spyOn(console, 'error').mockImplementation(() => {}) }
})

afterEach(() => {
  service.stop()
  vi.useRealTimers()
  vi.restoreAllMocks()
})

const logged = (spy, text) => spy.mock.calls.filter((call) => String(call[0]).startsWith(text))

// Starts the service on the link and lets a prompt controller finish the handshake.
async function started(fc = fakeFc()) {
  service.start(fc, inavFc, session)
  await vi.advanceTimersByTimeAsync(40)
  return fc
}

describe('MspService: handshake', () => {
  it('identifies the controller, marks the link valid and then reads the mixer, the defaults flag and the status', async () => {
    const fc = await started()
    expect(session.connectionValid).toBe(true)
    expect(fc.codes().slice(0, 9)).toEqual([
      C.MSP_API_VERSION, C.MSP_FC_VARIANT, C.MSP_FC_VERSION, C.MSP_BUILD_INFO, C.MSP_BOARD_INFO, C.MSP_BOXIDS,
      C.MSP2_INAV_MIXER, C.MSP2_COMMON_SETTING_INFO, ...SLOW.slice(0, 1),
    ])
    expect(inavFc.CONFIG).toMatchObject({ apiVersion: '2.5.0', flightControllerIdentifier: 'INAV', flightControllerVersion: '8.1.2' })
    expect(inavFc.MIXER_CONFIG.appliedMixerPreset).toBe(3)
    expect(Date.now() - service.lastFrameMs).toBeLessThan(40)
  })

  it.each([
    ['7.1.2', [7, 1, 2], 'tooOld'],
    ['10.0.0', [10, 0, 0], 'tooNew'],
  ])('rejects firmware %s as %s and sends nothing after the version', async (version, bytes, reason) => {
    const fc = await started(fakeFc({ version: bytes }))
    await vi.advanceTimersByTimeAsync(10000)
    expect(session.firmwareIncompatible).toEqual({ reason, version, min: '8.0.0', max: '10.0.0' })
    expect(session.connectionValid).toBe(false)
    expect(fc.codes()).toEqual([C.MSP_API_VERSION, C.MSP_FC_VARIANT, C.MSP_FC_VERSION])
  })

  it.each([
    ['9.9.9', null], ['8.0.0', null], ['', null], ['0.0.0', null], ['7.99.99', 'tooOld'], ['10', 'tooNew'],
    ['8.x.1', null], ['7.x', 'tooOld'],
  ])('judges firmware "%s" as %s', (version, reason) => {
    expect(firmwareVerdict(version)?.reason ?? null).toBe(reason)
  })

  it('asks for the API version again every 1.5 s and completes when the fourth try is answered', async () => {
    const fc = fakeFc()
    let asked = 0
    fc.on(C.MSP_API_VERSION, () => (++asked < 4 ? null : [0, 2, 5]))
    const t0 = Date.now()
    service.start(fc, inavFc, session)
    await vi.advanceTimersByTimeAsync(4450)
    expect(session.connectionValid).toBe(false)
    await vi.advanceTimersByTimeAsync(100)
    expect(session.connectionValid).toBe(true)
    const times = fc.sent(C.MSP_API_VERSION).map((r) => r.at - t0)
    expect(times).toHaveLength(4)
    times.forEach((t, i) => expect(t).toBeGreaterThanOrEqual(1500 * i))
    times.forEach((t, i) => expect(t).toBeLessThan(1500 * i + 10))
  })

  it('gives up after ten silent tries (about 14.5 s), stays invalid and polls all the same', async () => {
    const fc = fakeFc()
    fc.on(C.MSP_API_VERSION, () => null)
    service.start(fc, inavFc, session)
    await vi.advanceTimersByTimeAsync(14400)
    expect(fc.sent(C.MSPV2_INAV_STATUS)).toEqual([])
    await vi.advanceTimersByTimeAsync(200)
    expect(fc.sent(C.MSP_API_VERSION)).toHaveLength(10)
    expect(logged(log.warn, '[MSP] handshake incomplete:')).toEqual([['[MSP] handshake incomplete:', 'MSP timeout waiting for code 1']])
    expect(fc.sent(C.MSP_FC_VARIANT)).toEqual([])
    expect(fc.sent(C.MSP2_INAV_MIXER)).toHaveLength(1)
    expect(fc.sent(C.MSPV2_INAV_STATUS).length).toBeGreaterThan(0)
    expect(session.connectionValid).toBe(false)
  })

  it.each([
    ['once', 1, true],
    ['twice', 2, true],
    ['three times', 3, false],
  ])('asks again for a version whose reply was lost %s, and gives up only after three', async (_, lost, valid) => {
    const fc = fakeFc()
    let asked = 0
    fc.on(C.MSP_FC_VERSION, () => (++asked <= lost ? null : [8, 1, 2]))
    service.start(fc, inavFc, session)
    await vi.advanceTimersByTimeAsync(5000)
    expect(fc.sent(C.MSP_FC_VERSION)).toHaveLength(Math.min(lost + 1, 3))
    expect(session.connectionValid).toBe(valid)
  })

  it.each([
    ['applied_defaults 0', { applied_defaults: 0 }, true],
    ['applied_defaults 1', { applied_defaults: 1 }, false],
  ])('offers the wizard after %s', async (_, settings, wizard) => {
    await started(fakeFc({ settings }))
    expect(session.shouldShowWizard).toBe(wizard)
  })

  it('offers no wizard when the controller does not know applied_defaults', async () => {
    const fc = fakeFc()
    fc.on(C.MSP2_COMMON_SETTING_INFO, () => REFUSE)
    await started(fc)
    expect(session.shouldShowWizard).toBe(false)
    expect(session.connectionValid).toBe(true)
    expect(logged(log.warn, '[MSP] defaults check failed:')).toEqual([])
  })

  it('says so when applied_defaults cannot be read, and offers no wizard', async () => {
    const fc = fakeFc({ settings: { applied_defaults: 0 } })
    fc.on(C.MSPV2_SETTING, () => null)
    await started(fc)
    await vi.advanceTimersByTimeAsync(6000)
    expect(fc.sent(C.MSPV2_SETTING)).toHaveLength(3)
    expect(logged(log.warn, '[MSP] defaults check failed:')).toEqual([
      ['[MSP] defaults check failed:', `MSP timeout waiting for code ${C.MSPV2_SETTING}`],
    ])
    expect(session.shouldShowWizard).toBe(false)
  })

  it('logs a reply it cannot decode and still completes the request', async () => {
    const fc = await started()
    fc.on(C.MSP_FC_VERSION, () => [9])
    const reply = service.send(C.MSP_FC_VERSION)
    await vi.advanceTimersByTimeAsync(5)
    await expect(reply).resolves.toEqual({ code: C.MSP_FC_VERSION, data: new Uint8Array([9]) })
    expect(logged(log.error, '[MSP] processData failed for code')).toEqual([
      ['[MSP] processData failed for code', C.MSP_FC_VERSION, expect.any(RangeError)],
    ])
  })
})

describe('MspService: polling', () => {
  it.each([
    ['serial', 300],
    ['bluetooth', 1002],
  ])('over %s polls each slow code once at once and then every %i ms, the attitude every 50 ms and the flash every 5 s', async (transportType, period) => {
    const fc = fakeFc({ transportType })
    await started(fc)
    const start = fc.sent(C.MSPV2_INAV_STATUS)[0].at
    await vi.advanceTimersByTimeAsync(6000)
    for (const code of SLOW) {
      const times = fc.sent(code).map((r) => r.at)
      expect(times[0] - start).toBeLessThan(10)
      const gaps = times.slice(2).map((t, i) => t - times[i + 1])
      expect(gaps.length).toBeGreaterThanOrEqual(Math.floor(6000 / period) - 2)
      for (const gap of gaps) expect(Math.abs(gap - period)).toBeLessThanOrEqual(3)
    }
    const attitude = fc.sent(C.MSP_ATTITUDE).map((r) => r.at)
    expect(attitude.length).toBeGreaterThanOrEqual(6000 / 50)
    for (const gap of attitude.slice(2).map((t, i) => t - attitude[i + 1])) expect(Math.abs(gap - 50)).toBeLessThanOrEqual(3)
    expect(fc.sent(C.MSP_DATAFLASH_SUMMARY).map((r) => Math.round((r.at - start) / 100) * 100)).toEqual([0, 5000])
  })

  it('keeps at most one request per polled code waiting while the controller does not answer', async () => {
    const fc = await started()
    fc.hold = true
    await vi.advanceTimersByTimeAsync(20000)
    // The controller answers again: what is left in the queue goes out at once.
    fc.hold = false
    fc.answer(fc.requests.at(-1))
    const t = Date.now()
    await vi.advanceTimersByTimeAsync(30)
    // Eight polled codes, plus the polls of the ticks within those 30 ms.
    expect(fc.since(t).length).toBeLessThanOrEqual(SLOW.length + 2 + 2)
  })
})

describe('MspService: feeding pause', () => {
  it('rejects what is pending, stops polling and ignores received bytes until resumed and handshaken again', async () => {
    const fc = await started()
    fc.on(C.MSP_RC, () => null)
    const pending = service.send(C.MSP_RC)
    await vi.advanceTimersByTimeAsync(5)
    service.pauseFeeding()
    await expect(pending).rejects.toThrow(/MSP (codec|queue) reset/)
    const pausedAt = Date.now()
    fc.state.attitude = [100, 200, 30]
    fc.deliver(v2Frame(C.MSP_ATTITUDE, u16(100, 200, 30), '>'))
    await vi.advanceTimersByTimeAsync(1000)
    expect(inavFc.SENSOR_DATA.kinematics).toEqual([0, 0, 0])
    expect(fc.since(pausedAt)).toEqual([])

    service.resumeFeeding()
    await vi.advanceTimersByTimeAsync(1000)
    expect(fc.since(pausedAt)).toEqual([])
    service.resume()
    await vi.advanceTimersByTimeAsync(100)
    expect(session.connectionValid).toBe(true)
    expect(inavFc.SENSOR_DATA.kinematics).toEqual([10, 20, 30])
  })

  it('writes nothing after the pause, also not a request made in the same turn', async () => {
    const fc = await started()
    const t0 = Date.now()
    service.send(C.MSP_RC).catch(() => {})
    service.pauseFeeding()
    await vi.advanceTimersByTimeAsync(100)
    expect(fc.since(t0)).toEqual([])
  })

  it('leaves pending requests alone on resumeFeeding without a pause', async () => {
    const fc = await started()
    fc.on(C.MSP_RC, () => null)
    const pending = service.send(C.MSP_RC, null, { timeout: 500 })
    await vi.advanceTimersByTimeAsync(5)
    service.resumeFeeding()
    fc.on(C.MSP_RC, () => [])
    fc.answer({ code: C.MSP_RC, payload: [] })
    await expect(pending).resolves.toMatchObject({ code: C.MSP_RC })
  })
})

describe('MspService: reboot', () => {
  it.each([
    ['reboot', 1],
    ['waitForReboot', 0],
  ])('%s flags the reboot, stops polling and handshakes again after 1500 ms', async (operation, rebootCommands) => {
    const fc = await started()
    const t0 = Date.now()
    const rebooting = service[operation]()
    expect(session.rebooting).toBe(true)
    expect(session.connectionValid).toBe(false)
    await vi.advanceTimersByTimeAsync(1490)
    expect(fc.since(t0).map((r) => r.code)).toEqual(new Array(rebootCommands).fill(C.MSP_SET_REBOOT))
    expect(fc.sent(C.MSP_SET_REBOOT).every((r) => r.payload.length === 0)).toBe(true)
    await vi.advanceTimersByTimeAsync(100)
    await rebooting
    const api = fc.sent(C.MSP_API_VERSION).at(-1).at
    expect(api - t0).toBeGreaterThanOrEqual(1500)
    expect(api - t0).toBeLessThan(1520)
    expect(session).toMatchObject({ rebooting: false, connectionValid: true })
    expect(fc.since(api).some((r) => r.code === C.MSPV2_INAV_STATUS)).toBe(true)
  })

  it('ends a handshake the reboot cut off without starting to poll', async () => {
    const fc = fakeFc()
    let asked = 0
    fc.on(C.MSP_API_VERSION, () => (++asked < 2 ? null : [0, 2, 5]))
    service.start(fc, inavFc, session)
    await vi.advanceTimersByTimeAsync(500)
    const rebooting = service.waitForReboot()
    await vi.advanceTimersByTimeAsync(1490)
    expect(fc.sent(C.MSPV2_INAV_STATUS)).toEqual([])
    await vi.advanceTimersByTimeAsync(100)
    await rebooting
    expect(session.connectionValid).toBe(true)
    expect(fc.sent(C.MSP_FC_VARIANT)).toHaveLength(1)
  })

  it('handshakes after 1500 ms even when the reboot command cannot be written', async () => {
    const fc = await started()
    const write = fc.send.getMockImplementation()
    fc.send.mockImplementation(async (bytes) => {
      if (bytes[4] === C.MSP_SET_REBOOT) throw new Error('write failed')
      return write(bytes)
    })
    await Promise.all([service.reboot(), vi.advanceTimersByTimeAsync(1600)])
    expect(logged(log.error, '[MSP] reboot command send failed:')).toHaveLength(1)
    expect(session).toMatchObject({ rebooting: false, connectionValid: true })
  })

  it('does not handshake when stopped during the wait, and still clears the flag', async () => {
    const fc = await started()
    const rebooting = service.reboot()
    await vi.advanceTimersByTimeAsync(500)
    service.stop()
    const stoppedAt = Date.now()
    await vi.advanceTimersByTimeAsync(2000)
    await rebooting
    expect(fc.since(stoppedAt)).toEqual([])
    expect(session.rebooting).toBe(false)
  })
})

describe('MspService: start and stop', () => {
  it('stops the earlier run when started again: its pending requests reject and its link is let go', async () => {
    const first = await started()
    first.on(C.MSP_RC, () => null)
    const pending = service.send(C.MSP_RC)
    await vi.advanceTimersByTimeAsync(5)
    const second = fakeFc()
    service.start(second, inavFc, session)
    await expect(pending).rejects.toThrow(/^MSP (codec|queue) reset$/)
    expect(first.listeners()).toBe(0)
    const switchedAt = Date.now()
    await vi.advanceTimersByTimeAsync(100)
    expect(first.since(switchedAt)).toEqual([])
    expect(second.sent(C.MSP_API_VERSION)).toHaveLength(1)
    // The setting descriptions of the first controller are not taken for the second's.
    expect(second.sent(C.MSP2_COMMON_SETTING_INFO)).toHaveLength(1)
    expect(session.connectionValid).toBe(true)
  })

  it('stop clears the flags, the codec and polling', async () => {
    const fc = await started(fakeFc({ settings: { applied_defaults: 0 } }))
    expect(session.shouldShowWizard).toBe(true)
    service.stop()
    const stoppedAt = Date.now()
    await vi.advanceTimersByTimeAsync(6000)
    expect(fc.since(stoppedAt)).toEqual([])
    expect(fc.listeners()).toBe(0)
    expect(session).toMatchObject({ connectionValid: false, shouldShowWizard: false })
    expect([service.isRunning, service.lastFrameMs, service.packetErrors]).toEqual([false, 0, 0])
  })

  it.each([
    ['send', () => service.send(C.MSP_STATUS)],
    ['saveToEeprom', () => service.saveToEeprom()],
    ['setControlProfile', () => service.setControlProfile(1)],
    ['applyPreset', () => service.applyPreset({ settings: [] })],
  ])('%s rejects with "MspService not running" when stopped', async (_, call) => {
    await expect(call()).rejects.toThrow('MspService not running')
  })

  it('fails a setting read, answers a setting write with none and ignores reboot and resume when stopped', async () => {
    await expect(service.getSetting('applied_defaults')).rejects.toThrow('MspService not running')
    await expect(service.setSetting('applied_defaults', 1)).resolves.toBeNull()
    await expect(service.reboot()).resolves.toBeUndefined()
    await expect(service.resume()).resolves.toBeUndefined()
    expect(session.rebooting).toBe(false)
  })

  it('counts bad frames and forgets them on stop', async () => {
    const fc = await started()
    const bad = v2Frame(C.MSP_RC, [1, 2], '>')
    bad[bad.length - 1] ^= 1
    fc.deliver(bad)
    expect(service.packetErrors).toBe(1)
    service.stop()
    expect(service.packetErrors).toBe(0)
  })
})

describe('MspService: presets', () => {
  const PRESET = {
    settings: [
      { key: 'nav_fw_loiter_radius', value: 7500 },
      { key: 'mc_p_pitch', value: 44 },
      { key: 'bat_cells', value: 4 },
      { key: 'no_such_setting', value: 1 },
    ],
    features: [{ bit: 19, state: true }, { bit: 10, state: false }],
    reboot: 1,
    wizardPages: ['receiver', 'outputs'],
  }
  const presetFc = () => fakeFc({ settings: { nav_fw_loiter_radius: 5000, mc_p_pitch: 40, bat_cells: 0 } })
  const profileCodes = new Set([C.MSP_SELECT_SETTING, C.MSP2_INAV_SELECT_BATTERY_PROFILE])

  async function apply(fc, preset, onProgress) {
    await started(fc)
    fc.hold = false
    const applying = service.applyPreset(preset, { onProgress })
    applying.catch(() => {})
    await vi.advanceTimersByTimeAsync(500)
    return applying
  }

  it('writes features and plain settings once, profile settings into every profile, then restores the profiles', async () => {
    const fc = presetFc()
    const progress = []
    const result = await apply(fc, PRESET, (p) => progress.push(p))
    expect(result).toEqual({ reboot: true, wizardPages: ['receiver', 'outputs'] })
    expect(result.wizardPages).not.toBe(PRESET.wizardPages)
    expect(fc.state.features).toBe(0x80000)
    expect(fc.state.written).toEqual([
      { name: 'nav_fw_loiter_radius', value: 7500, profile: 1, batteryProfile: 2 },
      ...[0, 1, 2].flatMap((p) => [
        { name: 'mc_p_pitch', value: 44, profile: p, batteryProfile: p === 0 ? 2 : p - 1 },
        { name: 'bat_cells', value: 4, profile: p, batteryProfile: p },
      ]),
    ])
    expect(fc.requests.filter((r) => profileCodes.has(r.code)).slice(-2).map((r) => [r.code, r.payload])).toEqual([
      [C.MSP_SELECT_SETTING, [1]], [C.MSP2_INAV_SELECT_BATTERY_PROFILE, [2]],
    ])
    expect([fc.state.profile, fc.state.batteryProfile]).toEqual([1, 2])
    expect(logged(log.warn, '[MSP] setSetting failed for')).toHaveLength(1)
    expect(fc.sent(C.MSP_EEPROM_WRITE)).toEqual([])
    expect(progress.map((p) => p.phase)).toEqual([
      'features', 'misc', 'misc', 'misc',
      ...[0, 1, 2].flatMap(() => ['control', 'control', 'battery', 'battery']),
      'restoreProfile',
    ])
    expect(progress[3]).toEqual({ phase: 'misc', done: 2, total: 2 })
    expect(progress[5]).toEqual({ phase: 'control', profile: 0, done: 1, total: 1 })
  })

  it('fails on unknown mixer id 99 after the settings and before the profiles are restored', async () => {
    const fc = presetFc()
    const progress = []
    await expect(apply(fc, { ...PRESET, features: [], mixerToApply: 99 }, (p) => progress.push(p)))
      .rejects.toThrow(/^applyPreset: unknown mixer id 99$/)
    expect(fc.state.written).toHaveLength(7)
    expect([fc.state.profile, fc.state.batteryProfile]).toEqual([2, 2])
    expect(fc.sent(C.MSP2_INAV_SET_MIXER)).toEqual([])
    expect(progress.map((p) => p.phase)).not.toContain('restoreProfile')
  })

  it('writes a mixer preset: the mixer record and every servo and motor slot', async () => {
    const fc = presetFc()
    await apply(fc, { settings: [], mixerToApply: 8 })
    expect(inavFc.MIXER_CONFIG).toMatchObject({
      platformType: PLATFORM.AIRPLANE, appliedMixerPreset: 8, motorStopOnLow: 1, hasFlaps: 0, numberOfMotors: 1, numberOfServos: 4,
    })
    expect(fc.sent(C.MSP2_INAV_SET_MIXER).map((r) => r.payload)).toEqual([[1, 0, 1, 1, 0, 8, 0, 0, 0]])
    const servos = fc.sent(C.MSP2_INAV_SET_SERVO_MIXER).map((r) => r.payload)
    expect(servos).toHaveLength(32)
    expect(servos.slice(0, 5)).toEqual([
      [0, 1, 0, 50, 0, 0, 255], [1, 1, 1, 50, 0, 0, 255], [2, 2, 0, 0xce, 0xff, 0, 255], [3, 2, 1, 50, 0, 0, 255],
      [4, 0, 0, 0, 0, 0, 255],
    ])
    const motors = fc.sent(C.MSP2_COMMON_SET_MOTOR_MIXER).map((r) => r.payload)
    expect(motors).toHaveLength(8)
    expect(motors[0]).toEqual([0, ...u16(3000, 2000, 2000, 2000)])
    expect(motors[7]).toEqual([7, ...u16(2000, 2000, 2000, 2000)])
    const codes = fc.codes()
    expect(codes.lastIndexOf(C.MSP2_INAV_SELECT_BATTERY_PROFILE)).toBeGreaterThan(codes.lastIndexOf(C.MSP2_COMMON_SET_MOTOR_MIXER))
  })

  it('stops at a profile selection the controller refuses', async () => {
    const fc = presetFc()
    fc.on(C.MSP_SELECT_SETTING, () => REFUSE)
    await expect(apply(fc, PRESET)).rejects.toThrow('MSP_SELECT_SETTING refused by the flight controller')
    expect(fc.state.written.map((w) => w.name)).toEqual(['nav_fw_loiter_radius'])
  })

  // [case, setting, the controller's answer to its write, error]: nothing after the failed write but the
  // noted profiles selected again.
  it.each([
    ['a refused write', 'ez_rate', REFUSE, 'ez_rate: MSPV2_SET_SETTING refused by the flight controller'],
    ['a lost acknowledgement', 'ez_rate', null, `ez_rate: MSP timeout waiting for code ${C.MSPV2_SET_SETTING}`],
    ['a refused write in a battery profile', 'bat_cells', REFUSE, 'bat_cells: MSPV2_SET_SETTING refused by the flight controller'],
  ])('ends the apply at %s of %s, naming it', async (_, name, answer, text) => {
    const fc = fakeFc({ settings: { nav_fw_loiter_radius: 5000, ez_rate: 100, mc_p_pitch: 40, bat_cells: 0 } })
    const write = fc.answers(C.MSPV2_SET_SETTING)
    let failedAt = -1
    fc.on(C.MSPV2_SET_SETTING, (p) => {
      const index = p[1] | (p[2] << 8)
      if (index !== fc.settingIndex(name)) return write(p)
      failedAt = fc.requests.length
      return answer
    })
    await started(fc)
    const applying = service.applyPreset({
      settings: [{ key: 'nav_fw_loiter_radius', value: 7500 }, { key: 'ez_rate', value: 120 }, { key: 'mc_p_pitch', value: 44 },
        { key: 'bat_cells', value: 4 }],
      mixerToApply: 3,
    })
    applying.catch(() => {})
    await vi.advanceTimersByTimeAsync(5000)
    await expect(applying).rejects.toThrow(new Error(text))
    const polled = [...SLOW, C.MSP_ATTITUDE, C.MSP_DATAFLASH_SUMMARY]
    const after = fc.requests.slice(failedAt).filter((r) => !polled.includes(r.code))
    expect(after.map((r) => [r.code, r.payload])).toEqual([[C.MSP_SELECT_SETTING, [1]], [C.MSP2_INAV_SELECT_BATTERY_PROFILE, [2]]])
    expect([fc.state.profile, fc.state.batteryProfile]).toEqual([1, 2])
    expect(fc.state.written.map((w) => w.name)).not.toContain(name)
  })

  it('skips a value the setting cannot hold, as a name the controller does not know', async () => {
    const fc = presetFc()
    await expect(apply(fc, { settings: [{ key: 'nav_fw_loiter_radius', value: 'WIDE' }, { key: 'no_such_setting', value: 1 }, { key: 'bat_cells', value: 4 }] }))
      .resolves.toEqual({ reboot: false, wizardPages: [] })
    expect(logged(log.warn, '[MSP] setSetting failed for').map((c) => c[1])).toEqual(['nav_fw_loiter_radius', 'no_such_setting'])
    expect(fc.state.written.map((w) => w.name)).toEqual(['bat_cells', 'bat_cells', 'bat_cells'])
  })

  it('rejects a preset without settings', async () => {
    await started()
    await expect(service.applyPreset({ features: [] })).rejects.toThrow('applyPreset: invalid preset')
  })

  it.each([
    [{ reboot: false }, [C.MSP_EEPROM_WRITE]],
    [{ reboot: true }, [C.MSP_EEPROM_WRITE, C.MSP_SET_REBOOT]],
  ])('finalizes a preset %j with %j', async (options, codes) => {
    const fc = await started()
    const t0 = Date.now()
    await Promise.all([service.finalizePresetApply(options), vi.advanceTimersByTimeAsync(2000)])
    expect(fc.since(t0).map((r) => r.code).filter((c) => c === C.MSP_EEPROM_WRITE || c === C.MSP_SET_REBOOT)).toEqual(codes)
  })
})

describe('MspService: factory reset and the end of a preset', () => {
  const reset = () => service.resetConfigAndReboot()
  const finalize = () => service.finalizePresetApply({ reboot: true })

  it('resets, writes the EEPROM and only then reboots', async () => {
    const fc = await started()
    const t0 = Date.now()
    await Promise.all([reset(), vi.advanceTimersByTimeAsync(2000)])
    const codes = fc.since(t0).map((r) => r.code).filter((c) => [C.MSP_RESET_CONF, C.MSP_EEPROM_WRITE, C.MSP_SET_REBOOT].includes(c))
    expect(codes).toEqual([C.MSP_RESET_CONF, C.MSP_EEPROM_WRITE, C.MSP_SET_REBOOT])
  })

  // [call, code not acknowledged, the controller's answer, error]: no reboot follows.
  it.each([
    ['resetConfigAndReboot', reset, C.MSP_RESET_CONF, REFUSE, 'MSP_RESET_CONF refused by the flight controller'],
    ['resetConfigAndReboot', reset, C.MSP_RESET_CONF, null, `MSP timeout waiting for code ${C.MSP_RESET_CONF}`],
    ['resetConfigAndReboot', reset, C.MSP_EEPROM_WRITE, REFUSE, 'MSP_EEPROM_WRITE refused by the flight controller'],
    ['resetConfigAndReboot', reset, C.MSP_EEPROM_WRITE, null, `MSP timeout waiting for code ${C.MSP_EEPROM_WRITE}`],
    ['finalizePresetApply', finalize, C.MSP_EEPROM_WRITE, REFUSE, 'MSP_EEPROM_WRITE refused by the flight controller'],
    ['finalizePresetApply', finalize, C.MSP_EEPROM_WRITE, null, `MSP timeout waiting for code ${C.MSP_EEPROM_WRITE}`],
  ])('%s fails when code %i is answered with %s, and does not reboot', async (_, run, code, answer, text) => {
    const fc = await started()
    fc.on(code, () => answer)
    const running = run()
    running.catch(() => {})
    await vi.advanceTimersByTimeAsync(10000)
    await expect(running).rejects.toThrow(new Error(text))
    expect(fc.sent(C.MSP_SET_REBOOT)).toEqual([])
    expect(session.rebooting).toBe(false)
  })
})

describe('mixer presets', () => {
  it('holds 31 presets with distinct ids and the controller\'s own factors', () => {
    expect(new Set(MIXER_PRESETS.map((p) => p.id)).size).toBe(31)
    expect(mixerPreset(13).motorMixer[0]).toEqual({ throttle: 1, roll: 1, pitch: -0.414178, yaw: 1 })
    expect(mixerPreset(99)).toBeUndefined()
  })

  it('offers the presets of one platform in table order', () => {
    expect(offeredMixerPresets(PLATFORM.AIRPLANE).map((p) => p.id)).toEqual([8, 27, 14, 26, 28, 34, 29, 30])
    expect(offeredMixerPresets(PLATFORM.HELICOPTER)).toEqual([])
  })

  it('turns a preset into rule records, clamping motor factors to ±2 and giving servo rules no condition', () => {
    const odd = { motorMixer: [{ throttle: '1', roll: 3, pitch: -2.5, yaw: 0 }], servoMixer: [{ target: 3, input: 2, rate: 100 }] }
    expect(presetMotorRules(odd)).toEqual([{ throttle: 1, roll: 2, pitch: -2, yaw: 0 }])
    expect(presetServoRules(odd)).toEqual([{ target: 3, input: 2, rate: 100, speed: 0, condition: -1 }])
  })
})
