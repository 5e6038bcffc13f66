import { Euler, MathUtils, Quaternion } from 'three'
import { describe, expect, it } from 'vitest'
import {
  MAG_ELEMENTS, MAG_PRESETS, boardCliText, boardToStored, deriveMagAngles, magCliParts, magSaveValues, wrapAngle,
} from './magAlignment.js'

const d2r = MathUtils.degToRad
// The compass and board turns as rotations of three.js, apart from the page's own matrix arithmetic.
const compassTurn = ({ pitch, roll, yaw }) => new Quaternion().setFromEuler(new Euler(d2r(-(pitch - 180)), d2r(-180 - yaw), d2r(roll), 'YXZ'))
const boardTurn = ({ roll, pitch, yaw }) => new Quaternion().setFromEuler(new Euler(d2r(pitch), d2r(-yaw), d2r(roll), 'YXZ'))
const degreesBetween = (a, b) => MathUtils.radToDeg(2 * Math.acos(Math.min(1, Math.abs(a.dot(b)))))

describe('compass angles of a preset', () => {
  it('are the base angles on an unturned board', () => {
    expect(deriveMagAngles(2, { roll: 0, pitch: 0, yaw: 0 })).toEqual({ pitch: 0, roll: 0, yaw: 90 })
    expect(deriveMagAngles(0, { roll: 0, pitch: 0, yaw: 0 })).toEqual({ pitch: 180, roll: 0, yaw: 270 })
  })

  it('on a board turned 90° to the right, CW 0° flip reads as CW 90° flip', () => {
    expect(deriveMagAngles(5, { roll: 0, pitch: 0, yaw: 90 })).toEqual({ pitch: 180, roll: 0, yaw: 90 })
  })

  // The derived angles, turned back into a rotation, are the board's turn after the preset's.
  it.each([
    [{ roll: 0, pitch: 0, yaw: 90 }],
    [{ roll: 30, pitch: 0, yaw: 45 }],
    [{ roll: -20, pitch: 15, yaw: 200 }],
    [{ roll: 180, pitch: -90, yaw: 0 }],
    [{ roll: 2, pitch: 0, yaw: 0 }],
  ])('on a board at %j they make the board turn applied to the preset', (board) => {
    for (const preset of MAG_PRESETS) {
      const angles = deriveMagAngles(preset.value, board)
      const expected = boardTurn(board).multiply(compassTurn(preset.base))
      expect(degreesBetween(compassTurn(angles), expected), `${preset.cli} → ${JSON.stringify(angles)}`).toBeLessThan(1.5)
      expect(angles.pitch).toBeGreaterThan(-180)
      expect(angles.pitch).toBeLessThanOrEqual(180)
      expect(angles.roll).toBeGreaterThan(-180)
      expect(angles.roll).toBeLessThanOrEqual(180)
      expect(angles.yaw).toBeGreaterThan(-1)
      expect(angles.yaw).toBeLessThanOrEqual(359)
    }
  })

  it.each([
    [540, 180, 180], [-180, 180, 180], [-181, 180, 179], [181, 180, -179], [360, 359, 0], [-1, 359, 359],
    [719, 359, 359], [Number.NaN, 180, 0], [-0, 180, 0],
  ])('wrap(%d, %d) is %d', (a, top, wrapped) => {
    expect(wrapAngle(a, top)).toBe(wrapped)
  })
})

describe('board alignment in tenths', () => {
  it.each([
    ['an axis left as loaded keeps its tenths', { roll: 2, pitch: 0, yaw: -1 }, { roll: 15, pitch: 4, yaw: -7 }, { roll: 15, pitch: 4, yaw: -7 }],
    ['a moved axis stores ten times its degrees', { roll: 3, pitch: 0, yaw: 90 }, { roll: 15, pitch: 4, yaw: 0 }, { roll: 30, pitch: 4, yaw: 900 }],
    ['an axis moved and put back keeps its tenths', { roll: 2, pitch: 0, yaw: 0 }, { roll: 24, pitch: 0, yaw: 0 }, { roll: 24, pitch: 0, yaw: 0 }],
  ])('%s', (_, degrees, loaded, stored) => {
    expect(boardToStored(degrees, loaded)).toEqual(stored)
  })
})

describe('what the compass card saves and shows as CLI', () => {
  it.each([
    ['preset mode sends no angles', { preset: 2, mode: 'preset', angles: { roll: 0, pitch: 0, yaw: 90 } },
      { align_mag: 2, alignMagRoll: 0, alignMagPitch: 0, alignMagYaw: 0 }, 'align_mag=CW90 align_mag_roll=0 align_mag_pitch=0 align_mag_yaw=0'],
    ['angle mode sends tenths', { preset: 6, mode: 'angles', angles: { roll: -45, pitch: 180, yaw: 1.5 } },
      { align_mag: 6, alignMagRoll: -450, alignMagPitch: 1800, alignMagYaw: 15 }, 'align_mag=CW90FLIP align_mag_roll=-450 align_mag_pitch=1800 align_mag_yaw=15'],
    ['angle mode with all angles 0 sends yaw 1, not the preset marker', { preset: 0, mode: 'angles', angles: { roll: 0, pitch: 0, yaw: 0 } },
      { align_mag: 0, alignMagRoll: 0, alignMagPitch: 0, alignMagYaw: 1 }, 'align_mag=DEFAULT align_mag_roll=0 align_mag_pitch=0 align_mag_yaw=1'],
  ])('%s', (_, state, saved, cli) => {
    expect(magSaveValues(state)).toEqual(saved)
    const { preset, angles } = magCliParts(state)
    expect(`${preset} ${angles}`).toBe(cli)
  })

  it('the board card shows the tenths it stores after a blank', () => {
    expect(boardCliText({ roll: 15, pitch: 0, yaw: -900 })).toBe(' align_board_roll=15 align_board_pitch=0 align_board_yaw=-900')
  })
})

describe('preview elements', () => {
  // The resources draw one model per distinct file: 27, the axes included.
  it('name 27 distinct model files', () => {
    const files = new Set(MAG_ELEMENTS.map((e) => e.file))
    expect(MAG_ELEMENTS).toHaveLength(30)
    expect(files.size).toBe(27)
    expect(MAG_ELEMENTS[0]).toMatchObject({ name: null, file: 'xyz' })
  })
})
