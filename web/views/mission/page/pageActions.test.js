import { createPinia, setActivePinia } from 'pinia'
import { describe, expect, it, vi } from 'vitest'
import { checkMission } from '../../../services/mission/missionCheck.js'
import { useMissionStore } from '../../../stores/mission.js'
import {
  applyPattern, askThenRemovePoint, menuPlacement, askThenUpload, clearNotes, editModeFor, firmwareNoticeShown, movedPoint, overlayOpen, panelWidth,
  pointUploadQuestion, ratioAt, readPanelState, runTransfer, shortcutFor, uploadConfirmation, uploadCounts,
} from './pageActions.js'

const t = (key, params) => (params && Object.keys(params).length ? `${key} ${JSON.stringify(params)}` : key)
const HOME = { lat: 47.3977, lng: 8.5456, alt: 488 }
const wp = (seq, lat = HOME.lat + seq * 0.001) => ({ seq, command: 16, frame: 3, lat, lng: HOME.lng, alt: 30, param1: 0, param2: 0, param3: 0, param4: 0 })
const takeoff = { ...wp(1, HOME.lat), command: 22 }

describe('the map edit mode', () => {
  it.each([
    ['mission', null, false, 'waypoint'],
    ['rally', null, false, 'rally'],
    ['fence', null, false, 'fence'],
    ['mission', 'survey', false, 'survey'],
    ['rally', 'corridor', false, 'corridor'],
    ['mission', 'circle', false, 'circle'],
    ['mission', 'tol', false, 'landing'],
    // the shift draws nothing of its own
    ['fence', 'shift', false, 'fence'],
    ['mission', 'shift', false, 'waypoint'],
    ['mission', 'survey', true, 'none'],
    ['rally', null, true, 'none'],
  ])('tab %s, tool %s, set-home %s: %s', (tab, tool, settingHome, mode) => {
    expect(editModeFor({ tab, tool, settingHome })).toBe(mode)
  })
})

describe('the upload confirmation', () => {
  const store = (fields) => ({ items: [], fencePoints: [], rallyPoints: [], fenceCircleRadius: 0, fenceReturn: null, fenceKept: null, ...fields })
  const confirmation = ({ mission = {}, home = HOME, homeMove = null, armed = false } = {}) => {
    const counts = uploadCounts(store(mission))
    const findings = checkMission({ items: mission.items ?? [], home })
    return uploadConfirmation({ counts, findings, hasHome: !!home, homeMove, armed })
  }
  const lines = (summary) => summary.lines.map((line) => line.key.split('.').pop())
  const fence = [{ lat: 1, lng: 2 }, { lat: 1, lng: 3 }, { lat: 2, lng: 3 }]

  it.each([
    ['a checked mission', { items: [takeoff, wp(2), { ...wp(3), command: 20 }] }, HOME, null, ['waypoints']],
    // the check's no-home error
    ['a mission without home', { items: [takeoff, wp(2)] }, null, 'errors', ['waypoints']],
    ['a takeoff below 5 m', { items: [{ ...takeoff, alt: 2 }, wp(2)] }, HOME, 'errors', ['waypoints']],
    ['rally points only, without home', { rallyPoints: [{ lat: 1, lng: 2, alt: 30 }] }, null, null, ['rally']],
    ['nothing at all', {}, HOME, 'empty', []],
    ['fence, circle and return point', { fencePoints: fence, fenceCircleRadius: 300, fenceReturn: { lat: 1, lng: 2 } }, HOME, null,
      ['fenceVertices', 'fenceCircle', 'fenceReturn']],
    // a downloaded fence the editor cannot show goes back instead of what the editor holds
    ['a fence kept as downloaded', { fencePoints: fence, fenceKept: { rows: [{}, {}, {}, {}] } }, HOME, null, ['fenceKept']],
    ['a return point alone', { fenceReturn: { lat: 1, lng: 2 } }, HOME, null, ['fenceReturn']],
  ])('%s', (_, mission, home, blocked, names) => {
    const summary = confirmation({ mission, home })
    expect(summary.blocked).toBe(blocked)
    expect(lines(summary)).toEqual(names)
  })

  it('lists every finding and passes only without any', () => {
    const warned = confirmation({ mission: { items: [wp(1), wp(2)] } })
    expect(warned.passed).toBe(false)
    expect(warned.blocked).toBe(null)
    expect(warned.findings.map((f) => f.key)).toEqual(['mission.warn.noTakeoff', 'mission.warn.noLandOrRTL'])
  })

  it('is refused without home even when the check did not run over the items', () => {
    const summary = uploadConfirmation({ counts: uploadCounts(store({ items: [wp(1)] })), findings: [], hasHome: false })
    expect(summary.blocked).toBe('noHome')
  })

  it.each([
    ['disarmed, home unchanged', null, false, []],
    ['a home move', { lat: 47.1234567891, lng: 8.5, alt: 500.04 }, false, [['homeMove', { lat: '47.1234568', lng: '8.5000000', alt: 500 }]]],
    ['armed', null, true, [['armed', {}]]],
  ])('notes: %s', (_, homeMove, armed, notes) => {
    const summary = confirmation({ mission: { items: [takeoff] }, homeMove, armed })
    expect(summary.notes.map((note) => [note.key.split('.').pop(), note.params])).toEqual(notes)
  })

  it.each([[false, []], [true, ['mission.page.clear.armed']]])('the clear says armed %s', (armed, keys) => {
    expect(clearNotes({ armed }).map((note) => note.key)).toEqual(keys)
  })
})

