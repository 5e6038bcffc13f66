import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { encodeRequest } from '../../../services/msp/mspEncoder.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { useMagAlignment } from './magState.js'

const NO_ANGLES = { align_mag_roll: 0, align_mag_pitch: 0, align_mag_yaw: 0 }
const boardBytes = (fc) => [...encodeRequest(MSP_CODES.MSP_SET_BOARD_ALIGNMENT, fc)]

describe('the magnetometer page state', () => {
  let fc
  beforeEach(() => {
    setActivePinia(createPinia())
    fc = useInavFcStore()
  })

  function loaded(board, settings = NO_ANGLES, preset = 0) {
    fc.BOARD_ALIGNMENT = board
    fc.SENSOR_ALIGNMENT = { ...fc.SENSOR_ALIGNMENT, align_mag: preset }
    const alignment = useMagAlignment(fc)
    alignment.takeLoaded(settings)
    return alignment
  }

  it('a board axis the user did not move goes back in its tenths (stored roll 15, preset CW90)', () => {
    const alignment = loaded({ roll: 15, pitch: -4, yaw: 0 })
    expect(alignment.board.value).toEqual({ roll: 2, pitch: 0, yaw: 0 })
    alignment.choosePreset(2)
    expect(boardBytes(fc)).toEqual([15, 0, 0xfc, 0xff, 0, 0])
    expect(alignment.saveValues.value).toEqual({ align_mag: 2, alignMagRoll: 0, alignMagPitch: 0, alignMagYaw: 0 })
    expect(fc.SENSOR_ALIGNMENT.align_mag).toBe(2)
    alignment.setBoard('yaw', 90)
    expect(fc.BOARD_ALIGNMENT).toEqual({ roll: 15, pitch: -4, yaw: 900 })
    expect(alignment.boardCli.value).toBe(' align_board_roll=15 align_board_pitch=-4 align_board_yaw=900')
  })

  it('CW90 on a level board shows pitch 0, roll 0, yaw 90 and saves no angles', () => {
    const alignment = loaded({ roll: 0, pitch: 0, yaw: 0 })
    alignment.choosePreset(2)
    expect(alignment.angles.value).toEqual({ pitch: 0, roll: 0, yaw: 90 })
    expect(alignment.mode.value).toBe('preset')
    expect(alignment.settingsEdited.value).toBe(false)
  })

  it('loads in angle mode when an angle is stored, in tenths', () => {
    const alignment = loaded({ roll: 0, pitch: 0, yaw: 0 }, { align_mag_roll: 15, align_mag_pitch: 0, align_mag_yaw: -900 }, 3)
    expect(alignment.mode.value).toBe('angles')
    expect(alignment.angles.value).toEqual({ roll: 1.5, pitch: 0, yaw: -90 })
    expect(alignment.saveValues.value).toMatchObject({ alignMagRoll: 15, alignMagYaw: -900 })
    expect(alignment.settingsEdited.value).toBe(false)
  })

  it('a moved angle switches to angle mode; all angles 0 save yaw 1', () => {
    const alignment = loaded({ roll: 0, pitch: 0, yaw: 0 }, NO_ANGLES, 1)
    alignment.setAngle('pitch', 0)
    expect(alignment.mode.value).toBe('angles')
    expect(alignment.saveValues.value).toEqual({ align_mag: 1, alignMagRoll: 0, alignMagPitch: 0, alignMagYaw: 1 })
    expect(alignment.settingsEdited.value).toBe(true)
    alignment.choosePreset(1)
    expect(alignment.mode.value).toBe('preset')
    expect(alignment.settingsEdited.value).toBe(false)
  })

  it('a board slider in preset mode derives the angles again; in angle mode it leaves them', () => {
    const alignment = loaded({ roll: 0, pitch: 0, yaw: 0 }, NO_ANGLES, 5)
    alignment.setBoard('yaw', 90)
    expect(alignment.angles.value).toEqual({ pitch: 180, roll: 0, yaw: 90 })
    alignment.setAngle('roll', 10)
    alignment.setBoard('yaw', 0)
    expect(alignment.angles.value).toEqual({ pitch: 180, roll: 10, yaw: 90 })
  })

  it.each([
    ['400', 360], ['-200', -180], ['abc', 0], ['', 0], ['-', 0], ['12.7', 12], [45, 45],
  ])('a slider value %j is kept as %d', (typed, kept) => {
    const alignment = loaded({ roll: 0, pitch: 0, yaw: 0 })
    alignment.setAngle('yaw', typed)
    expect(alignment.angles.value.yaw).toBe(kept)
  })
})
