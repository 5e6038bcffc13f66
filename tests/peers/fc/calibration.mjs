// What the test flight controller's calibrations leave in its calibration record (the state's
// `calibration`): the accelerometer gathers one position flag per MSP_ACC_CALIBRATION and, once all
// six orientations are in, new zeros and gains; the compass and the optical flow get new zeros,
// gains and scale when their run ends. New values come from a draw (0 ≤ x < 1) and never equal
// the factory values, so that a page can tell a calibrated sensor from a fresh one.

export const ORIENTATIONS = 6
const ALL_POSITIONS = (1 << ORIENTATIONS) - 1

// Uncalibrated: zeros 0 and gains 4096 on every axis.
export const FACTORY_ACC_GAIN = 4096

// Records the orientation's flag; a record that already holds all six starts a new run. Returns
// true when this position completed the run and new zeros and gains are in.
export function recordAccPosition(calibration, orientation, draw) {
  if (calibration.accPositions === ALL_POSITIONS) calibration.accPositions = 0
  calibration.accPositions |= 1 << orientation
  if (calibration.accPositions !== ALL_POSITIONS) return false
  calibration.accZero = axes(() => offset(draw, 60))
  calibration.accGain = axes(() => FACTORY_ACC_GAIN + offset(draw, 120))
  return true
}

export function calibrateMag(calibration, draw) {
  calibration.magZero = axes(() => offset(draw, 400))
  calibration.magGain = axes(() => 1024 + offset(draw, 200))
}

// The scale travels as scale × 256: a scale of about 5 to 15.
export function calibrateOpflow(calibration, draw) {
  const scale = Math.round(256 * (5 + 10 * draw()))
  calibration.opflowScale = scale === calibration.opflowScale ? scale + 1 : scale
}

const axes = (make) => [make(), make(), make()]

// A whole number in ±1..±limit, never 0.
function offset(draw, limit) {
  const size = 1 + Math.floor(draw() * limit)
  return draw() < 0.5 ? -size : size
}