describe('rally and fence uploads ask first', () => {
  const counts = (fields) => uploadCounts({ items: [], fencePoints: [], rallyPoints: [], ...fields })
  const rally = counts({ rallyPoints: [{ lat: 1, lng: 2, alt: 3 }, { lat: 1, lng: 3, alt: 3 }] })

  it.each([
    ['declined', rally, false, null, 'cancelled', 0],
    ['confirmed and acknowledged', rally, true, null, 'sent', 1],
    ['confirmed and refused by the vehicle', rally, true, new Error('Mission denied'), 'failed', 1],
  ])('%s', async (_, list, answer, failure, outcome, sends) => {
    const ask = vi.fn(async () => answer)
    const send = vi.fn(async () => { if (failure) throw failure })
    expect(await askThenUpload(pointUploadQuestion('rally', list), { ask, send, t })).toBe(outcome)
    expect(ask).toHaveBeenCalledOnce()
    expect(send).toHaveBeenCalledTimes(sends)
  })

  it('asks nothing and sends nothing without points', async () => {
    const ask = vi.fn(async () => true)
    const send = vi.fn()
    expect(await askThenUpload(pointUploadQuestion('fence', counts({})), { ask, send, t })).toBe('nothing')
    expect(ask).not.toHaveBeenCalled()
    expect(send).not.toHaveBeenCalled()
  })

  it('counts every fence item that goes and says when the vehicle is armed', async () => {
    const ask = vi.fn(async () => false)
    const fence = counts({ fencePoints: [{ lat: 1, lng: 2 }, { lat: 1, lng: 3 }, { lat: 2, lng: 3 }], fenceCircleRadius: 100 })
    await askThenUpload(pointUploadQuestion('fence', fence, { armed: true }), { ask, send: vi.fn(), t })
    expect(ask.mock.calls[0][0]).toBe('mission.page.fence.uploadAsk {"count":4}\n\nmission.page.fence.armed')
  })
})

describe('removing a rally point or fence vertex from the map', () => {
  it.each([[false, []], [true, [2]]])('answered %s removes %j', async (answer, removed) => {
    const remove = vi.fn()
    const ask = vi.fn(async () => answer)
    await askThenRemovePoint('fence', 2, { ask, remove, t })
    expect(ask.mock.calls[0][0]).toBe('mission.list.points.fence.removeAsk {"n":3}')
    expect(remove.mock.calls.map((call) => call[0])).toEqual(removed)
  })
})

describe('the end of a combined transfer', () => {
  it.each([
    ['every step went through', async () => ({ ok: true, errors: [] }), ['mission.toast.uploadOk'], []],
    ['one step failed', async () => ({ ok: false, errors: ['Fence: timeout'] }), [], ['Fence: timeout']],
    ['two steps failed', async () => ({ ok: false, errors: ['Mission: denied', 'Rally points: timeout'] }), [],
      ['Mission: denied\nRally points: timeout']],
    ['the run threw', async () => { throw new Error('Another transfer with the FC is running') }, [], ['Another transfer with the FC is running']],
  ])('%s', async (_, run, toasts, errors) => {
    const shown = { toasts: [], errors: [] }
    await runTransfer('upload', run, { toast: (key) => shown.toasts.push(key), showError: (text) => shown.errors.push(text) })
    expect(shown).toEqual({ toasts, errors })
  })
})

describe('keys', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...mods })
  const ctrl = (k, mods = {}) => key(k, { ctrlKey: true, ...mods })
  const free = { hasSelection: true, hasFocus: true }

  it.each([
    ['Ctrl+Z', ctrl('z'), free, 'undo'],
    ['Cmd+Z', key('z', { metaKey: true }), free, 'undo'],
    ['Ctrl+Shift+Z', ctrl('Z', { shiftKey: true }), free, 'redo'],
    ['Ctrl+Y', ctrl('y'), free, 'redo'],
    ['Ctrl+Z in a number field', ctrl('z'), { ...free, typing: true }, 'undo'],
    ['Ctrl+Alt+Z', ctrl('z', { altKey: true }), free, null],
    ['Ctrl+C with a focused item', ctrl('c'), free, 'copy'],
    ['Ctrl+C with nothing focused', ctrl('c'), { hasSelection: false, hasFocus: false }, null],
    ['Ctrl+C in a field', ctrl('c'), { ...free, typing: true }, null],
    ['Ctrl+V', ctrl('V'), { hasSelection: false, hasFocus: false }, 'paste'],
    ['Ctrl+V in a field', ctrl('v'), { ...free, typing: true }, null],
    ['Delete', key('Delete'), free, 'delete'],
    ['Backspace', key('Backspace'), free, 'delete'],
    ['Delete without a selection', key('Delete'), { hasSelection: false, hasFocus: true }, null],
    ['Backspace in a field', key('Backspace'), { ...free, typing: true }, null],
    // the upload confirmation is open: its mission must not lose items
    ['Delete behind a dialog', key('Delete'), { ...free, overlay: true }, null],
    ['Ctrl+Z behind a dialog', ctrl('z'), { ...free, overlay: true }, null],
    ['Ctrl+V behind a menu', ctrl('v'), { ...free, overlay: true }, null],
  ])('%s', (_, event, state, action) => {
    expect(shortcutFor(event, state)).toBe(action)
  })

  it.each([
    ['a modal dialog', '<div role="dialog" aria-modal="true"></div>', true],
    ['a question', '<div role="alertdialog"></div>', true],
    ['a context menu', '<div role="menu"></div>', true],
    ['only the page', '<div role="tablist"><button role="tab"></button></div>', false],
  ])('an overlay is open with %s: %s', (_, html, open) => {
    const root = document.createElement('div')
    root.innerHTML = html
    expect(overlayOpen(root)).toBe(open)
  })
})

