// What the failsafe page does to the failsafe record: each edit gives a new copy of it with one field
// replaced, so every reader of the store sees the change and the loaded copy stays as it was.
import { parseInavNumber } from '../../../components/inavNumber.js'

export const PROCEDURE = Object.freeze({ LAND: 0, DROP: 1, RTH: 2, NOTHING: 3 })

// The procedures in the order the page offers them, each with its catalogue key and drawing.
export const PROCEDURES = Object.freeze([
  { value: PROCEDURE.DROP, key: 'procedureDrop', image: '/inav/images/icons/cf_failsafe_procedure1.svg' },
  { value: PROCEDURE.LAND, key: 'procedureLand', image: '/inav/images/icons/cf_failsafe_procedure2.svg' },
  { value: PROCEDURE.RTH, key: 'procedureRth', image: '/inav/images/icons/cf_failsafe_procedure4.svg' },
  { value: PROCEDURE.NOTHING, key: 'procedureNothing', image: null },
].map(Object.freeze))

// The number boxes: the range the controller accepts and the field that carries the value, so that a
// typed 300 is held at 200 rather than sent as its low byte.
export const FAILSAFE_NUMBERS = Object.freeze({
  failsafe_delay: Object.freeze({ min: 0, max: 200, wire: 'u8' }),
  failsafe_throttle: Object.freeze({ min: 0, max: 2000, wire: 'u16' }),
  failsafe_off_delay: Object.freeze({ min: 0, max: 200, wire: 'u8' }),
  failsafe_min_distance: Object.freeze({ min: 0, max: 65000, wire: 'u16' }),
})

// The distance a newly ticked minimum-distance box starts with (cm), so that its fields appear.
export const NEW_MIN_DISTANCE_CM = 1000

// The whole-number part of the text, held to the field's range; an empty box or one that is not a number stores 0.
export function withNumber(record, field, text) {
  const value = parseInavNumber(text, { ...FAILSAFE_NUMBERS[field], empty: 0 }) ?? 0
  return { ...record, [field]: value }
}

export function withProcedure(record, field, value) {
  return { ...record, [field]: Number(value) }
}

// The landing fields belong to Land only; other procedures hide them but keep their values.
export const showsLandingFields = (record) => Number(record.failsafe_procedure) === PROCEDURE.LAND

export const usesMinDistance = (record) => Number(record.failsafe_min_distance) > 0

// Clearing the box switches the alternate procedure off (distance 0); ticking it keeps a distance already set.
export function withMinDistanceUsed(record, on) {
  if (!on) return { ...record, failsafe_min_distance: 0 }
  return usesMinDistance(record) ? record : { ...record, failsafe_min_distance: NEW_MIN_DISTANCE_CM }
}
