import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick, ref } from 'vue'
import { createI18n } from 'vue-i18n'
import en from '../../locales/en.js'
import zh from '../../locales/zh-CN.js'
import enMenu from '../../locales/en/mission/menu.js'
import zhMenu from '../../locales/zh-CN/mission/menu.js'
import { useMissionStore } from '../../stores/mission.js'
import { mapMenuItems, menuAction, runMenuAction, setCurrentAction, whenCurrentIs } from './contextMenus.js'

// The real catalogues with the menu's texts; a missing text fails the test.
function catalogue(locale) {
  const withMenu = (messages, menu) => ({ ...messages, mission: { ...messages.mission, ...menu } })
  const i18n = createI18n({
    legacy: false,
    locale,
    fallbackLocale: false,
    messages: { en: withMenu(en, enMenu), 'zh-CN': withMenu(zh, zhMenu) },
    missing: (lang, key) => { throw new Error(`no text ${key} in ${lang}`) },
  })
  return i18n.global.t
}
const t = catalogue('en')

// "|" a divider, "-" disabled, "!" dangerous.
const shape = (items) => items.map((i) => (i.divider ? '|' : `${i.action}${i.disabled ? '-' : ''}${i.danger ? '!' : ''}`))

describe('mapMenuItems', () => {
  it.each([
    ['a pin, offline', { index: 2 }, [
      'edit-wp', '|', 'insert-after', 'insert-spline-after', '|', 'add-roi', 'add-loiter', '|',
      'copy-wp', 'paste-wp', 'delete-wp!', '|', 'set-home-here', '|', 'center-here']],
    ['a pin, connected', { index: 0, connected: true }, [
      'edit-wp', '|', 'insert-after', 'insert-spline-after', '|', 'add-roi', 'add-loiter', '|', 'set-current-fc', '|',
      'copy-wp', 'paste-wp', 'delete-wp!', '|', 'set-home-here', '|', 'center-here']],
    ['the ground', { connected: true }, [
      'add-wp', 'add-spline-wp', '|', 'add-takeoff', 'add-land', 'add-roi', 'add-loiter', '|', 'set-home-here', '|', 'center-here']],
    ['the ground of a mission with a takeoff', { hasTakeoff: true }, [
      'add-wp', 'add-spline-wp', '|', 'add-takeoff-', 'add-land', 'add-roi', 'add-loiter', '|', 'set-home-here', '|', 'center-here']],
  ])('on %s', (_, context, expected) => {
    expect(shape(mapMenuItems({ ...context, t }))).toEqual(expected)
  })

  it.each(['en', 'zh-CN'])('has a label for every item in %s', (locale) => {
    const items = [...mapMenuItems({ index: 0, connected: true, t: catalogue(locale) }), ...mapMenuItems({ t: catalogue(locale) })]
    for (const item of items.filter((i) => !i.divider)) expect(item.label, item.action).toMatch(/\S/)
    expect(catalogue(locale)('mission.menu.setCurrentConfirm', { seq: 7 })).toContain('7')
  })
})

