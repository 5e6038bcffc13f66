import { describe, expect, it } from 'vitest'
import {
  acroLit, addRange, assignAuto, awaitingChannel, buildModeList, canAddRange, modeState, removeRange, saveList, visibleSections,
} from './modeList.js'

const range = (id, auxChannelIndex, start, end) => ({ id, auxChannelIndex, range: { start, end } })
const EMPTY = range(0, 0, 900, 900)
const names = (sections) => sections.map((s) => [s.key, s.modes.map((m) => m.name)])
const allModes = (sections) => sections.flatMap((s) => s.modes)

describe('the mode list', () => {
  it('puts the modes into their sections in section order, the rest under Other in the controller order', () => {
    // MULTI FUNCTION (61) is in no section; 999 is unknown and skipped.
    const sections = buildModeList({ ids: [61, 13, 0, 999, 12, 1, 51], ranges: [] })
    expect(names(sections)).toEqual([
      ['arming', ['ARM', 'PREARM']], ['flightModes', ['ANGLE', 'MANUAL']], ['beeper', ['BEEPER']], ['other', ['MULTI FUNCTION']],
    ])
    // The position in the controller's list (the active-mode bit) counts the skipped id too.
    expect(allModes(sections).map((m) => [m.name, m.position])).toEqual([
      ['ARM', 2], ['PREARM', 6], ['ANGLE', 5], ['MANUAL', 4], ['BEEPER', 1], ['MULTI FUNCTION', 0],
    ])
  })

  it('takes a name the controller lists twice once in its section and once under Other', () => {
    expect(names(buildModeList({ ids: [1, 1], ranges: [] }))).toEqual([['flightModes', ['ANGLE']], ['other', ['ANGLE']]])
  })

  it.each([
    ['plain', {}, ['NAV POSHOLD', 'CAMERA CONTROL 1', 'CAMERA CONTROL 2', 'CAMERA CONTROL 3']],
    ['on an airplane', { airplane: true }, ['NAV LOITER', 'CAMERA CONTROL 1', 'CAMERA CONTROL 2', 'CAMERA CONTROL 3']],
    ['with a RunCam port', { runcam: true }, ['NAV POSHOLD', 'CAMERA WI-FI', 'CAMERA POWER', 'CAMERA CHANGE MODE']],
  ])('names the modes %s', (_, options, expected) => {
    const sections = buildModeList({ ids: [11, 39, 40, 41], ranges: [], ...options })
    expect(allModes(sections).map((m) => m.name)).toEqual(expected)
    // Still sorted by the controller's own names.
    expect(sections.map((s) => s.key)).toEqual(['navigationModes', 'fpvCameraModes'])
  })

  it("gives each mode its used ranges with their place in the store's list", () => {
    const ranges = [range(0, 0, 1700, 2100), EMPTY, range(1, 1, 1300, 1700), range(1, 2, 1500, 1500), range(1, 3, 900, 1200)]
    const [arm, angle] = allModes(buildModeList({ ids: [0, 1], ranges }))
    expect(arm.ranges.map((r) => r.slot)).toEqual([0])
    expect(angle.ranges.map((r) => [r.slot, r.auxChannelIndex])).toEqual([[2, 1], [4, 3]])
  })
})

describe('the mode state and the ACRO badge', () => {
  // Channel 6 (range channel 1) reads 1500; channel 7 reads nothing.
  const valueOf = (aux) => ({ 1: 1500 })[aux] ?? null
  const mode = (boxName, ...ranges) => ({ boxName, ranges: ranges.map(([auxChannelIndex, start, end]) => ({ auxChannelIndex, range: { start, end } })) })

  it.each([
    ['no ranges', mode('ANGLE'), true, 'none', true],
    ['its active bit set', mode('ANGLE', [2, 1700, 2100]), true, 'on', false],
    ['its channel inside the range, bit clear', mode('ANGLE', [1, 1300, 1700]), false, 'inRange', false],
    ['its channel on the range edge', mode('HORIZON', [1, 1500, 1700]), false, 'inRange', false],
    ['its channel outside the range', mode('ANGLE', [1, 1700, 2100]), false, 'off', true],
    ['a range on a channel not reported', mode('ANGLE', [2, 900, 2100]), false, 'off', true],
    ['a range still on AUTO', mode('ANGLE', [-1, 900, 2100]), false, 'off', true],
    ['a second range holding', mode('NAV RTH', [1, 1700, 2100], [1, 1400, 1600]), false, 'inRange', false],
    ['a mode that does not level, in range', mode('BEEPER', [1, 1300, 1700]), false, 'inRange', true],
    ['a mode that does not level, on', mode('AIR MODE', [1, 1700, 2100]), true, 'on', true],
  ])('%s', (_, m, active, state, acro) => {
    expect(modeState(m, { active, valueOf })).toBe(state)
    expect(acroLit([{ modes: [m] }], () => modeState(m, { active, valueOf }))).toBe(acro)
  })
})

