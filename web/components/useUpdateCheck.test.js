import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope } from 'vue'
import { STATUS_MS, useUpdateCheck } from './useUpdateCheck.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { CLIENT_VERSION } from '../services/desktopAPI.js'
import { deferred } from '../services/transports/fakeDesktopApi.js'
import { RUN_ERRORS, updateRunEvents } from './fakeUpdateRuns.js'

const EVENTS = ['onUpdateNone', 'onUpdateAvailable', 'onUpdateDownloading', 'onUpdateProgress', 'onUpdateReady', 'onUpdateError']

function fakeApi() {
  const listeners = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = { isDesktop: true, clientVersion: CLIENT_VERSION, checkForUpdates: vi.fn(async () => null) }
  for (const member of EVENTS) {
    api[member] = vi.fn((callback) => {
      listeners.get(member).add(callback)
      return () => listeners.get(member).delete(callback)
    })
  }
  api.fire = (member, payload) => { for (const callback of [...listeners.get(member)]) callback(payload) }
  api.listening = () => EVENTS.filter((member) => listeners.get(member).size > 0)
  return api
}

let api
let scope
let check

beforeAll(() => loadLocaleMessages('zh-CN').then(() => loadLocaleMessages('en')))
beforeEach(() => {
  vi.useFakeTimers()
  i18n.global.locale.value = 'en'
  api = fakeApi()
  scope = effectScope()
  check = scope.run(() => useUpdateCheck({ api }))
})
afterEach(() => {
  scope.stop()
  vi.useRealTimers()
})

describe('the settings page update check', () => {
  it('asks for a non-silent check and says it is checking, without a time-out', async () => {
    await check.check()
    expect(api.checkForUpdates).toHaveBeenCalledWith({ currentVersion: CLIENT_VERSION, silent: false })
    expect(check.message.value).toBe('Checking…')
    await vi.advanceTimersByTimeAsync(60000)
    expect(check.checking.value).toBe(true)
    expect(check.message.value).toBe('Checking…')
  })

  it('ignores a second press while a check runs', async () => {
    await check.check()
    await check.check()
    expect(api.checkForUpdates).toHaveBeenCalledOnce()
    api.fire('onUpdateNone', { version: CLIENT_VERSION })
    await check.check()
    expect(api.checkForUpdates).toHaveBeenCalledTimes(2)
  })

  it.each([
    ['none', 'onUpdateNone', { version: '1.0.56' }, 'You are on the latest version', STATUS_MS.upToDate],
    ['available', 'onUpdateAvailable', { runtimeVersion: '1.0.57', version: 'v1.0.57' }, 'Found v1.0.57, downloading…', STATUS_MS.foundNew],
    ['available without runtimeVersion', 'onUpdateAvailable', { version: '1.0.58' }, 'Found v1.0.58, downloading…', STATUS_MS.foundNew],
    ['error', 'onUpdateError', 'Update download failed: HTTP 404 Not Found',
      'Update check failed: Update download failed: HTTP 404 Not Found', STATUS_MS.checkFailed],
  ])('shows the outcome "%s" for its time and ends the check', async (_, member, payload, text, ms) => {
    await check.check()
    api.fire(member, payload)
    expect(check.checking.value).toBe(false)
    expect(check.message.value).toBe(text)
    await vi.advanceTimersByTimeAsync(ms - 1)
    expect(check.message.value).toBe(text)
    await vi.advanceTimersByTimeAsync(1)
    expect(check.status.value).toBeNull()
  })

  it.each([
    ['a bare string', 'Desktop bridge not available', 'Update check failed: Desktop bridge not available'],
    ['an error', new Error('invalid args'), 'Update check failed: invalid args'],
    ['nothing', undefined, 'Update check failed: no reason given'],
  ])('shows a rejection with %s for 6 s', async (_, reason, text) => {
    api.checkForUpdates.mockRejectedValueOnce(reason)
    await check.check()
    expect(check.checking.value).toBe(false)
    expect(check.message.value).toBe(text)
    await vi.advanceTimersByTimeAsync(6000)
    expect(check.status.value).toBeNull()
  })

  it('lets a newer status replace the older one and its timer', async () => {
    await check.check()
    api.fire('onUpdateAvailable', { runtimeVersion: '1.0.57' })
    await vi.advanceTimersByTimeAsync(5000)
    api.fire('onUpdateError', 'Update checksum verification failed')
    await vi.advanceTimersByTimeAsync(1000)
    expect(check.message.value).toBe('Update check failed: Update checksum verification failed')
    await vi.advanceTimersByTimeAsync(7000)
    expect(check.status.value).toBeNull()
  })

  it('a check started while an outcome shows is not cut short by the outcome timer', async () => {
    const answer = deferred()
    await check.check()
    api.fire('onUpdateNone', {})
    api.checkForUpdates.mockReturnValueOnce(answer.promise)
    check.check()
    await vi.advanceTimersByTimeAsync(STATUS_MS.upToDate + 1000)
    expect(check.message.value).toBe('Checking…')
  })

  // The start-up check waits behind the user's in the back end and runs the moment it ends.
  it.each(['installed', 'refused checksum', 'stall', 'older', 'network error'])(
    'keeps the failure of the user\'s check when a silent check behind it ends: %s', async (outcome) => {
      const failure = `Update check failed: ${RUN_ERRORS['refused checksum']}`
      await check.check()
      for (const [member, payload] of updateRunEvents('refused checksum', { silent: false })) api.fire(member, payload)
      expect(check.message.value).toBe(failure)
      await vi.advanceTimersByTimeAsync(11)
      for (const [member, payload] of updateRunEvents(outcome, { silent: true })) api.fire(member, payload)
      expect(check.message.value).toBe(failure)
      await vi.advanceTimersByTimeAsync(STATUS_MS.checkFailed - 12)
      expect(check.message.value).toBe(failure)
    })

  it('takes a silent check running as the user presses for none of its own', async () => {
    await check.check()
    for (const [member, payload] of updateRunEvents('refused checksum', { silent: true })) api.fire(member, payload)
    expect(check.message.value).toBe('Checking…')
    for (const [member, payload] of updateRunEvents('stall', { silent: false })) api.fire(member, payload)
    expect(check.message.value).toBe(`Update check failed: ${RUN_ERRORS.stall}`)
  })

  it('says nothing of a download that began before the page opened', async () => {
    const [,, ...rest] = updateRunEvents('refused checksum', { silent: true })
    for (const [member, payload] of rest) api.fire(member, payload)
    expect(check.status.value).toBeNull()
  })

  it('shows the payload as text in the language of the moment', async () => {
    await check.check()
    api.fire('onUpdateAvailable', { runtimeVersion: '<b>9</b>' })
    i18n.global.locale.value = 'zh-CN'
    expect(check.message.value).toBe('发现 v<b>9</b>，正在下载…')
  })

  it('listens while its page lives', () => {
    expect(api.listening()).toEqual(EVENTS)
    scope.stop()
    expect(api.listening()).toEqual([])
  })
})
