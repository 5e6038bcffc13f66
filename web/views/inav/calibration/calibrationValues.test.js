import { createPinia, setActivePinia } from 'pinia'
import { beforeEach, describe, expect, it } from 'vitest'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { encodeRequest } from '../../../services/msp/mspEncoder.js'
import { useInavFcStore } from '../../../stores/inavFc.js'
import { withFactoryAcc, withTypedScale } from './calibrationValues.js'

// accZero, accGain and magZero come first, 6 bytes each.
const SCALE_OFFSET = 18

describe('the calibration record as the page writes it', () => {
  let fc
  beforeEach(() => {
    setActivePinia(createPinia())
    fc = useInavFcStore()
    fc.CALIBRATION_DATA = { ...fc.CALIBRATION_DATA, opflow: { Scale: 10 } }
  })

  const scaleBytes = () => [...encodeRequest(MSP_CODES.MSP_SET_CALIBRATION_DATA, fc).slice(SCALE_OFFSET, SCALE_OFFSET + 2)]

  // The field is signed 16-bit, scale × 256: above 127.99 it would wrap to a negative scale.
  it.each([
    ['12.5', 12.5, [0x80, 0x0c]],
    ['300', 32767 / 256, [0xff, 0x7f]],
    ['10000', 32767 / 256, [0xff, 0x7f]],
    ['127.99', 127.99, [0xfd, 0x7f]],
    ['-3', 0, [0x00, 0x00]],
    [' 0.01 ', 0.01, [0x03, 0x00]],
  ])('typed %j is stored as %d and sent as %j', (typed, stored, bytes) => {
    fc.CALIBRATION_DATA = withTypedScale(fc.CALIBRATION_DATA, typed)
    expect(fc.CALIBRATION_DATA.opflow.Scale).toBeCloseTo(stored, 10)
    expect(scaleBytes()).toEqual(bytes)
  })

  it.each([['abc'], ['1e']])('typed %j is no number: the record stays', (typed) => {
    expect(withTypedScale(fc.CALIBRATION_DATA, typed)).toBe(null)
  })

  it('the reset gives the accelerometer its factory values and keeps the rest', () => {
    fc.CALIBRATION_DATA = { ...fc.CALIBRATION_DATA, accZero: { X: 12, Y: -8, Z: 30 }, accGain: { X: 4100, Y: 4090, Z: 4096 }, magZero: { X: 5, Y: 6, Z: 7 } }
    fc.CALIBRATION_DATA = withFactoryAcc(fc.CALIBRATION_DATA)
    expect(fc.isAccCalibrated()).toBe(false)
    expect(fc.CALIBRATION_DATA.magZero).toEqual({ X: 5, Y: 6, Z: 7 })
  })
})
