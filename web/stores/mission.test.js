import { createPinia, setActivePinia } from 'pinia'
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { loadLocaleMessages } from '../locales/index.js'
import { MISSION_READS, UNDO_LIMIT, useMissionStore } from './mission.js'
import { useVehiclesStore } from './vehicles.js'
import { downloadFile } from '../services/fileDownload.js'
import { createMissionTransfer } from '../services/mission/missionTransfer.js'
import { readMissionImport } from '../services/mission/missionImport.js'
import { LAND_AT, defaultTolSettings, landingArgs, landingPointFor, takeoffArgs } from '../services/mission/sequences.js'

vi.mock('../services/fileDownload.js', () => ({ downloadFile: vi.fn(() => Promise.resolve()) }))
vi.mock('../services/mission/missionImport.js', () => ({ readMissionImport: vi.fn() }))
// The real decision of the home move; a transfer whose members and dependencies the tests can see.
vi.mock('../services/mission/missionTransfer.js', async (importOriginal) => ({
  ...(await importOriginal()),
  createMissionTransfer: vi.fn((deps) => new Proxy({ deps }, {
    get: (target, name) => (name in target ? target[name] : (target[name] = vi.fn(() => Promise.resolve(name)))),
  })),
}))

const HOME = { lat: 22.5, lng: 113.9, alt: 12 }
// A row of the local list; seq comes from its place when the test sets the list.
const row = (command, lat = 0, lng = 0, alt = 50, extra = {}) =>
  ({ seq: 0, command, frame: command === 20 || command === 177 ? 2 : 3, param1: 0, param2: 0, param3: 0, param4: 0, lat, lng, alt, autocontinue: 1, ...extra })
const wp = (lat, lng, alt = 50, extra) => row(16, lat, lng, alt, extra)
const rtl = () => row(20)
const jump = (target) => row(177, 0, 0, 0, { param1: target })

let store

function given({ items = [], home, selected, focus = -1, ...rest } = {}) {
  store.items = items.map((item, i) => ({ ...item, seq: item.seq || i + 1 }))
  if (home) store.homePosition = { ...home }
  if (selected) store.selectRange(selected)
  if (focus !== -1) store.selectedIndex = focus
  Object.assign(store, rest)
  store.markMissionClean()
}

const brief = (items) => items.map((i) => [i.seq, i.command, i.lat, i.lng, i.alt, i.frame, i.param1])
const fileOf = (...lines) => ['QGC WPL 110', ...lines.map((l) => l.join('\t'))].join('\n')
const fileRow = (seq, command, lat, lng, alt, param1 = 0) => [seq, seq === 0 ? 1 : 0, seq === 0 ? 0 : 3, command, param1, 0, 0, 0, lat, lng, alt, 1]

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
  store = useMissionStore()
})
afterEach(() => vi.clearAllMocks())