describe('hiding unused modes', () => {
  const sections = [
    { key: 'arming', modes: [{ name: 'ARM', ranges: [{}] }, { name: 'PREARM', ranges: [] }] },
    { key: 'beeper', modes: [{ name: 'BEEPER', ranges: [] }] },
  ]

  it.each([
    ['off', sections, false, [['arming', true, ['ARM', 'PREARM']], ['beeper', true, ['BEEPER']]]],
    ['on: only modes with ranges, without headers', sections, true, [['arming', false, ['ARM']]]],
    ['on while no mode has a range: everything', [sections[1]], true, [['beeper', true, ['BEEPER']]]],
  ])('%s', (_, given, hide, expected) => {
    expect(visibleSections(given, hide).map((s) => [s.key, s.header, s.modes.map((m) => m.name)])).toEqual(expected)
  })
})

describe('editing and saving the ranges', () => {
  // Ten reported slots: two of ARM, one of ANGLE, five of BEEPER, two of NAV RTH.
  const TEN = [
    range(0, 0, 1700, 2100), range(13, 3, 1300, 1500), range(1, 1, 1300, 1700), range(13, 3, 1500, 1700),
    range(10, 2, 1700, 2100), range(0, 4, 900, 1100), range(13, 3, 1700, 1900), range(13, 3, 1900, 2100),
    range(10, 5, 900, 1000), range(13, 4, 900, 1000),
  ]
  const IDS = [0, 1, 10, 13]
  const list = (ranges) => buildModeList({ ids: IDS, ranges })

  it('sends the ranges in display order, then empty ranges for the two deleted of ten', () => {
    const ranges = removeRange(removeRange(TEN, 6), 1)
    const sent = saveList(list(ranges), TEN.length)
    expect(sent).toEqual([
      range(0, 0, 1700, 2100), range(0, 4, 900, 1100), range(1, 1, 1300, 1700), range(10, 2, 1700, 2100), range(10, 5, 900, 1000),
      range(13, 3, 1500, 1700), range(13, 3, 1900, 2100), range(13, 4, 900, 1000), EMPTY, EMPTY,
    ])
  })

  it('adds a range on AUTO from 1300 to 1700 that counts against the reported slots', () => {
    const ranges = addRange(TEN.slice(0, 9), 1)
    const angle = allModes(list(ranges)).find((m) => m.name === 'ANGLE')
    expect(angle.ranges.map((r) => [r.auxChannelIndex, r.range])).toEqual([[1, { start: 1300, end: 1700 }], [-1, { start: 1300, end: 1700 }]])
    expect(awaitingChannel(list(ranges))).toEqual(['ANGLE'])
    expect([canAddRange(list(ranges), 10), canAddRange(list(ranges), 11)]).toEqual([false, true])
  })

  it('counts only ranges of listed modes against the slots', () => {
    // A range of a mode the controller no longer reports is not sent, so its slot is free.
    expect(canAddRange(list([...TEN.slice(0, 9), range(62, 0, 900, 2100)]), 10)).toBe(true)
  })

  it('puts the detected channel on every range waiting on AUTO and on no other', () => {
    const ranges = assignAuto(addRange(addRange([range(0, 0, 1700, 2100)], 1), 13), 2)
    expect(ranges.map((r) => r.auxChannelIndex)).toEqual([0, 2, 2])
    expect(awaitingChannel(list(ranges))).toEqual([])
  })
})
