import { describe, expect, it, vi } from 'vitest'
import { resumeAfterRestart } from './pageRestart.js'

describe('resumeAfterRestart', () => {
  it.each([
    ['a normal start', undefined, async () => true, null, false],
    ['a restart with the link back', { reconnect: true }, async () => true, 'pageRestart.reconnected', true],
    ['a restart with no link up before', { reconnect: true }, async () => false, 'pageRestart.restarted', true],
    ['a restart whose link did not come back', { reconnect: true }, async () => { throw new Error('ECONNREFUSED') }, 'pageRestart.reconnectFailed', true],
    ['a restart soon after the last', { reconnect: false }, async () => true, 'pageRestart.again', false],
  ])('%s', async (_, note, resume, notice, resumed) => {
    vi.spyOn(console, 'error').mockImplementation(() => {})
    const connection = { resumeLiveLink: vi.fn(resume), forgetLiveLink: vi.fn() }
    expect(await resumeAfterRestart({ note, connection })).toBe(notice)
    expect(connection.resumeLiveLink).toHaveBeenCalledTimes(resumed ? 1 : 0)
    expect(connection.forgetLiveLink).toHaveBeenCalledTimes(resumed ? 0 : 1)
  })
})