describe('editing operations', () => {
  // [operation, before, op, after: {items (brief), selectedIndex, result, undo (an undo step recorded)}]
  it.each([
    ['appending to an empty list gives seq 1 at the default altitude', {}, (s) => s.addWaypoint(1, 2),
      { items: [[1, 16, 1, 2, 50, 3, 0]], selectedIndex: 0, result: expect.objectContaining({ seq: 1 }) }],
    ['appending after seq 7 gives 8', { items: [{ ...wp(1, 1), seq: 3 }, { ...wp(1, 2), seq: 7 }] }, (s) => s.addWaypoint(1, 3, 0),
      { items: [[3, 16, 1, 1, 50, 3, 0], [7, 16, 1, 2, 50, 3, 0], [8, 16, 1, 3, 0, 3, 0]], selectedIndex: 2 }],
    ['a command with its fields and default frame', {}, (s) => s.addWaypointWithCommand(1, 2, 22, 30, { param1: 15 }),
      { items: [[1, 22, 1, 2, 30, 3, 15]] }],
    ['inserting after -1 puts the row on top', { items: [wp(1, 1), wp(1, 2)] }, (s) => s.insertWaypoint(-1, 5, 5),
      { items: [[1, 16, 5, 5, 50, 3, 0], [2, 16, 1, 1, 50, 3, 0], [3, 16, 1, 2, 50, 3, 0]], selectedIndex: 0 }],
    ['inserting after a row outside the list does nothing', { items: [wp(1, 1)] }, (s) => s.insertWaypoint(1, 5, 5),
      { items: [[1, 16, 1, 1, 50, 3, 0]], undo: false, result: null }],
    ['removing the focused last row focuses the new last', { items: [wp(1, 1), wp(1, 2)], focus: 1 }, (s) => s.removeWaypoint(1),
      { items: [[1, 16, 1, 1, 50, 3, 0]], selectedIndex: 0 }],
    ['removing the only row leaves no focus', { items: [wp(1, 1)], focus: 0 }, (s) => s.removeWaypoint(0), { items: [], selectedIndex: -1 }],
    ['removing a row renumbers and the focus stays on its row', { items: [wp(1, 1), wp(1, 2), wp(1, 3)], focus: 2 }, (s) => s.removeWaypoint(0),
      { items: [[1, 16, 1, 2, 50, 3, 0], [2, 16, 1, 3, 50, 3, 0]], selectedIndex: 1 }],
    ['removing a row keeps the multiple selection on its rows', { items: [wp(1, 1), wp(1, 2), wp(1, 3)], selected: [0, 2] }, (s) => s.removeWaypoint(1),
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 1, 3, 50, 3, 0]], selectedIndex: 1, selection: [0, 1] }],
    ['removing outside the list does nothing', { items: [wp(1, 1)] }, (s) => s.removeWaypoint(-1), { items: [[1, 16, 1, 1, 50, 3, 0]], undo: false }],
    ['updating merges fields but keeps the number', { items: [wp(1, 1)] }, (s) => s.updateWaypoint(0, { alt: 80, seq: 9 }),
      { items: [[1, 16, 1, 1, 80, 3, 0]] }],
    ['moving the first row up does nothing', { items: [wp(1, 1), wp(1, 2)] }, (s) => s.moveUp(0), { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 1, 2, 50, 3, 0]], undo: false }],
    ['moving down swaps and selects there', { items: [wp(1, 1), wp(1, 2)] }, (s) => s.moveDown(0),
      { items: [[1, 16, 1, 2, 50, 3, 0], [2, 16, 1, 1, 50, 3, 0]], selectedIndex: 1 }],
    ['moving the last row down does nothing', { items: [wp(1, 1), wp(1, 2)] }, (s) => s.moveDown(1), { undo: false }],
    ['clearing keeps home, rally points and fence', { items: [wp(1, 1)], home: HOME, rallyPoints: [{ lat: 1, lng: 1, alt: 5 }], fencePoints: [{ lat: 1, lng: 1 }], error: 'old' },
      (s) => s.clearMission(), { items: [], selectedIndex: -1, home: HOME, rally: 1, fence: 1, error: '' }],
    ['clearing drops the selection of rows now gone', { items: [wp(1, 1)], selected: [0] }, (s) => s.clearMission(), { selection: [] }],
    ['delta altitude stops at 0; no-altitude rows are left', { items: [wp(1, 1, 3), rtl()], selected: [0, 1] }, (s) => s.setAltForSelected(-5, 'delta'),
      { items: [[1, 16, 1, 1, 0, 3, 0], [2, 20, 0, 0, 50, 2, 0]] }],
    ['set altitude rounds to centimetres', { items: [wp(1, 1, 3)], selected: [0] }, (s) => s.setAltForSelected(12.346), { items: [[1, 16, 1, 1, 12.35, 3, 0]] }],
    ['an altitude that is not a number does nothing', { items: [wp(1, 1, 3)], selected: [0] }, (s) => s.setAltForSelected('x'), { undo: false }],
    ['a new command takes its default frame where the old one had its own', { items: [wp(1, 1), wp(1, 2, 50, { frame: 0 })], selected: [0, 1] },
      (s) => s.setCommandForSelected(20), { items: [[1, 20, 1, 1, 50, 2, 0], [2, 20, 1, 2, 50, 0, 0]] }],
    ['a parameter goes only to commands that have it', { items: [wp(1, 1), rtl()], selected: [0, 1] }, (s) => s.setParamForSelected(1, 7),
      { items: [[1, 16, 1, 1, 50, 3, 7], [2, 20, 0, 0, 50, 2, 0]] }],
    ['parameter 5 is not offered', { items: [wp(1, 1)], selected: [0] }, (s) => s.setParamForSelected(5, 7), { undo: false }],
    ['the frame for all leaves commands without altitude', { items: [wp(1, 1), rtl()] }, (s) => s.setFrameForAll(10),
      { items: [[1, 16, 1, 1, 50, 10, 0], [2, 20, 0, 0, 50, 2, 0]] }],
    ['moving the selection wraps over the antimeridian and skips unplaced rows', { items: [wp(10, 179.5), rtl()], selected: [0, 1] },
      (s) => s.moveSelectedWaypoints(0.5, 1), { items: [[1, 16, 10.5, -179.5, 50, 3, 0], [2, 20, 0, 0, 50, 2, 0]] }],
    ['moving nothing selected records nothing', { items: [wp(1, 1)] }, (s) => s.moveSelectedWaypoints(1, 1), { undo: false }],
    ['shifting moves home, whose ground height is then unknown', { items: [wp(1, 1)], home: HOME }, (s) => s.shiftMission(1, 1),
      { items: [[1, 16, 2, 2, 50, 3, 0]], home: { lat: 23.5, lng: 114.9, alt: null } }],
    ['shifting an empty list without home does nothing', { home: HOME }, (s) => s.shiftMission(1, 1, false), { undo: false, home: HOME }],
    ['a copy with offset goes after the named seq', { items: [wp(1, 1), rtl()] }, (s) => s.copyMissionWithOffset(1, 0, 1),
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 2, 1, 50, 3, 0], [3, 20, 0, 0, 50, 2, 0], [4, 20, 0, 0, 50, 2, 0]] }],
    ['pasting with an empty clipboard does nothing', { items: [wp(1, 1)] }, (s) => s.pasteFromClipboard(0), { undo: false }],
    ['copy and paste at the end; the selection stays', { items: [wp(1, 1), wp(1, 2)], selected: [1] },
      (s) => { s.copySelectedToClipboard(); s.pasteFromClipboard(-1) },
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 1, 2, 50, 3, 0], [3, 16, 1, 2, 50, 3, 0]], selectedIndex: 1 }],
    ['removing the selection', { items: [wp(1, 1), wp(1, 2), wp(1, 3)], selected: [0, 2] }, (s) => s.removeSelected(),
      { items: [[1, 16, 1, 2, 50, 3, 0]], selectedIndex: -1, selection: [] }],
    ['duplicating the selection after its highest row', { items: [wp(1, 1), wp(1, 2), wp(1, 3)], selected: [1, 0] }, (s) => s.duplicateSelected(),
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 1, 2, 50, 3, 0], [3, 16, 1, 1, 50, 3, 0], [4, 16, 1, 2, 50, 3, 0], [5, 16, 1, 3, 50, 3, 0]] }],
    ['reversing one row does nothing', { items: [wp(1, 1)] }, (s) => s.reverseWaypoints(), { undo: false }],
    ['a takeoff goes on top at home', { items: [wp(1, 1)], home: HOME }, (s) => s.addTakeoff(),
      { items: [[1, 22, 22.5, 113.9, 50, 3, 15], [2, 16, 1, 1, 50, 3, 0]], selectedIndex: 0, result: true }],
    ['a second takeoff is refused', { items: [row(22, 1, 1)] }, (s) => s.addTakeoff(), { items: [[1, 22, 1, 1, 50, 3, 0]], result: false, undo: false }],
    ['a return to launch goes last without a position', { items: [wp(1, 1)] }, (s) => s.addRTL(),
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 20, 0, 0, 50, 2, 0]], selectedIndex: 1, result: true }],
    ['a second return to launch is refused', { items: [rtl()] }, (s) => s.addRTL(), { result: false, undo: false }],
    ['points append as one step; no altitude takes the default', { items: [wp(1, 1)] }, (s) => s.addWaypoints([{ lat: 2, lng: 2, alt: 0 }, { lat: 3, lng: 3, alt: 7 }, { lat: 4, lng: 4 }]),
      { items: [[1, 16, 1, 1, 50, 3, 0], [2, 16, 2, 2, 50, 3, 0], [3, 16, 3, 3, 7, 3, 0], [4, 16, 4, 4, 50, 3, 0]], undoSteps: 1 }],
  ])('%s', (_, before, op, after) => {
    given(before)
    const result = op(store)
    if (after.items) expect(brief(store.items)).toEqual(after.items)
    if ('selectedIndex' in after) expect(store.selectedIndex).toBe(after.selectedIndex)
    if ('result' in after) expect(result).toEqual(after.result)
    if (after.home) expect(store.homePosition).toEqual(after.home)
    if (after.rally) expect(store.rallyPoints).toHaveLength(after.rally)
    if (after.fence) expect(store.fencePoints).toHaveLength(after.fence)
    if ('error' in after) expect(store.error).toBe(after.error)
    if (after.selection) expect([...store.selectedIndices]).toEqual(after.selection)
    const recorded = after.undo ?? true
    expect(store.canUndo).toBe(recorded)
    expect(store.isDirty).toBe(recorded)
    if (after.undoSteps) {
      store.undo()
      expect(store.canUndo).toBe(false)
    }
  })

  it('jumps follow their targets through every kind of change', () => {
    given({ items: [wp(1, 1), wp(1, 2), wp(1, 3), jump(3)] })
    store.insertWaypoint(-1, 5, 5)
    expect(store.items[4].param1).toBe(4)
    store.moveUp(3)
    expect(store.items[4].param1).toBe(3)
    store.reverseWaypoints()
    expect(brief(store.items).map(([seq, command, , , , , param1]) => [seq, command, param1]))
      .toEqual([[1, 177, 3], [2, 16, 0], [3, 16, 0], [4, 16, 0], [5, 16, 0]])
    store.removeWaypoint(2)
    expect(store.items[0].param1).toBe(3)
  })

  it('operations leave the rows of earlier snapshots as they were', () => {
    given({ items: [wp(1, 1), wp(1, 2)] })
    const before = store.items
    store.moveWaypoint(0, 9, 9)
    store.setAltForSelected(1)
    store.selectRange([0, 1])
    store.setAltForSelected(5, 'delta')
    expect(brief(before)).toEqual([[1, 16, 1, 1, 50, 3, 0], [2, 16, 1, 2, 50, 3, 0]])
    store.undo()
    store.undo()
    expect(store.items).toBe(before)
  })
})

