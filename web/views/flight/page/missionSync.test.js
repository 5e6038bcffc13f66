import { beforeAll, describe, expect, it, vi } from 'vitest'
import i18n, { loadLocaleMessages } from '../../../locales/index.js'
import { createVehicleSync, discardFromBar, syncVehicleData, uploadFromBar } from './missionSync.js'

const t = (...args) => i18n.global.t(...args)
beforeAll(async () => {
  await loadLocaleMessages('en')
  i18n.global.locale.value = 'en'
})

// The mission store as the sync and the bar use it; each transfer records its name.
function missionStandIn(fields = {}) {
  const calls = []
  const transfer = (name) => vi.fn(async () => { calls.push(name) })
  return {
    calls,
    isDirty: false,
    loading: false,
    uploading: false,
    waypoints: [{ seq: 1 }, { seq: 2 }],
    hasHome: true,
    homeMoveOnUpload: null,
    downloadMission: transfer('mission'),
    downloadFence: transfer('fence'),
    downloadRally: transfer('rally'),
    uploadMission: transfer('upload'),
    ...fields,
  }
}
const serviceStandIn = (mission) => ({ requestHomePosition: vi.fn(() => { mission.calls.push('home') }) })

describe('vehicle data sync', () => {
  it('asks for home, then downloads mission, fence and rally points in turn', async () => {
    const mission = missionStandIn()
    await syncVehicleData({ service: serviceStandIn(mission), mission })
    expect(mission.calls).toEqual(['home', 'mission', 'fence', 'rally'])
  })

  it('leaves a mission with local edits alone but still brings fence and rally points', async () => {
    const mission = missionStandIn({ isDirty: true })
    await syncVehicleData({ service: serviceStandIn(mission), mission })
    expect(mission.calls).toEqual(['home', 'fence', 'rally'])
  })

  it('goes on past a step that fails', async () => {
    const mission = missionStandIn()
    mission.downloadMission = vi.fn().mockRejectedValue(new Error('Download timeout'))
    const service = { requestHomePosition: vi.fn(() => { throw new Error('not connected') }) }
    await syncVehicleData({ service, mission })
    expect(mission.calls).toEqual(['fence', 'rally'])
  })

  it('runs once per instance, and only once ready', async () => {
    const mission = missionStandIn()
    let ready = false
    const sync = createVehicleSync({ ready: () => ready, service: serviceStandIn(mission), mission })
    expect(sync.poke()).toBeNull()
    ready = true
    await sync.poke()
    expect(sync.poke()).toBeNull()
    expect(mission.calls).toEqual(['home', 'mission', 'fence', 'rally'])
  })
})

// The bar's dialogs, answering the questions with `answer`.
function dialogs(answer = true) {
  return { ask: vi.fn(async () => answer), alert: vi.fn(async () => {}) }
}
const upload = (mission, { findings = [], connected = () => true, answer = true } = {}) => {
  const shown = dialogs(answer)
  const done = uploadFromBar({ mission, connected, findings: () => findings, ask: shown.ask, alert: shown.alert, t })
  return { shown, done }
}
const finding = (severity, key, params = {}) => ({ index: 0, severity, key: `mission.warn.${key}`, params })

describe('Upload on the mission-changes bar', () => {
  it('with no waypoints says so and sends nothing', async () => {
    const mission = missionStandIn({ waypoints: [] })
    const { shown, done } = upload(mission)
    expect(await done).toBe('empty')
    expect(shown.alert).toHaveBeenCalledWith('No waypoints to upload', {})
    expect(shown.ask).not.toHaveBeenCalled()
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('is refused while the check finds errors, which the alert lists', async () => {
    const mission = missionStandIn()
    const { shown, done } = upload(mission, { findings: [finding('error', 'takeoffTooLow', { seq: 1, alt: 2 }), finding('warn', 'altJump', { from: 1, to: 2, delta: 150 })] })
    expect(await done).toBe('refused')
    const [text] = shown.alert.mock.calls[0]
    expect(text).toContain('• Takeoff altitude too low (2m, recommend ≥ 5m)')
    expect(text).not.toContain('150')
    expect(shown.ask).not.toHaveBeenCalled()
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('asks with the count and the warnings, then uploads', async () => {
    const mission = missionStandIn()
    const { shown, done } = upload(mission, { findings: [finding('info', 'noTakeoff')] })
    expect(await done).toBe('sent')
    const [text, options] = shown.ask.mock.calls[0]
    expect(text.startsWith('About to upload to flight controller:\n• 2 waypoint(s)')).toBe(true)
    expect(text).toContain('• Mission does not start with a Takeoff command')
    expect(options).toMatchObject({ variant: 'warning', confirmText: 'Upload' })
    expect(mission.calls).toEqual(['upload'])
  })

  it('shows a failed upload with its reason', async () => {
    const mission = missionStandIn({ uploadMission: vi.fn().mockRejectedValue(new Error('Mission denied')) })
    const { shown, done } = upload(mission)
    expect(await done).toBe('failed')
    expect(shown.alert).toHaveBeenCalledWith('Upload failed: Mission denied')
  })

  it.each([
    ['the user says no', { answer: false }, 'cancelled'],
    ['the link is down', { connected: () => false }, 'busy'],
  ])('sends nothing when %s', async (_, options, outcome) => {
    const mission = missionStandIn()
    expect(await upload(mission, options).done).toBe(outcome)
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('sends nothing when the link went while the question was open', async () => {
    const mission = missionStandIn()
    let up = true
    const ask = vi.fn(async () => { up = false; return true })
    const outcome = await uploadFromBar({ mission, connected: () => up, findings: () => [], ask, alert: vi.fn(), t })
    expect(outcome).toBe('busy')
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('holds the check at the moment of sending: an error found while the question was open refuses', async () => {
    const mission = missionStandIn()
    let findings = []
    const ask = vi.fn(async () => { findings = [finding('error', 'noHome')]; return true })
    const alert = vi.fn(async () => {})
    const outcome = await uploadFromBar({ mission, connected: () => true, findings: () => findings, ask, alert, t })
    expect(outcome).toBe('refused')
    expect(alert.mock.calls[0][0]).toContain('Home not set')
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })
})

describe('Discard on the mission-changes bar', () => {
  const discard = (mission, answer = true) => {
    const shown = dialogs(answer)
    return { shown, done: discardFromBar({ mission, connected: () => true, ask: shown.ask, t }) }
  }

  it('asks in warning style, then downloads the vehicle\'s mission', async () => {
    const mission = missionStandIn({ isDirty: true })
    const { shown, done } = discard(mission)
    expect(await done).toBe('done')
    expect(shown.ask).toHaveBeenCalledWith('Discard all local changes and re-download the mission from the FC?', { variant: 'warning' })
    expect(mission.calls).toEqual(['mission'])
  })

  it.each([
    ['a download runs', { loading: true }, true],
    ['an upload runs', { uploading: true }, true],
    ['the user says no', {}, false],
  ])('downloads nothing while %s', async (_, fields, answer) => {
    const mission = missionStandIn({ isDirty: true, ...fields })
    await discard(mission, answer).done
    expect(mission.downloadMission).not.toHaveBeenCalled()
  })

  it('swallows a failed download', async () => {
    const mission = missionStandIn({ isDirty: true, downloadMission: vi.fn().mockRejectedValue(new Error('Download timeout')) })
    await expect(discard(mission).done).resolves.toBe('done')
  })
})
