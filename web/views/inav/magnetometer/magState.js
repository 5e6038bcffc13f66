// The magnetometer page's editing state over the store "inavFc": the board alignment lives in
// BOARD_ALIGNMENT (tenths), the preset in SENSOR_ALIGNMENT.align_mag; the compass angles are settings
// the store has no record for, so they live here with the mode that says which of the two is in use.
//
//   const alignment = useMagAlignment(fc)
//   alignment.takeLoaded(await mspService.loadMagnetometerData())
//   alignment.choosePreset(2); alignment.setBoard('yaw', 90); alignment.setAngle('roll', 45)
//   await mspService.saveMagnetometerAndReboot(alignment.saveValues.value)
import { computed, ref } from 'vue'
import { parseInavNumber } from '../../../components/inavNumber.js'
import {
  ANGLE_MAX, ANGLE_MIN, AXES, boardCliText, boardFromStored, boardToStored, deriveMagAngles, magCliParts, magSaveValues,
} from './magAlignment.js'

// A slider's value as the page keeps it: whole degrees in the sliders' range, 0 when not a number.
export const ANGLE_FIELD = Object.freeze({ min: ANGLE_MIN, max: ANGLE_MAX, wire: 'i16', scale: 10, empty: 0 })

export function readAngle(value) {
  return parseInavNumber(String(value ?? ''), ANGLE_FIELD) ?? 0
}

const ZERO = Object.freeze({ roll: 0, pitch: 0, yaw: 0 })

export function useMagAlignment(fc) {
  const loadedBoard = ref({ ...ZERO })
  // The three align_mag_* settings as loaded (tenths), to tell an edit of the angles alone.
  const loadedSettings = ref({ alignMagRoll: 0, alignMagPitch: 0, alignMagYaw: 0 })
  const mode = ref('preset')
  const angles = ref({ ...ZERO })

  const board = computed(() => boardFromStored(fc.BOARD_ALIGNMENT))
  const preset = computed(() => Number(fc.SENSOR_ALIGNMENT.align_mag) || 0)
  const state = computed(() => ({ preset: preset.value, mode: mode.value, angles: angles.value }))
  const saveValues = computed(() => magSaveValues(state.value))
  const boardCli = computed(() => boardCliText(fc.BOARD_ALIGNMENT))
  const magCli = computed(() => magCliParts(state.value))
  const settingsEdited = computed(() => ['alignMagRoll', 'alignMagPitch', 'alignMagYaw']
    .some((name) => saveValues.value[name] !== loadedSettings.value[name]))

  const derive = () => { angles.value = deriveMagAngles(preset.value, board.value) }

  // settings: { align_mag_roll, align_mag_pitch, align_mag_yaw } in tenths, as the load resolves them.
  function takeLoaded(settings = {}) {
    loadedBoard.value = { ...fc.BOARD_ALIGNMENT }
    const stored = {
      roll: Number(settings.align_mag_roll) || 0,
      pitch: Number(settings.align_mag_pitch) || 0,
      yaw: Number(settings.align_mag_yaw) || 0,
    }
    if (AXES.every((axis) => stored[axis] === 0)) {
      mode.value = 'preset'
      derive()
    } else {
      mode.value = 'angles'
      angles.value = Object.fromEntries(AXES.map((axis) => [axis, stored[axis] / 10]))
    }
    loadedSettings.value = { ...saveValues.value }
  }

  function setBoard(axis, value) {
    fc.BOARD_ALIGNMENT = boardToStored({ ...board.value, [axis]: readAngle(value) }, loadedBoard.value)
    if (mode.value === 'preset') derive()
  }

  function setAngle(axis, value) {
    mode.value = 'angles'
    angles.value = { ...angles.value, [axis]: readAngle(value) }
  }

  function choosePreset(value) {
    fc.SENSOR_ALIGNMENT = { ...fc.SENSOR_ALIGNMENT, align_mag: Number(value) }
    mode.value = 'preset'
    derive()
  }

  return {
    board, preset, mode, angles, saveValues, boardCli, magCli, settingsEdited, takeLoaded, setBoard, setAngle, choosePreset,
  }
}
