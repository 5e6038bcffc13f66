import { describe, expect, it, vi } from 'vitest'
import { cloudAction, finishFactoryReset } from './pageActions.js'

describe('after a factory reset answered', () => {
  function run(result, { armed = false, confirmed = true } = {}) {
    const calls = []
    const deps = {
      armed: () => armed,
      confirmReboot: vi.fn(async () => { calls.push('ask'); return confirmed }),
      startReboot: vi.fn(({ onComplete }) => { calls.push('reboot'); onComplete() }),
      refresh: vi.fn(() => calls.push('refresh')),
    }
    return finishFactoryReset(result, deps).then((outcome) => ({ outcome, calls }))
  }

  it.each([
    ['accepted: reboot and fetch on return', 0, {}, 'rebooting', ['reboot', 'refresh']],
    ['no acknowledgement, the user reboots', -1, { confirmed: true }, 'rebooting', ['ask', 'reboot', 'refresh']],
    ['no acknowledgement, the user declines: only fetch', -1, { confirmed: false }, 'refreshed', ['ask', 'refresh']],
    ['no acknowledgement, armed meanwhile: no reboot', -1, { armed: true }, 'refused', ['ask']],
    ['denied', 2, {}, 'failed', []],
    ['superseded', -2, {}, 'failed', []],
  ])('%s', async (_, result, options, outcome, calls) => {
    expect(await run(result, options)).toEqual({ outcome, calls })
  })
})

describe('cloud buttons', () => {
  it.each([
    ['uploadCurrent', false, 'signIn'],
    ['myConfigs', false, 'signIn'],
    ['configCenter', false, 'configCenter'],
    ['uploadCurrent', true, 'upload'],
    ['myConfigs', true, 'myConfigs'],
    ['configCenter', true, 'configCenter'],
  ])('%s when signed in is %s: %s', (button, loggedIn, action) => {
    expect(cloudAction(button, loggedIn)).toBe(action)
  })
})