describe('takeoff and landing sequences', () => {
  const rows = (items) => items.map((i) => [i.seq, i.command, i.alt, i.param1, i.param2])
  const placed = (items) => items.map((i) => [i.lat, i.lng])
  // Two waypoints about 1 km apart, flying east, north-east of home.
  const EASTBOUND = [wp(22.51, 113.91), wp(22.51, 113.92)]
  const lastLand = (s) => s.items[s.items.length - 1]

  // [operation, before, op, after: {rows, selectedIndex, selection, result, check (more on the store), undo}]
  it.each([
    ['a takeoff with its loiter climb goes first at home; the selection stays on its rows',
      { items: [wp(1, 1), wp(1, 2)], home: HOME, selected: [1] },
      (s) => s.addTakeoffSequence({ alt: 40, pitch: 12, loiterClimb: true, loiterClimbAlt: 90, loiterClimbRadius: 70, frame: 10 }),
      { rows: [[1, 22, 40, 12, 0], [2, 31, 90, 0, 70], [3, 16, 50, 0, 0], [4, 16, 50, 0, 0]], selectedIndex: 0, selection: [3], result: true,
        check: (s) => {
          expect(placed(s.items.slice(0, 2))).toEqual([[HOME.lat, HOME.lng], [HOME.lat, HOME.lng]])
          expect(s.items.slice(0, 2).map((i) => i.frame)).toEqual([10, 10])
        } }],
    ['a takeoff without an altitude takes the default one, at 0, 0 without home', { defaultAlt: 70 }, (s) => s.addTakeoffSequence(),
      { rows: [[1, 22, 70, 15, 0]], check: (s) => expect(placed(s.items)).toEqual([[0, 0]]) }],
    ['a takeoff is refused while the mission has one anywhere', { items: [wp(1, 1), row(84, 1, 1)], home: HOME }, (s) => s.addTakeoffSequence(),
      { result: false, undo: false }],
    ['a plane landing on the last waypoint loiters back along the last leg', { items: EASTBOUND, home: HOME },
      (s) => s.addLandingSequence({ landLat: 22.51, landLng: 113.92 }),
      { rows: [[1, 16, 50, 0, 0], [2, 16, 50, 0, 0], [3, 189, 50, 0, 0], [4, 31, 50, 1, 60], [5, 16, 20, 0, 0], [6, 21, 0, 30, 0]],
        selectedIndex: 5, result: true,
        check: (s) => {
          const [, , marker, loiter, guide, land] = s.items
          expect(marker.lat).toBeCloseTo(22.51, 5)
          expect(loiter.lng).toBeLessThan(guide.lng)
          expect(guide.lng).toBeLessThan(land.lng)
          expect(loiter.lng).toBeGreaterThan(113.91)
        } }],
    ['a copter lands once at the point', { items: [wp(1, 1)], home: HOME },
      (s) => s.addLandingSequence({ landLat: 1, landLng: 2, landAlt: 3, vehicleType: 'copter' }),
      { rows: [[1, 16, 50, 0, 0], [2, 21, 3, 0, 0]], selectedIndex: 1, check: (s) => expect(placed([lastLand(s)])).toEqual([[1, 2]]) }],
    ['a plane without an approach direction is refused', { home: HOME },
      (s) => s.addLandingSequence({ landLat: HOME.lat, landLng: HOME.lng }), { result: false, undo: false }],
    ['a landing without a point is refused', { items: [wp(1, 1)], home: HOME }, (s) => s.addLandingSequence({ vehicleType: 'copter' }),
      { result: false, undo: false }],
    ['removing the takeoff sequence renumbers what follows', { items: [row(22, 1, 1), row(31, 1, 1), wp(1, 2)], selected: [2] },
      (s) => s.removeTakeoffSequence(), { rows: [[1, 16, 50, 0, 0]], selectedIndex: -1, selection: [0], result: true }],
    ['a takeoff that is not first stays', { items: [wp(1, 1), row(22, 1, 1)] }, (s) => s.removeTakeoffSequence(), { result: false, undo: false }],
    ['removing the landing sequence keeps the waypoint before it', { items: [wp(1, 1), row(189, 1, 2), row(31, 1, 2), wp(1, 3), row(21, 1, 4)], selected: [0, 3] },
      (s) => s.removeLandingSequence(), { rows: [[1, 16, 50, 0, 0]], selectedIndex: 0, selection: [0], result: true }],
    ['removing a list that is all landing leaves no focus', { items: [row(31, 1, 1), row(21, 1, 1)] }, (s) => s.removeLandingSequence(),
      { rows: [], selectedIndex: -1 }],
    ['a lone waypoint after a land keeps everything', { items: [wp(1, 1), row(21, 1, 1), wp(1, 2)] }, (s) => s.removeLandingSequence(),
      { result: false, undo: false }],
    ['removing from an empty mission does nothing', {}, (s) => s.removeTakeoffSequence() || s.removeLandingSequence(),
      { result: false, undo: false }],
  ])('%s', (_, before, op, after) => {
    given(before)
    const itemsBefore = store.items
    const result = op(store)
    if (after.rows) expect(rows(store.items)).toEqual(after.rows)
    if ('selectedIndex' in after) expect(store.selectedIndex).toBe(after.selectedIndex)
    if (after.selection) expect([...store.selectedIndices]).toEqual(after.selection)
    if ('result' in after) expect(result).toBe(after.result)
    after.check?.(store)
    const recorded = after.undo ?? true
    expect(store.isDirty).toBe(recorded)
    expect(store.canUndo).toBe(recorded)
    if (!recorded) {
      expect(store.items).toBe(itemsBefore)
      return
    }
    store.undo()
    expect(store.items).toBe(itemsBefore)
    expect(store.canUndo).toBe(false)
  })

  it('"Add Takeoff + Landing" for a copter with home and no waypoints, landing at home', () => {
    given({ home: HOME })
    const settings = defaultTolSettings('copter')
    const point = landingPointFor({ landAt: LAND_AT.HOME, navPoints: store.navWaypoints, home: store.homePosition })
    expect(store.addTakeoffSequence(takeoffArgs(settings))).toBe(true)
    expect(store.addLandingSequence(landingArgs(settings, point))).toBe(true)
    expect(rows(store.items)).toEqual([[1, 22, 50, 15, 0], [2, 21, 0, 0, 0]])
    expect(placed(store.items)).toEqual([[HOME.lat, HOME.lng], [HOME.lat, HOME.lng]])
  })
})

