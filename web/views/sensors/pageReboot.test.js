import { describe, expect, it, vi } from 'vitest'
import { rebootFromPage } from './pageReboot.js'

const t = (key) => key

function setUp({ armed = false, escCalibration = 0, staged = null, answers = [] } = {}) {
  const state = { armed }
  const params = [{ name: 'ESC_CALIBRATION', value: staged ?? escCalibration }]
  const dialog = {
    alert: vi.fn(async () => {}),
    confirm: vi.fn(async () => answers.shift() ?? true),
  }
  const calibration = { rebootRequired: true }
  const startReboot = vi.fn()
  const parameters = { params, modifiedParams: staged === null ? {} : { ESC_CALIBRATION: escCalibration }, needsReloadOnReconnect: false }
  const run = (ask = false) => rebootFromPage({ ask, isArmed: () => state.armed, dialog, t, startReboot, parameters, calibration })
  return { state, dialog, calibration, startReboot, run }
}

describe('a reboot from the Sensors page', () => {
  it('is refused while armed, saying why, with nothing sent', async () => {
    const { dialog, startReboot, run } = setUp({ armed: true })
    expect(await run(true)).toBe(false)
    expect(dialog.alert).toHaveBeenCalledWith('topbar.armedNoReboot', expect.objectContaining({ variant: 'warning' }))
    expect(dialog.confirm).not.toHaveBeenCalled()
    expect(startReboot).not.toHaveBeenCalled()
  })

  it('is refused when the vehicle arms while the question is open', async () => {
    const s = setUp()
    s.dialog.confirm.mockImplementationOnce(async () => {
      s.state.armed = true
      return true
    })
    expect(await s.run(true)).toBe(false)
    expect(s.startReboot).not.toHaveBeenCalled()
  })

  it.each([
    ['the banner asks first', { ask: true }, ['topbar.rebootConfirm']],
    ['the success dialog does not', { ask: false }, []],
    ['ESC_CALIBRATION 3 repeats the propellers warning', { ask: false, escCalibration: 3 }, ['sensors.esc.rebootPropsWarning']],
    ['after the banner\'s question too', { ask: true, escCalibration: 3 }, ['topbar.rebootConfirm', 'sensors.esc.rebootPropsWarning']],
    ['the vehicle\'s value counts, not a staged 3', { ask: false, escCalibration: 0, staged: 3 }, []],
  ])('%s', async (_, { ask, ...state }, questions) => {
    const s = setUp(state)
    expect(await s.run(ask)).toBe(true)
    expect(s.dialog.confirm.mock.calls.map(([message]) => message)).toEqual(questions)
    expect(s.startReboot).toHaveBeenCalledOnce()
  })

  it('declining the propellers warning sends nothing', async () => {
    const s = setUp({ escCalibration: 3, answers: [false] })
    expect(await s.run(false)).toBe(false)
    expect(s.startReboot).not.toHaveBeenCalled()
  })

  it('clears the reboot owed once the vehicle is back', async () => {
    const s = setUp()
    await s.run(false)
    expect(s.calibration.rebootRequired).toBe(true)
    s.startReboot.mock.calls[0][0].onComplete()
    expect(s.calibration.rebootRequired).toBe(false)
  })
})
