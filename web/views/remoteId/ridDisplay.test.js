import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import { useParametersStore } from '../../stores/parameters.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { confirmArmedDidEdits, confirmDidEdit } from './didHazard.js'
import { droneDetail, droneRow, findDrone } from './nearbyRows.js'
import {
  bleStartErrorKey, enumText, formatAltitude, formatCoord, formatDirection, formatIdOrMac, formatSpeed, freshness,
  remoteIdTabs,
} from './ridDisplay.js'

const t = i18n.global.t
const NOW = 1_000_000

beforeAll(async () => {
  await loadLocaleMessages('en')
  i18n.global.locale.value = 'en'
})

describe('freshness of a part', () => {
  it.each([
    ['never received', 0, 'unknown', 'neverReceived'],
    ['just now', NOW - 10, 'ok', 'fresh'],
    ['2999 ms ago', NOW - 2999, 'ok', 'fresh'],
    ['3000 ms ago', NOW - 3000, 'warning', 'stale'],
    ['9999 ms ago', NOW - 9999, 'warning', 'stale'],
    ['10000 ms ago', NOW - 10000, 'error', 'stale'],
  ])('%s', (_, time, dot, key) => {
    expect(freshness(time, NOW)).toEqual({ dot, key })
  })
})

describe('the ID or MAC text', () => {
  it.each([
    ['a MAC in the first six of 20 bytes', `a1b2c3d4e5f6${'0'.repeat(28)}`, 'A1:B2:C3:D4:E5:F6'],
    ['upper-case digits read the same', `A1B2C3D4E5F6${'0'.repeat(28)}`, 'A1:B2:C3:D4:E5:F6'],
    ['a 20-byte ID with more than six bytes used', `a1b2c3d4e5f601${'0'.repeat(26)}`, `a1b2c3d4e5f601${'0'.repeat(26)}`],
    ['a shorter text as it is', 'a1b2c3', 'a1b2c3'],
    ['nothing', '', ''],
  ])('%s', (_, hex, shown) => {
    expect(formatIdOrMac(hex)).toBe(shown)
  })
})

describe('unknown, absent and NaN values show "—"', () => {
  it.each([
    ['latitude 0', formatCoord(0), '—'],
    ['latitude NaN', formatCoord(NaN), '—'],
    ['latitude null', formatCoord(null), '—'],
    ['latitude, seven decimals', formatCoord(47.3977419), '47.3977419'],
    ['the list\'s six decimals', formatCoord(-122.0840575, 6), '-122.084058'],
    ['altitude -1000', formatAltitude(-1000), '—'],
    ['a broadcast altitude of 0 m is a height', formatAltitude(0), '0.0 m'],
    ['the own module\'s 0 is none', formatAltitude(0, { zeroUnknown: true }), '—'],
    ['altitude NaN', formatAltitude(NaN), '—'],
    ['altitude', formatAltitude(123.45), '123.5 m'],
    ['speed NaN', formatSpeed(NaN), '—'],
    ['speed', formatSpeed(25), '25.0 m/s'],
    ['direction NaN', formatDirection(NaN), '—'],
    ['direction', formatDirection(269.6), '270°'],
  ])('%s', (_, shown, want) => {
    expect(shown).toBe(want)
  })

  it.each([
    ['a known code', 'enumUaType', 2, {}, 'Helicopter / Multirotor'],
    ['an unknown code on the status tab', 'enumStatus', 9, {}, '9'],
    ['an unknown code in the list', 'enumStatus', 9, { unknown: '—' }, '—'],
    ['no code at all', 'enumIdType', undefined, {}, '—'],
  ])('%s', (_, table, code, options, want) => {
    expect(enumText(t, table, code, options)).toBe(want)
  })
})

describe('the tabs', () => {
  it.each([
    ['ardupilot', ['status', 'nearby', 'config']],
    ['px4', ['status', 'nearby']],
    [undefined, ['status', 'nearby', 'config']],
  ])('for %s', (plugin, tabs) => {
    expect(remoteIdTabs(plugin)).toEqual(tabs)
  })
})

describe('a failed Bluetooth scan start', () => {
  it.each([
    ['org.bluez.Error.NotAuthorized: Unauthorized', 'nearbyBleAdapterUnauthorized'],
    ['adapter poweredOff', 'nearbyBleAdapterOff'],
    ['Adapter is powered off', 'nearbyBleAdapterOff'],
    ['LE unsupported', 'nearbyBleAdapterUnsupported'],
    ['adapter did not power on', 'nearbyBleAdapterUnavailable'],
    ['org.bluez.Error.NotAvailable: not available', 'nearbyBleAdapterUnavailable'],
    ['BLE Remote ID scan requires the desktop client', 'nearbyBleUnsupported'],
    ['No Bluetooth adapter found', null],
  ])('%s', (message, key) => {
    expect(bleStartErrorKey(message)).toBe(key)
  })
})