describe('selection', () => {
  it.each([
    ['one', (s) => s.selectOne(2), 2, [2]],
    ['none', (s) => s.selectOne(-1), -1, []],
    ['toggle on', (s) => { s.selectOne(1); s.selectToggle(3) }, 3, [1, 3]],
    ['toggle off the last leaves no focus', (s) => { s.selectOne(1); s.selectToggle(1) }, -1, []],
    ['a range focuses its last', (s) => s.selectRange([3, 1]), 1, [3, 1]],
    ['an empty range', (s) => s.selectRange([]), -1, []],
  ])('%s', (_, op, focus, selection) => {
    op(store)
    expect(store.selectedIndex).toBe(focus)
    expect([...store.selectedIndices]).toEqual(selection)
    for (const i of selection) expect(store.isSelected(i)).toBe(true)
  })
})

describe('undo history', () => {
  it('keeps the last 50 changes; a new change after an undo empties the redo history', () => {
    for (let i = 0; i <= UNDO_LIMIT; i++) store.addWaypoint(1, i)
    for (let i = 0; i < UNDO_LIMIT; i++) store.undo()
    expect(store.canUndo).toBe(false)
    expect(store.items).toHaveLength(1)
    store.redo()
    expect(store.items).toHaveLength(2)
    expect(store.canRedo).toBe(true)
    store.addWaypoint(2, 2)
    expect(store.canRedo).toBe(false)
  })

  it('undo after setHome restores the previous home and items; redo brings them back', () => {
    given({ items: [wp(1, 1)], home: HOME })
    store.addWaypoint(2, 2)
    store.setHome(5, 6, 7)
    store.undo()
    expect(store.homePosition).toEqual(HOME)
    store.undo()
    expect(store.items).toHaveLength(1)
    store.redo()
    store.redo()
    expect(store.homePosition).toEqual({ lat: 5, lng: 6, alt: 7 })
    expect(store.items).toHaveLength(2)
  })

  it('keeps selection, rally points, fence and isDirty when restoring', () => {
    given({ items: [wp(1, 1)] })
    store.addWaypoint(2, 2)
    store.selectRange([0, 1])
    store.addRallyPoint(1, 1)
    store.markMissionClean()
    store.undo()
    expect([...store.selectedIndices]).toEqual([0, 1])
    expect(store.rallyPoints).toHaveLength(1)
    expect(store.isDirty).toBe(false)
  })
})

