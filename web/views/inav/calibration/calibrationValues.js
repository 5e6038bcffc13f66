// What the calibration page writes into the store's calibration record by itself: the typed
// optical-flow scale and the accelerometer's factory values; and the readouts of the record.
import { INAV_NUMBER_FIELDS, parseInavNumber } from '../../../components/inavNumber.js'

export const FACTORY_ACC_GAIN = 4096
const AXES = ['X', 'Y', 'Z']

// The record with the typed scale, or null when the text is not a number (the box goes back).
export function withTypedScale(calibration, text) {
  const scale = parseInavNumber(text, INAV_NUMBER_FIELDS.opflowScale)
  if (scale === null) return null
  return { ...calibration, opflow: { ...calibration.opflow, Scale: scale } }
}

// The record with the accelerometer as it leaves the factory: zeros 0, gains 4096.
export function withFactoryAcc(calibration) {
  return {
    ...calibration,
    accZero: Object.fromEntries(AXES.map((axis) => [axis, 0])),
    accGain: Object.fromEntries(AXES.map((axis) => [axis, FACTORY_ACC_GAIN])),
  }
}

// Label key and value per axis of one X/Y/Z member, e.g. readouts(cal.magZero, 'mag') → Mag X, Mag Y, Mag Z.
export function axisReadouts(values, keyStem) {
  return AXES.map((axis) => ({ id: `${keyStem}${axis}`, key: `inav.calibration.${keyStem}${axis}`, value: values?.[axis] ?? 0 }))
}
