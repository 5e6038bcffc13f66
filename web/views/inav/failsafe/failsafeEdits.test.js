import { describe, expect, it } from 'vitest'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { encodeRequest } from '../../../services/msp/mspEncoder.js'
import {
  NEW_MIN_DISTANCE_CM, PROCEDURE, showsLandingFields, usesMinDistance, withMinDistanceUsed, withNumber, withProcedure,
} from './failsafeEdits.js'

const record = (fields = {}) => ({
  failsafe_delay: 5, failsafe_off_delay: 200, failsafe_throttle: 1000, failsafe_kill_switch: 0, failsafe_throttle_low_delay: 0,
  failsafe_procedure: PROCEDURE.LAND, failsafe_recovery_delay: 5, failsafe_fw_roll_angle: 0, failsafe_fw_pitch_angle: 0,
  failsafe_fw_yaw_rate: 0, failsafe_stick_motion_threshold: 50, failsafe_min_distance: 0, failsafe_min_distance_procedure: 1,
  ...fields,
})

// Where each field sits in the 20-byte failsafe write (u8 delay, u8 off delay, u16 throttle, u8 kill switch,
// u16 throttle-low delay, u8 procedure, u8 recovery delay, five u16, u8 minimum-distance procedure).
const WIRE = { failsafe_delay: [0, 1], failsafe_off_delay: [1, 1], failsafe_throttle: [2, 2], failsafe_min_distance: [17, 2] }
function sent(rec, field) {
  const [offset, size] = WIRE[field]
  return [...encodeRequest(MSP_CODES.MSP_SET_FAILSAFE_CONFIG, { FAILSAFE_CONFIG: rec }).slice(offset, offset + size)]
}

describe('failsafe number boxes', () => {
  it.each([
    // A guard time of 300 used to go out as its low byte, 44.
    ['failsafe_delay', '300', 200, [200]],
    ['failsafe_delay', '12.7', 12, [12]],
    ['failsafe_delay', '', 0, [0]],
    ['failsafe_delay', '-4', 0, [0]],
    ['failsafe_off_delay', '256', 200, [200]],
    ['failsafe_throttle', '1500', 1500, [0xdc, 0x05]],
    ['failsafe_throttle', '70000', 2000, [0xd0, 0x07]],
    ['failsafe_min_distance', '65535', 65000, [0xe8, 0xfd]],
    ['failsafe_min_distance', '500.9', 500, [0xf4, 0x01]],
  ])('%s typed %j stores %d and sends %j', (field, typed, stored, bytes) => {
    const next = withNumber(record(), field, typed)
    expect(next[field]).toBe(stored)
    expect(sent(next, field)).toEqual(bytes)
  })

  it('stores each value as a new record and leaves the loaded one as it was', () => {
    const loaded = record()
    const next = withNumber(loaded, 'failsafe_delay', '7')
    expect([next.failsafe_delay, loaded.failsafe_delay, next.failsafe_throttle]).toEqual([7, 5, 1000])
  })
})

describe('failsafe procedure', () => {
  it('switching from Land to RTH hides the landing fields but keeps their values for the save', () => {
    const land = withNumber(withNumber(record(), 'failsafe_throttle', '1300'), 'failsafe_off_delay', '150')
    expect(showsLandingFields(land)).toBe(true)
    const rth = withProcedure(land, 'failsafe_procedure', PROCEDURE.RTH)
    expect(showsLandingFields(rth)).toBe(false)
    expect([rth.failsafe_throttle, rth.failsafe_off_delay]).toEqual([1300, 150])
    expect([...sent(rth, 'failsafe_throttle'), ...sent(rth, 'failsafe_off_delay')]).toEqual([0x14, 0x05, 150])
  })
})

describe('minimum-distance failsafe', () => {
  it('a record with distance 500 is ticked; clearing the box writes 0', () => {
    const loaded = record({ failsafe_min_distance: 500 })
    expect(usesMinDistance(loaded)).toBe(true)
    const cleared = withMinDistanceUsed(loaded, false)
    expect(usesMinDistance(cleared)).toBe(false)
    expect(sent(cleared, 'failsafe_min_distance')).toEqual([0, 0])
  })

  it.each([
    ['ticking with no distance starts one, so the fields show', 0, NEW_MIN_DISTANCE_CM],
    ['ticking keeps a distance already set', 500, 500],
  ])('%s', (_, distance, expected) => {
    const next = withMinDistanceUsed(record({ failsafe_min_distance: distance }), true)
    expect([usesMinDistance(next), next.failsafe_min_distance]).toEqual([true, expected])
  })

  it('typing 0 into the distance switches the alternate procedure off', () => {
    expect(usesMinDistance(withNumber(record({ failsafe_min_distance: 500 }), 'failsafe_min_distance', '0'))).toBe(false)
  })
})