describe('home', () => {
  it('a vehicle report is no undo step, leaves isDirty and becomes the home of the whole history', () => {
    given({ items: [wp(1, 1)], home: HOME })
    store.setHome(1, 1, 1)
    store.addWaypoint(2, 2)
    store.undo()
    store.markMissionClean()
    store.onHomePosition(30, 40, 50)
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
    expect(store.vehicleHome).toEqual({ lat: 30, lng: 40, alt: 50 })
    expect(store.isDirty).toBe(false)
    store.redo()
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
    store.undo()
    store.undo()
    expect(store.canUndo).toBe(false)
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
    expect(store.items).toHaveLength(1)
  })

  it.each([
    ['the same report again', [30 + 5e-8, 40, 50.04], { lat: 5, lng: 6, alt: 7 }],
    ['a moved latitude', [30 + 2e-7, 40, 50], { lat: 30 + 2e-7, lng: 40, alt: 50 }],
    ['a moved altitude', [30, 40, 50.1], { lat: 30, lng: 40, alt: 50.1 }],
  ])('after a planned home, %s', (_, report, home) => {
    store.onHomePosition(30, 40, 50)
    store.setHome(5, 6, 7)
    store.onHomePosition(...report)
    expect(store.homePosition).toEqual(home)
  })

  it('a home without a known altitude takes the terrain\'s once, as no undo step', () => {
    store.setHome(1, 2)
    expect(store.homePosition).toEqual({ lat: 1, lng: 2, alt: null })
    store.fillHomeAltitude(33)
    store.fillHomeAltitude(44)
    expect(store.homePosition).toEqual({ lat: 1, lng: 2, alt: 33 })
    store.undo()
    expect(store.canUndo).toBe(false)
    expect(store.hasHome).toBe(false)
    store.fillHomeAltitude(55)
    expect(store.homePosition.alt).toBeNull()
  })

  it('reads HOME_POSITION in degrees and metres', () => {
    const [method, args] = MISSION_READS.HOME_POSITION
    expect(method).toBe('onHomePosition')
    expect(args({ latitude: 223784897, longitude: -1135485280, altitude: 12345 })).toEqual([22.3784897, -113.548528, 12.345])
  })
})