describe('a row of the nearby list', () => {
  const drone = (over) => ({
    key: 'k', uasId: '', idOrMac: '', idType: 0, uaType: 0, location: null, system: null, selfId: null, operatorId: null,
    source: 'network', sourceAddress: '10.0.0.5:5555', sysid: null, lastSeen: NOW, ...over,
  })

  it.each([
    ['by its UAS ID, tooltip the source', drone({ uasId: 'UAS-1' }), 'UAS-1', '10.0.0.5:5555'],
    ['by its MAC, tooltip the raw ID', drone({ idOrMac: `0a0b0c0d0e0f${'0'.repeat(28)}`, source: 'mavlink' }), '0A:0B:0C:0D:0E:0F', `0a0b0c0d0e0f${'0'.repeat(28)}`],
    ['"?" without either', drone({ sourceAddress: '' }), '?', ''],
    ['markup as the text it is', drone({ uasId: '<b>x</b>' }), '<b>x</b>', '10.0.0.5:5555'],
  ])('is named %s', (_, record, label, tooltip) => {
    expect(droneRow(record, NOW, t)).toMatchObject({ label, tooltip })
  })

  it('shows "—" for what is unknown and the badges of status and source', () => {
    const row = droneRow(drone({ uaType: 42, location: { status: 2, latitude: 0, longitude: 8.5, altGeodetic: NaN, speedHorizontal: NaN, direction: NaN } }), NOW - 1500, t)
    expect(row).toMatchObject({
      uaType: '—', status: { text: 'Airborne', variant: 'success' }, location: '—', altGeo: '—', speed: '—', direction: '—',
      badge: { key: 'nearbySourceNetwork', variant: 'success' }, lastSeen: 'just now',
    })
    expect(droneRow(drone({ lastSeen: NOW - 4200 }), NOW, t)).toMatchObject({ status: null, lastSeen: '4s ago' })
  })

  it('has details with what is still awaited, and the relaying system', () => {
    const { sections } = droneDetail(drone({ source: 'mavlink', sysid: 7, uaType: 42, selfId: { descriptionType: 0, description: '' } }), NOW, t)
    const byId = Object.fromEntries(sections.map((s) => [s.id, s]))
    expect(byId.location.awaiting).toBe('nearbyAwaitingLocation')
    expect(byId.operatorId.awaiting).toBe('nearbyAwaitingOperatorId')
    expect(byId.selfId.rows).toContainEqual(['description', '—'])
    // An unknown code in the details is its number.
    expect(byId.identity.rows).toContainEqual(['uaType', '42'])
    expect(byId.source.rows).toContainEqual(['nearbyField.mavSysid', '7'])
  })

  it('finds the chosen aircraft again after it was re-keyed to its UAS ID', () => {
    const list = [drone({ key: 'UAS-1', uasId: 'UAS-1', source: 'ble', sourceAddress: 'dev_1' })]
    expect(findDrone(list, { key: 'ble:dev_1', source: 'ble', sourceAddress: 'dev_1', idOrMac: '' })?.key).toBe('UAS-1')
    expect(findDrone(list, { key: 'ble:dev_2', source: 'ble', sourceAddress: 'dev_2', idOrMac: '' })).toBeNull()
  })
})

describe('DID_* edits on an armed vehicle', () => {
  beforeEach(() => setActivePinia(createPinia()))

  it.each([
    ['DID_ENABLE 0 while armed asks', 'DID_ENABLE', 0, true, true],
    ['DID_ENABLE 1 while armed does not', 'DID_ENABLE', 1, true, false],
    ['DID_MAVPORT while armed asks', 'DID_MAVPORT', 2, true, true],
    ['DID_CANDRIVER while armed asks', 'DID_CANDRIVER', 0, true, true],
    ['DID_OPTIONS while armed does not', 'DID_OPTIONS', 1, true, false],
    ['DID_ENABLE 0 while disarmed does not', 'DID_ENABLE', 0, false, false],
  ])('%s', async (_, name, value, armed, asks) => {
    const confirm = vi.fn(async () => false)
    const staged = await confirmDidEdit({ name, value, armed, t, confirm })
    expect(confirm).toHaveBeenCalledTimes(asks ? 1 : 0)
    expect(staged).toBe(!asks)
    if (asks) expect(confirm.mock.calls[0][0]).toContain(name)
  })

  it('on arming, a No undoes the risky staged edits and keeps the others', async () => {
    const vehicles = useVehiclesStore()
    const device = vehicles.ensureDevice(1, 1)
    device.paramState.params.push(
      { name: 'DID_ENABLE', value: 1, mavType: 2 },
      { name: 'DID_OPTIONS', value: 0, mavType: 2 },
    )
    const parameters = useParametersStore()
    parameters.applyInlineEdit('DID_ENABLE', '0')
    parameters.applyInlineEdit('DID_OPTIONS', '1')
    const confirm = vi.fn(async () => false)
    expect(await confirmArmedDidEdits({ parameters, t, confirm })).toBe(false)
    expect(confirm.mock.calls[0][0]).toContain('DID_ENABLE = 0')
    expect(confirm.mock.calls[0][0]).not.toContain('DID_OPTIONS')
    expect(parameters.modifiedParams).toEqual({ DID_OPTIONS: 0 })
    expect(device.paramState.params.map((p) => p.value)).toEqual([1, 1])
  })
})