describe('menuAction on the mission store', () => {
  const A = { lat: 47.1, lng: 8.1 }
  const B = { lat: 47.2, lng: 8.2 }
  const C = { lat: 47.3, lng: 8.3 }
  const P = { lat: 46.5, lng: 7.5 }
  let mission
  beforeEach(() => {
    setActivePinia(createPinia())
    mission = useMissionStore()
    mission.setHome(47, 8)
    for (const point of [A, B, C]) mission.addWaypoint(point.lat, point.lng)
  })

  const run = (action, context = {}, page = vi.fn()) => {
    const description = menuAction(action, { ...P, items: mission.items, selected: mission.selectedIndices, ...context })
    return runMenuAction(description, { mission, page, t, confirm: vi.fn(), connected: () => true, waitForCurrent: vi.fn() })
  }
  const rows = () => mission.items.map((i) => `${i.seq}:${i.command}@${i.lat},${i.lng}`)

  it.each([
    ['add-wp on the ground', 'add-wp', {}, ['1:16@47.1,8.1', '2:16@47.2,8.2', '3:16@47.3,8.3', '4:16@46.5,7.5']],
    ['add-spline-wp', 'add-spline-wp', {}, ['1:16@47.1,8.1', '2:16@47.2,8.2', '3:16@47.3,8.3', '4:82@46.5,7.5']],
    ['add-takeoff goes first', 'add-takeoff', {}, ['1:22@46.5,7.5', '2:16@47.1,8.1', '3:16@47.2,8.2', '4:16@47.3,8.3']],
    ['add-land', 'add-land', {}, ['1:16@47.1,8.1', '2:16@47.2,8.2', '3:16@47.3,8.3', '4:21@46.5,7.5']],
    ['add-roi on a pin takes the pin', 'add-roi', { index: 1 }, ['1:16@47.1,8.1', '2:16@47.2,8.2', '3:16@47.3,8.3', '4:195@47.2,8.2']],
    ['insert-after a pin', 'insert-after', { index: 0 }, ['1:16@47.1,8.1', '2:16@47.1,8.1', '3:16@47.2,8.2', '4:16@47.3,8.3']],
    ['insert-spline-after a pin', 'insert-spline-after', { index: 1 }, ['1:16@47.1,8.1', '2:16@47.2,8.2', '3:82@47.2,8.2', '4:16@47.3,8.3']],
    ['delete-wp', 'delete-wp', { index: 1 }, ['1:16@47.1,8.1', '2:16@47.3,8.3']],
  ])('%s', async (_, action, context, expected) => {
    await run(action, context)
    expect(rows()).toEqual(expected)
    // Every choice that edits is one undo step.
    mission.undo()
    expect(rows()).toEqual(['1:16@47.1,8.1', '2:16@47.2,8.2', '3:16@47.3,8.3'])
  })

  it('adds a takeoff with its pitch, and none to a mission that has one', async () => {
    await run('add-takeoff')
    expect(mission.items[0]).toMatchObject({ command: 22, param1: 15, alt: mission.defaultAlt })
    expect(mission.selectedIndex).toBe(0)
    expect(menuAction('add-takeoff', { ...P, items: mission.items })).toBeNull()
  })

  it('adds a loiter with its radius', async () => {
    await run('add-loiter')
    expect(mission.items.at(-1)).toMatchObject({ command: 17, param3: 30, ...P })
  })

  it('places home without an altitude, whatever the default altitude', async () => {
    mission.setDefaultAlt(80)
    await run('set-home-here')
    expect(mission.homePosition).toEqual({ ...P, alt: null })
    await run('set-home-here', { index: 2 })
    expect(mission.homePosition).toEqual({ ...C, alt: null })
  })

  it('copies the pin it was opened on unless that pin is in the selection, and pastes after a pin', async () => {
    mission.selectOne(0)
    await run('copy-wp', { index: 2 })
    await run('paste-wp', { index: 0 })
    expect(rows()).toEqual(['1:16@47.1,8.1', '2:16@47.3,8.3', '3:16@47.2,8.2', '4:16@47.3,8.3'])

    mission.selectRange([0, 1])
    await run('copy-wp', { index: 1 })
    await run('paste-wp', { index: 3 })
    expect(rows().slice(4)).toEqual(['5:16@47.1,8.1', '6:16@47.3,8.3'])
  })

  it.each([
    ['center-here on a pin', 'center-here', { index: 1 }, ['center', B]],
    ['center-here on the ground', 'center-here', {}, ['center', P]],
    ['edit-wp', 'edit-wp', { index: 2 }, ['editItem', { index: 2 }]],
  ])('hands %s to the page', async (_, action, context, [step, fields]) => {
    const page = vi.fn()
    await run(action, context, page)
    expect(page).toHaveBeenCalledWith(step, expect.objectContaining(fields))
    expect(mission.items).toHaveLength(3)
    if (step === 'editItem') expect(mission.selectedIndex).toBe(2)
  })

  it.each([
    ['an unknown action', 'explode', {}],
    ['a pin action on the ground', 'delete-wp', {}],
    ['a pin that is gone', 'delete-wp', { index: 9 }],
  ])('does nothing for %s', async (_, action, context) => {
    expect(menuAction(action, { ...P, items: mission.items, ...context })).toBeNull()
    expect(await run(action, context)).toEqual({ status: 'none' })
    expect(mission.items).toHaveLength(3)
  })
})

describe('sending the vehicle to an item', () => {
  const items = [{ seq: 1, command: 22, lat: 1, lng: 1 }, { seq: 2, command: 16, lat: 2, lng: 2 }, { seq: 3, command: 16, lat: 3, lng: 3 }]

  it('asks with the item number for both menus', () => {
    expect(menuAction('set-current-fc', { index: 2, items })).toEqual(setCurrentAction(3))
    expect(setCurrentAction(3).confirm).toMatchObject({ key: 'mission.menu.setCurrentConfirm', params: { seq: 3 } })
  })

  it.each([
    ['the user says no', { answer: false, linked: true, reached: true }, 'cancelled', false],
    ['the link dropped while asking', { answer: true, linked: false, reached: true }, 'offline', false],
    ['the vehicle never names the item', { answer: true, linked: true, reached: false }, 'noReply', true],
    ['the vehicle names the item', { answer: true, linked: true, reached: true }, 'done', true],
  ])('when %s', async (_, { answer, linked, reached }, status, sent) => {
    const mission = { setCurrentOnFC: vi.fn() }
    const confirm = vi.fn(async () => answer)
    const waitForCurrent = vi.fn(async () => reached)
    const result = await runMenuAction(setCurrentAction(3), { mission, confirm, connected: () => linked, waitForCurrent, t, page: vi.fn() })
    expect(confirm).toHaveBeenCalledWith('Confirm switching to WP 3?', expect.objectContaining({ title: expect.any(String) }))
    expect(result.status).toBe(status)
    expect(mission.setCurrentOnFC.mock.calls).toEqual(sent ? [[3]] : [])
    expect(waitForCurrent.mock.calls).toEqual(sent ? [[3]] : [])
    if (result.messageKey) expect(t(result.messageKey, result.params)).toMatch(/\S/)
  })
})

describe('whenCurrentIs', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    ['reported after a while', (current) => { current.value = 5; current.value = 3 }, 1000, true],
    ['another item reported, then time out', (current) => { current.value = 5 }, 6000, false],
    ['the link drops', (_, linked) => { linked.value = false }, 100, false],
    ['nothing reported in time', () => {}, 5000, false],
  ])('%s', async (_, act, elapse, expected) => {
    const current = ref(1)
    const linked = ref(true)
    const answer = vi.fn()
    whenCurrentIs(() => current.value, 3, { connected: () => linked.value }).then(answer)
    await vi.advanceTimersByTimeAsync(500)
    act(current, linked)
    await nextTick()
    await vi.advanceTimersByTimeAsync(elapse)
    expect(answer.mock.calls).toEqual([[expected]])
  })

  it('is done at once when the item already is the current one', async () => {
    await expect(whenCurrentIs(() => 3, 3)).resolves.toBe(true)
  })
})