describe('derived figures', () => {
  // Two points 0.01 deg of latitude apart are about 1111.95 m apart.
  it.each([
    ['one navigation waypoint with home', { items: [wp(0.01, 0)], home: { lat: 0.02, lng: 0, alt: 0 } }, { totalDistance: 0, totalDistanceStr: '0 m', estimatedFlightTimeStr: '--' }],
    ['home counts before the first waypoint', { items: [wp(0.01, 0), rtl(), wp(0.02, 0)], home: { lat: 0, lng: 0.0000001, alt: 0 } }, { totalDistanceStr: '2.22 km' }],
    ['unplaced rows are not measured', { items: [wp(0.01, 0), wp(0, 0), wp(0.02, 0)] }, { totalDistanceStr: '1.11 km', navCount: 2 }],
    ['max altitude counts every item and never goes below 0', { items: [row(20, 0, 0, 120), wp(1, 1, -5)] }, { maxAlt: 120 }],
    ['max altitude of nothing', { items: [wp(1, 1, -5)] }, { maxAlt: 0 }],
    ['a VTOL takeoff is a takeoff', { items: [row(84, 1, 1)] }, { hasTakeoff: true, hasRTL: false }],
  ])('%s', (_, before, figures) => {
    given(before)
    const { navCount, ...rest } = figures
    expect(store).toMatchObject(rest)
    if (navCount) expect(store.getNavWaypointPolygon()).toHaveLength(navCount)
  })

  it.each([
    [999.6, '1000 m'],
    [1000, '1.00 km'],
    [1249.4, '1.25 km'],
  ])('%s m reads %s', async (metres, text) => {
    const { formatDistance } = await import('./mission.js')
    expect(formatDistance(metres)).toBe(text)
  })

  it.each([
    [6000, 10, '10m 0s'],
    [1196, 10, '2m 0s'],
    [37200, 10, '1h 2m'],
    [100, 0, '--'],
  ])('%s m at %s m/s takes %s', async (metres, speed, text) => {
    const { formatFlightTime } = await import('./mission.js')
    expect(formatFlightTime(metres, speed)).toBe(text)
  })

  it('keeps the cruise speed across runs, and 10 m/s without one', () => {
    expect(store.cruiseSpeed).toBe(10)
    store.setCruiseSpeed(4)
    setActivePinia(createPinia())
    expect(useMissionStore().cruiseSpeed).toBe(4)
    localStorage.setItem('mission-cruise-speed', 'fast')
    setActivePinia(createPinia())
    expect(useMissionStore().cruiseSpeed).toBe(10)
  })
})

