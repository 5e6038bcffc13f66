import { describe, expect, it, vi } from 'vitest'
import { factoryReset } from './statusActions.js'

const t = (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key)
const disarmed = (task) => task()
const armed = async () => undefined

describe('the factory reset', () => {
  it.each([
    ['declined: nothing is sent', false, disarmed, async () => {}, [], 0],
    ['armed: refused by the armed check, no success told', true, armed, async () => {}, [], 0],
    ['acknowledged: told once the reset resolved', true, disarmed, async () => {}, ['inav.status.settingsRestored'], 1],
    ['refused by the controller: its error told', true, disarmed, async () => { throw new Error('MSP_RESET_CONF refused') }, ['inav.status.resetFailed {"error":"MSP_RESET_CONF refused"}'], 1],
  ])('%s', async (_, answer, whenDisarmed, resetBody, alerts, resets) => {
    const confirm = vi.fn(async () => answer)
    const alert = vi.fn()
    const reset = vi.fn(resetBody)
    await factoryReset({ confirm, alert, t, whenDisarmed, reset })
    expect(confirm).toHaveBeenCalledWith('inav.status.confirmResetSettings', expect.objectContaining({ variant: 'danger' }))
    expect(alert.mock.calls.map(([text]) => text)).toEqual(alerts)
    expect(reset).toHaveBeenCalledTimes(resets)
  })

  it('tells of success only after the reset resolved', async () => {
    let acknowledge
    const alert = vi.fn()
    const running = factoryReset({ confirm: async () => true, alert, t, whenDisarmed: disarmed, reset: () => new Promise((r) => { acknowledge = r }) })
    await vi.waitFor(() => expect(acknowledge).toBeTypeOf('function'))
    expect(alert).not.toHaveBeenCalled()
    acknowledge()
    await running
    expect(alert).toHaveBeenCalledWith('inav.status.settingsRestored')
  })
})
