import { describe, expect, it } from 'vitest'
import { BUILTIN_BOUNDS } from '../mavlink/paramPck.js'
import copter from './params-ArduCopter2.js'
import plane from './params-ArduPlane.js'
import rover from './params-ArduRover.js'
import sub from './params-ArduSub.js'
import tracker from './params-ArduTracker.js'
import px4 from './params-PX4.js'
import zh from './params-descriptions-zh.js'

const MODULES = { ArduCopter2: copter, ArduPlane: plane, ArduRover: rover, ArduSub: sub, ArduTracker: tracker, PX4: px4 }
const MEMBERS = new Set(['n', 'd', 'u', 'r', 'i', 'v', 'b'])
const HAN = /[\u4e00-\u9fff]/

const isText = (value) => typeof value === 'string' && value.trim() !== ''
const duplicates = (list) => list.filter((item, index) => list.indexOf(item) !== index)

// The faults of one record, as short texts; none when it is consistent.
function recordProblems(record) {
  const problems = Object.keys(record).filter((key) => !MEMBERS.has(key)).map((key) => `unknown member ${key}`)
  if (!isText(record.n)) problems.push('no display name')
  if (!isText(record.d)) problems.push('no description')
  if ('u' in record && !isText(record.u)) problems.push('empty units')
  const { r } = record
  if (r !== undefined && !(Array.isArray(r) && r.length === 2 && r.every(Number.isFinite) && r[0] <= r[1])) problems.push(`bad range ${JSON.stringify(r)}`)
  if ('i' in record && !(Number.isFinite(record.i) && record.i > 0)) problems.push(`bad increment ${record.i}`)
  const inRange = (value) => !Array.isArray(r) || (value >= r[0] && value <= r[1])
  const values = (record.v ?? []).map(([value]) => value)
  for (const [value, label] of record.v ?? []) {
    if (!Number.isFinite(value)) problems.push(`value ${value} is not a number`)
    else if (!inRange(value)) problems.push(`value ${value} outside the range`)
    if (!isText(label)) problems.push(`value ${value} has no label`)
  }
  for (const value of new Set(duplicates(values))) problems.push(`value ${value} listed twice`)
  const bits = (record.b ?? []).map(([bit]) => bit)
  for (const [bit, label] of record.b ?? []) {
    if (!Number.isInteger(bit) || bit < 0 || bit > 31) problems.push(`bit ${bit} outside 0..31`)
    else if (Array.isArray(r) && 2 ** bit > r[1]) problems.push(`bit ${bit} beyond the range`)
    if (!isText(label)) problems.push(`bit ${bit} has no label`)
  }
  for (const bit of new Set(duplicates(bits))) problems.push(`bit ${bit} listed twice`)
  return problems
}

const tableProblems = (table) => Object.entries(table).flatMap(([name, record]) => recordProblems(record).map((problem) => `${name}: ${problem}`))

describe('the consistency check', () => {
  it.each([
    [{ n: 'A', d: 'B', u: 'm', r: [0, 10], i: 0.5, v: [[0, 'Off'], [10, 'Full']], b: [[0, 'x'], [3, 'y']] }, []],
    [{ n: 'A', d: ' ' }, ['no description']],
    [{ d: 'B', units: 'm' }, ['unknown member units', 'no display name']],
    [{ n: 'A', d: 'B', r: [5, 1] }, ['bad range [5,1]']],
    [{ n: 'A', d: 'B', i: 0 }, ['bad increment 0']],
    [{ n: 'A', d: 'B', r: [0, 2], v: [[1, 'One'], [3, 'Three'], [1, 'Again']] }, ['value 3 outside the range', 'value 1 listed twice']],
    [{ n: 'A', d: 'B', v: [[2, '']] }, ['value 2 has no label']],
    [{ n: 'A', d: 'B', b: [[32, 'x'], [4, 'y'], [4, 'z']] }, ['bit 32 outside 0..31', 'bit 4 listed twice']],
    [{ n: 'A', d: 'B', r: [0, 7], b: [[2, 'fits'], [3, 'needs 15']] }, ['bit 3 beyond the range']],
  ])('finds the faults of %j', (record, problems) => {
    expect(recordProblems(record)).toEqual(problems)
  })
})

describe('shipped metadata', () => {
  it.each(Object.keys(MODULES))('%s: every record has a name and a description and agrees with itself', (key) => {
    expect(tableProblems(MODULES[key])).toEqual([])
  })

  it.each(Object.keys(MODULES))('%s: the range holds the bounds the parameter store gives the parameter', (key) => {
    const narrower = Object.entries(BUILTIN_BOUNDS)
      .filter(([name]) => MODULES[key][name])
      .filter(([name, [min, max]]) => {
        const range = MODULES[key][name].r
        return !range || range[0] > min || range[1] < max
      })
    expect(narrower).toEqual([])
  })

  it('ships no texts for submarines and antenna trackers', () => {
    expect([Object.keys(sub), Object.keys(tracker)]).toEqual([[], []])
  })

  it.each([
    ['ArduCopter2', 'RTL_ALT', 'RTL_ALT_M'],
    ['ArduCopter2', 'ATC_ACCEL_R_MAX', 'ATC_ACC_R_MAX'],
    ['ArduCopter2', 'PSC_POSZ_P', 'PSC_D_POS_P'],
    ['ArduPlane', 'RLL2SRV_P', 'RLL_RATE_P'],
    ['ArduRover', 'PIVOT_TURN_ANGLE', 'WP_PIVOT_ANGLE'],
  ])('%s describes both %s and its newer name %s, pointing from one to the other and not sharing a unit', (key, older, newer) => {
    const [a, b] = [MODULES[key][older], MODULES[key][newer]]
    expect(a && b).toBeTruthy()
    if (a.u || b.u) expect(a.u).not.toBe(b.u)
    expect(b.d).toContain(older)
  })
})

describe('Chinese overlay', () => {
  const described = new Set(Object.values(MODULES).flatMap((table) => Object.keys(table)))

  it('names only parameters some module describes, each with a Chinese name and description', () => {
    const problems = Object.entries(zh).flatMap(([name, texts]) => [
      ...(described.has(name) ? [] : [`${name}: in no module`]),
      ...(Object.keys(texts).every((key) => key === 'n' || key === 'd') ? [] : [`${name}: members other than n and d`]),
      ...(HAN.test(texts.n ?? '') ? [] : [`${name}: no Chinese name`]),
      ...(HAN.test(texts.d ?? '') ? [] : [`${name}: no Chinese description`]),
    ])
    expect(problems).toEqual([])
  })

  it('covers every parameter the modules describe', () => {
    expect([...described].filter((name) => !zh[name])).toEqual([])
  })
})