describe('waypoint files', () => {
  it('a load replaces the mission as one undo step, numbered 1..n with its jumps following', () => {
    given({ items: [wp(1, 1), wp(1, 2), wp(1, 3)], home: HOME })
    store.loadFromFile(fileOf(fileRow(0, 16, 22.1, 113.1, 40), fileRow(1, 16, 22.2, 113.2, 50), fileRow(2, 177, 0, 0, 0, 5),
      fileRow(5, 16, 22.3, 113.3, 60)).replace(/\n/g, '\r\n'))
    expect(brief(store.items)).toEqual([[1, 16, 22.2, 113.2, 50, 3, 0], [2, 177, 0, 0, 0, 3, 3], [3, 16, 22.3, 113.3, 60, 3, 0]])
    expect(store.homePosition).toEqual({ lat: 22.1, lng: 113.1, alt: 40 })
    store.addWaypoint(1, 1)
    expect(store.items[3].seq).toBe(4)
    store.undo()
    store.undo()
    expect(store.canUndo).toBe(false)
    expect(store.items).toHaveLength(3)
    expect(store.homePosition).toEqual(HOME)
  })

  it.each([
    ['an unset home row', fileRow(0, 16, 0, 0, 0), { lat: 0, lng: 0, alt: null }],
    ['a home row at 0 m: altitude unknown', fileRow(0, 16, 1, 2, 0), { lat: 1, lng: 2, alt: null }],
  ])('%s', (_, homeRow, home) => {
    given({ home: HOME })
    store.loadFromFile(fileOf(homeRow, fileRow(1, 16, 1, 1, 10)))
    expect(store.homePosition).toEqual(home)
  })

  it.each([
    ['no header', 'hello\n1\t0', 'Invalid waypoints file format'],
    ['no rows', 'QGC WPL 110\n', 'Empty waypoints file'],
    ['a bad row', fileOf(fileRow(1, 16, 1, 1, 10), [2, 0, 3, 16, 0, 0, 0, 0, 91, 1, 10, 1]), 'Invalid waypoints file: line 3 has an invalid lat'],
  ])('%s leaves the mission and shows its error', (_, text, message) => {
    given({ items: [wp(1, 1)] })
    expect(() => store.loadFromFile(text)).toThrow()
    expect(store.error).toBe(message)
    expect(store.items).toHaveLength(1)
    expect(store.canUndo).toBe(false)
  })

  it('saves home and items under a dated name, and loads them back the same', async () => {
    given({ items: [wp(22.37848970, 113.548528, 50.123456, { param2: 0.12345678 }), jump(1), rtl()], home: { lat: 22.1, lng: 113.1, alt: null } })
    await store.saveToFile(new Date(2025, 2, 1, 14, 12))
    const [blob, name] = downloadFile.mock.calls[0]
    expect(name).toBe('mission_20250301_1412.waypoints')
    const text = await blob.text()
    expect(text.split('\n')[1]).toBe('0\t1\t0\t16\t0.00000000\t0.00000000\t0.00000000\t0.00000000\t22.10000000\t113.10000000\t0.000000\t1')
    const saved = store.items
    store.loadFromFile(text)
    expect(store.items).toMatchObject(saved)
  })

  it.each([
    ['points append as one step', { kind: 'append', points: [{ lat: 1, lng: 2, alt: 0 }, { lat: 3, lng: 4, alt: 9 }] }, [[2, 16, 1, 2, 50, 3, 0], [3, 16, 3, 4, 9, 3, 0]]],
    ['rows replace as one step', { kind: 'replace', rows: [{ ...wp(1, 2), seq: 4, current: 0 }] }, [[1, 16, 1, 2, 50, 3, 0]]],
  ])('an import: %s', async (_, result, added) => {
    given({ items: [wp(9, 9)] })
    readMissionImport.mockResolvedValue(result)
    await store.importFile('a.kml', 'data')
    expect(readMissionImport).toHaveBeenCalledWith('a.kml', 'data')
    expect(brief(store.items).slice(-added.length)).toEqual(added)
    store.undo()
    expect(brief(store.items)).toEqual([[1, 16, 9, 9, 50, 3, 0]])
  })

  it('an import error shows its translated text and is passed on', async () => {
    const { MissionFileError } = await import('../services/mission/waypointFile.js')
    readMissionImport.mockRejectedValue(new MissionFileError('noKmlPoints'))
    await expect(store.importFile('a.kml', '')).rejects.toThrow('No waypoints found in KML')
    expect(store.error).toBe('No waypoints found in KML')
  })
})

describe('rally points and fence', () => {
  it.each([
    ['adding a vertex', (s) => s.addFencePoint(1, 1)],
    ['removing a vertex', (s) => s.removeFencePoint(0)],
    ['moving a vertex', (s) => s.updateFencePoint(0, { lat: 2 })],
    ['a circle', (s) => s.setFenceCircle(300)],
    ['clearing', (s) => s.clearFence()],
  ])('%s drops the kept fence, without an undo step', (_, edit) => {
    given({ home: HOME, fencePoints: [{ lat: 0, lng: 1 }], fenceKept: { rows: [], zones: [] } })
    edit(store)
    expect(store.fenceKept).toBeNull()
    expect(store.canUndo).toBe(false)
    expect(store.isDirty).toBe(false)
  })

  it.each([
    ['removing outside the list', (s) => s.removeFencePoint(4)],
    ['a circle without home', (s) => expect(s.setFenceCircle(300)).toBe(false)],
  ])('%s keeps the fence as it was', (_, edit) => {
    given({ fencePoints: [{ lat: 0, lng: 1 }], fenceKept: { rows: [], zones: [] } })
    edit(store)
    expect(store.fenceKept).not.toBeNull()
    expect(store.fenceCircleRadius).toBe(0)
    expect(store.fencePoints).toHaveLength(1)
  })

  it('clearing the fence empties vertices, return point and circle', () => {
    given({ home: HOME, fencePoints: [{ lat: 0, lng: 1 }], fenceReturn: { lat: 1, lng: 1, alt: 5 } })
    store.setFenceCircle(300)
    store.clearFence()
    expect(store).toMatchObject({ fencePoints: [], fenceReturn: null, fenceCircleRadius: 0 })
  })

  it('rally points take the default altitude', () => {
    store.setDefaultAlt(70)
    store.addRallyPoint(1, 1)
    store.addRallyPoint(2, 2, 0)
    store.updateRallyPoint(1, { lat: 3 })
    store.removeRallyPoint(0)
    expect(store.rallyPoints).toEqual([{ lat: 3, lng: 2, alt: 0 }])
    store.clearRallyPoints()
    expect(store.rallyPoints).toEqual([])
  })
})