describe('the side panel', () => {
  const box = { right: 1200, width: 1000 }

  it.each([
    ['a fifth of the page', 1000, 0.2],
    ['dragged beyond 55 %', 100, 0.55],
    ['dragged to the right edge', 1190, 0.12],
  ])('%s', (_, x, ratio) => {
    expect(ratioAt(x, box)).toBeCloseTo(ratio)
  })

  it.each([[1000, 0.2, 200], [600, 0.2, 180], [1333, 0.3, 400]])('at %d px and %f: %d px wide', (width, ratio, pixels) => {
    expect(panelWidth(width, ratio)).toBe(pixels)
  })

  it.each([
    [{}, { ratio: 0.2, collapsed: false }],
    [{ 'mission-panel-ratio': '0.4', 'mission-panel-collapsed': '1' }, { ratio: 0.4, collapsed: true }],
    [{ 'mission-panel-ratio': '0.9', 'mission-panel-collapsed': '0' }, { ratio: 0.55, collapsed: false }],
    [{ 'mission-panel-ratio': 'wide' }, { ratio: 0.2, collapsed: false }],
  ])('stored %j reads as %j', (entries, state) => {
    expect(readPanelState({ getItem: (k) => entries[k] ?? null })).toEqual(state)
  })
})

describe('a context menu near the edge', () => {
  const items = [{ action: 'a' }, { divider: true }, { action: 'b' }, { action: 'c' }]
  const box = { width: 800, height: 600 }
  it.each([
    ['in the open', 100, 100, { x: 100, y: 100 }],
    // 3 rows and a divider: 8 + 93 + 9 = 110 px high
    ['at the bottom edge', 100, 590, { x: 100, y: 482 }],
    ['at the right edge', 790, 100, { x: 592, y: 100 }],
  ])('%s', (_, x, y, at) => {
    expect(menuPlacement(x, y, items, box)).toEqual(at)
  })
})

describe('the firmware notice', () => {
  const storage = (dismissed) => ({ getItem: () => (dismissed ? '1' : null) })
  it.each([
    [{ id: 'px4' }, false, true],
    [{ id: 'px4' }, true, false],
    [{ id: 'ardupilot' }, false, false],
    [null, false, false],
  ])('plugin %j, dismissed %s: shown %s', (plugin, dismissed, shown) => {
    expect(firmwareNoticeShown(plugin, storage(dismissed))).toBe(shown)
  })
})

describe('the tools', () => {
  it('applies a 2,000-point pattern as one undo step', () => {
    setActivePinia(createPinia())
    const mission = useMissionStore()
    mission.addWaypoint(HOME.lat, HOME.lng)
    const waypoints = Array.from({ length: 2000 }, (_, i) => ({ lat: HOME.lat + i * 1e-5, lng: HOME.lng, alt: 40 }))
    expect(applyPattern(mission, { waypoints })).toBe(2000)
    expect(mission.items.map((item) => item.seq)).toEqual(Array.from({ length: 2001 }, (_, i) => i + 1))
    mission.undo()
    expect(mission.items).toHaveLength(1)
  })

  it('keeps the circle planner\'s commands', () => {
    setActivePinia(createPinia())
    const mission = useMissionStore()
    applyPattern(mission, { waypoints: [{ lat: 1, lng: 2, alt: 30, command: 82 }, { lat: 1, lng: 3, alt: 30, command: 82 }] })
    expect(mission.items.map((item) => item.command)).toEqual([82, 82])
  })

  it.each([
    [{ index: 1, lat: 9, lng: 9 }, [{ lat: 0, lng: 0 }, { lat: 9, lng: 9 }]],
    [{ index: 5, lat: 9, lng: 9 }, [{ lat: 0, lng: 0 }, { lat: 1, lng: 1 }]],
  ])('a handle drop %j', (moved, points) => {
    expect(movedPoint([{ lat: 0, lng: 0 }, { lat: 1, lng: 1 }], moved)).toEqual(points)
  })
})
