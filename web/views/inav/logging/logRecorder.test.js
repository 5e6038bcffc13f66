import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { createLogRecorder } from './logRecorder.js'
import { chosenProperties } from './logRules.js'

const fc = () => ({
  SENSOR_DATA: { kinematics: [1, 2, 3], altitude: 4, debug: [0, 0, 0, 0] },
  RC: { active_channels: 0, channels: [] },
  MOTOR_DATA: [],
})

let recorder
let send
let saveText
let store
beforeEach(() => {
  vi.useFakeTimers()
  store = fc()
  send = vi.fn(async () => {})
  saveText = vi.fn(async () => {})
  let clock = 1000
  recorder = createLogRecorder({ fc: store, send, saveText, now: () => clock++ })
})
afterEach(() => vi.useRealTimers())

const start = (names, fileName = 'run.csv') => recorder.start({ properties: chosenProperties(names), periodMs: 100, fileName })

describe('a logging run', () => {
  it('counts RC and motor columns from the replies asked for at the start', async () => {
    send.mockImplementation(async (code) => {
      if (code === MSP_CODES.MSP_RC) store.RC = { active_channels: 3, channels: [1500, 1500, 1000] }
      if (code === MSP_CODES.MSP_MOTOR) store.MOTOR_DATA = [1000]
    })
    await start(['MSP_RC', 'MSP_MOTOR'])
    await recorder.stop()
    expect(saveText).toHaveBeenCalledWith('run.csv', 'timestamp,RC0,RC1,RC2,Motor0\n')
  })

  it('writes the header and one row fewer than sample ticks, since the first tick only asks', async () => {
    await start(['MSP_ATTITUDE', 'MSP_ALTITUDE'])
    send.mockClear()
    await vi.advanceTimersByTimeAsync(300)
    expect(send.mock.calls.map(([code]) => code)).toEqual(Array(3).fill([MSP_CODES.MSP_ATTITUDE, MSP_CODES.MSP_ALTITUDE]).flat())
    await recorder.stop()
    const [[, text]] = saveText.mock.calls
    expect(text.split('\n')).toEqual(['timestamp,kinematicsX,kinematicsY,kinematicsZ,altitude', '1000,1,2,3,4', '1001,1,2,3,4', ''])
    expect(recorder.state).toMatchObject({ running: false, samples: 2, bytes: text.length })
  })

  it('shows the rows as saved only at each flush', async () => {
    await start(['MSP_ALTITUDE'])
    await vi.advanceTimersByTimeAsync(900)
    expect(recorder.state.samples).toBe(0)
    await vi.advanceTimersByTimeAsync(100)
    expect(recorder.state.samples).toBe(9)
    expect(recorder.state.bytes).toBe('timestamp,altitude\n'.length + 9 * '1000,4\n'.length)
  })

  it('does not ask again for a property whose reply is still on its way', async () => {
    await start(['MSP_ALTITUDE'])
    send.mockImplementation(() => new Promise(() => {}))
    send.mockClear()
    await vi.advanceTimersByTimeAsync(500)
    expect(send).toHaveBeenCalledTimes(1)
  })

  it.each([
    ['a failed first request', (s) => s.mockRejectedValueOnce(new Error('timed out'))],
    ['failed sample requests', (s) => s.mockRejectedValue(new Error('timed out'))],
  ])('keeps recording after %s', async (_, fail) => {
    fail(send)
    await start(['MSP_ALTITUDE'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(recorder.state.samples).toBe(9)
  })

  it('saves nothing without a file name', async () => {
    await start(['MSP_ALTITUDE'], '')
    await vi.advanceTimersByTimeAsync(300)
    await recorder.stop()
    expect(saveText).not.toHaveBeenCalled()
  })
})