describe('the transfer it hosts', () => {
  const deps = () => createMissionTransfer.mock.calls.at(-1)[0]

  it('hands its members on to the transfer', async () => {
    store.setCurrentOnFC(3)
    await expect(store.uploadAll()).resolves.toBe('uploadAll')
    const transfer = createMissionTransfer.mock.results.at(-1).value
    expect(transfer.setCurrentOnFC).toHaveBeenCalledWith(3)
    expect(deps().protocol()).toBeNull()
  })

  it('a downloaded mission is one undo step, clean, with the vehicle\'s home in the whole history', () => {
    given({ items: [wp(1, 1)], home: HOME })
    store.addWaypoint(2, 2)
    deps().host.applyMission({ items: [{ ...wp(5, 5), seq: 1 }, { ...jump(1), seq: 2 }], home: { lat: 30, lng: 40, alt: 50 } })
    expect(brief(store.items)).toEqual([[1, 16, 5, 5, 50, 3, 0], [2, 177, 0, 0, 0, 2, 1]])
    expect(store.vehicleHome).toEqual({ lat: 30, lng: 40, alt: 50 })
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
    expect(store.isDirty).toBe(false)
    expect(store.homeMoveOnUpload).toBeNull()
    store.undo()
    expect(store.items).toHaveLength(2)
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
    deps().host.applyMission({ items: [], home: null })
    expect(store.items).toEqual([])
    expect(store.homePosition).toEqual({ lat: 30, lng: 40, alt: 50 })
  })

  it('gives the transfer copies and takes its status', () => {
    given({ items: [wp(1, 1)], home: HOME, fencePoints: [{ lat: 1, lng: 1 }], rallyPoints: [{ lat: 2, lng: 2, alt: 3 }] })
    const { host } = deps()
    const mission = host.missionSnapshot()
    expect(mission).toEqual({ items: store.items, home: HOME, vehicleHome: null, armed: false })
    expect(mission.items).not.toBe(store.items)
    expect(host.fenceSnapshot()).toEqual({ points: [{ lat: 1, lng: 1 }], circleRadius: 0, home: HOME, returnPoint: null, kept: null })
    expect(host.rallySnapshot()).toEqual([{ lat: 2, lng: 2, alt: 3 }])
    host.status({ uploading: true, progress: 40, error: 'x' })
    expect(store).toMatchObject({ uploading: true, progress: 40, error: 'x', loading: false })
    host.applyFence({ points: [{ lat: 5, lng: 5 }], circleRadius: 100, returnPoint: { lat: 1, lng: 2, alt: 3 }, kept: { rows: [1], zones: [] } })
    expect(store).toMatchObject({ fencePoints: [{ lat: 5, lng: 5 }], fenceCircleRadius: 100, fenceReturn: { lat: 1, lng: 2, alt: 3 }, fenceKept: { rows: [1], zones: [] } })
    host.setCurrentWaypoint(4)
    expect(store.currentWaypoint).toBe(4)
    store.addWaypoint(1, 1)
    host.uploaded(1)
    expect(store.isDirty).toBe(true)
    host.uploaded(0)
    expect(store.isDirty).toBe(false)
  })

  it('moves the vehicle\'s home on upload only while disarmed and with a known altitude', () => {
    const vehicles = useVehiclesStore()
    const device = vehicles.ensureDevice(1, 1)
    store.onHomePosition(30, 40, 50)
    expect(store.homeMoveOnUpload).toBeNull()
    store.setHome(31, 40)
    expect(store.homeMoveOnUpload).toBeNull()
    store.fillHomeAltitude(20)
    expect(store.homeMoveOnUpload).toEqual({ lat: 31, lng: 40, alt: 20 })
    device.telemetry.armed = true
    expect(store.homeMoveOnUpload).toBeNull()
    expect(deps().host.missionSnapshot().armed).toBe(true)
  })
})
