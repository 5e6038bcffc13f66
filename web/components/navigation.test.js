import { describe, expect, it } from 'vitest'
import { readdirSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { routes } from '../router/routes.js'
import {
  INAV_NAV_ENTRIES, NAV_ENTRIES, SETTINGS_ENTRY, avatarInitial, displayName, inavSidebarWidth, labelUnits, navEntriesFor,
} from './navigation.js'

const ids = (entries) => entries.map((e) => e.id)

describe('ArduPilot/PX4 entries by firmware', () => {
  it.each([
    ['px4', { shown: ['px4Setup'], hidden: ['basicConfig', 'osd', 'dronecan'] }],
    ['ardupilot', { shown: ['basicConfig', 'osd', 'dronecan'], hidden: ['px4Setup'] }],
    [null, { shown: ['basicConfig', 'osd', 'dronecan', 'px4Setup'], hidden: [] }],
  ])('with plugin %s', (plugin, { shown, hidden }) => {
    const visible = ids(navEntriesFor(plugin))
    for (const id of shown) expect(visible).toContain(id)
    for (const id of hidden) expect(visible).not.toContain(id)
    expect(visible).toContain('flightData')
    expect(visible).toContain('parameters')
  })

  it('keeps the list order whatever is filtered out', () => {
    const all = ids(NAV_ENTRIES)
    const px4 = ids(navEntriesFor('px4'))
    expect(px4).toEqual(all.filter((id) => px4.includes(id)))
  })
})

describe('routes behind the entries', () => {
  const byName = new Map(routes.filter((r) => r.name).map((r) => [r.name, r]))

  it.each([...NAV_ENTRIES, SETTINGS_ENTRY, ...INAV_NAV_ENTRIES].map((e) => [e.id, e]))('%s has a route that highlights it', (id, e) => {
    const route = byName.get(e.route)
    expect(route).toBeTruthy()
    expect(route.meta.navId).toBe(id)
  })

  it('gives each firmware-bound entry the same firmware mark as its route, so the guards agree', () => {
    for (const e of NAV_ENTRIES) expect(byName.get(e.route).meta.firmwares).toEqual(e.firmwares)
  })

  it('admits INAV entries only in INAV mode, Settings in both', () => {
    for (const e of INAV_NAV_ENTRIES) expect(byName.get(e.route).meta.mode).toBe('inav')
    expect(byName.get('settings').meta.mode).toBe('shared')
  })
})

describe('INAV icon files', () => {
  const folder = join(dirname(fileURLToPath(import.meta.url)), '../public/inav/images/icons')
  const present = new Set(readdirSync(folder))
  it.each(INAV_NAV_ENTRIES.map((e) => [e.id, e.iconFile]))('%s draws %s, which is there', (id, file) => {
    expect(file.startsWith('/inav/images/icons/')).toBe(true)
    expect(present.has(file.slice('/inav/images/icons/'.length))).toBe(true)
  })
})

describe('INAV column width', () => {
  it.each([
    ['CJK ideographs', '任务控制', 4 * 1.45],
    ['capitals', 'GPS', 3],
    ['lower case, blanks and digits', 'ab 1', 4 * 0.85],
    ['a mix', 'LED灯带', 3 + 2 * 1.45],
  ])('counts %s', (_, text, units) => {
    expect(labelUnits(text)).toBeCloseTo(units, 6)
  })

  it.each([
    ['short labels keep the minimum', ['GPS', 'CLI'], 136],
    ['the widest label sets it, rounded up', ['Setup', 'Mission Control'], 172],
    ['mixed labels just over the minimum', ['LED灯带配置', '设置'], 137],
    ['four ideographs stay under the minimum', ['高级调参'], 136],
  ])('%s', (_, labels, width) => {
    expect(inavSidebarWidth(labels)).toBe(width)
  })
})

describe('account texts of the avatar', () => {
  it.each([
    [{ username: 'pilot', email: 'p@x.io', telephone: '123' }, 'pilot', 'P'],
    [{ username: '  ', email: 'p@x.io', telephone: '123' }, 'p@x.io', 'P'],
    [{ username: '', email: '', telephone: '+86123456' }, '+86123456', ''],
    [null, '', ''],
  ])('%j -> name %s, letter %s', (user, name, letter) => {
    expect(displayName(user)).toBe(name)
    expect(avatarInitial(user)).toBe(letter)
  })
})
