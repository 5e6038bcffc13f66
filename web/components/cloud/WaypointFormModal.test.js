import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../mountForTest.js'
import i18n, { loadLocaleMessages } from '../../locales/index.js'

vi.mock('../../services/account/waypointApi.js', async (original) => ({
  ...(await original()),
  createWaypoint: vi.fn(async () => ({})),
  updateWaypoint: vi.fn(async () => ({})),
  uploadWaypointFile: vi.fn(),
}))

const api = await import('../../services/account/waypointApi.js')
const { default: WaypointFormModal } = await import('./WaypointFormModal.vue')
const { default: UploadCurrentWaypointsModal } = await import('./UploadCurrentWaypointsModal.vue')

const settle = async () => { for (let i = 0; i < 5; i += 1) await nextTick() }
const el = (test) => document.querySelector(`[data-test="${test}"]`)
const type = (test, value) => {
  el(test).value = value
  el(test).dispatchEvent(new Event('input'))
}
function choose(file) {
  Object.defineProperty(el('waypoint-file'), 'files', { value: [file], configurable: true })
  el('waypoint-file').dispatchEvent(new Event('change'))
}
const STORED = { id: 9, firmwareType: 2, fcVersion: '7.1.0', deviceName: 'MATEKF405', title: 'Old', waypointUrl: 'https://files.example/w/9/route.mission' }
let view

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  for (const fn of [api.createWaypoint, api.updateWaypoint, api.uploadWaypointFile]) fn.mockClear()
})
afterEach(() => view?.unmount())

describe('the waypoint form', () => {
  it.each([
    ['a new record without a file', { autoFirmware: 'INAV', autoFcVersion: '7.1.0' }, {}, 'Please choose a waypoint file'],
    ['an unknown firmware', { autoFirmware: 'Marlin', autoFcVersion: '7.1.0' }, { file: true }, 'Select a firmware type'],
    ['no version', { autoFirmware: 'INAV', autoFcVersion: ' ' }, { file: true }, 'FC version is required'],
    ['no title', { autoFirmware: 'INAV', autoFcVersion: '7.1.0' }, { file: true, title: '  ' }, 'Title is required'],
  ])('refuses %s', async (_, props, { file, title = '' }, message) => {
    view = mount(WaypointFormModal, { props: { modelValue: true, ...props } })
    await settle()
    if (file) choose(new File(['x'], 'a.mission'))
    type('waypoint-title', title)
    el('waypoint-submit').click()
    await settle()
    expect(el('waypoint-error').textContent).toBe(message)
    expect(api.uploadWaypointFile).not.toHaveBeenCalled()
  })

  it('keeps the stored address when an edit has no new file', async () => {
    view = mount(WaypointFormModal, { props: { modelValue: true, waypoint: STORED } })
    await settle()
    expect(el('waypoint-file-name').textContent).toBe('route.mission')
    type('waypoint-title', ' New title ')
    el('waypoint-submit').click()
    await settle()
    expect(api.uploadWaypointFile).not.toHaveBeenCalled()
    expect(api.updateWaypoint).toHaveBeenCalledWith(9, {
      firmwareType: 2, fcVersion: '7.1.0', deviceName: 'MATEKF405', title: 'New title', description: undefined, waypointUrl: STORED.waypointUrl,
    })
  })

  it('refuses an upload that gave no address, keeping the fields', async () => {
    api.uploadWaypointFile.mockResolvedValueOnce({ key: 'w/1' })
    view = mount(WaypointFormModal, { props: { modelValue: true, autoFirmware: 'ArduPilot', autoFcVersion: '4.5.7' } })
    await settle()
    choose(new File(['QGC WPL 110'], 'a.waypoints'))
    type('waypoint-title', 'Loop')
    el('waypoint-submit').click()
    await settle()
    expect(el('waypoint-error').textContent).toBe('Submit failed: File uploaded but server did not return a URL. Try again.')
    expect(api.createWaypoint).not.toHaveBeenCalled()
    expect(el('waypoint-title').value).toBe('Loop')
  })
})

describe('the upload of the current mission', () => {
  const props = (over) => ({ modelValue: true, firmware: 'INAV', fcVersion: '7.1.0', deviceName: '', wpCount: 3, buildFile: vi.fn(() => new File(['<mission/>'], 'm.mission')), ...over })

  it('stays disabled without waypoints and says why when forced', async () => {
    view = mount(UploadCurrentWaypointsModal, { props: props({ wpCount: 0 }) })
    await settle()
    expect(el('upload-waypoints-submit').disabled).toBe(true)
    await view.exposed.submit()
    await settle()
    expect(el('upload-waypoints-error').textContent).toBe('No waypoints to upload — add waypoints first')
    expect(api.uploadWaypointFile).not.toHaveBeenCalled()
  })

  it('uploads the built file and creates the record with the firmware as its code', async () => {
    api.uploadWaypointFile.mockResolvedValueOnce('https://files.example/w/m.mission')
    const given = props()
    view = mount(UploadCurrentWaypointsModal, { props: given })
    await settle()
    expect(el('upload-waypoints-title').value).toMatch(/^Waypoints \d{4}-\d{2}-\d{2}$/)
    el('upload-waypoints-submit').click()
    await settle()
    expect(given.buildFile).toHaveBeenCalledTimes(1)
    expect(api.createWaypoint).toHaveBeenCalledWith(expect.objectContaining({ firmwareType: 2, fcVersion: '7.1.0', deviceName: undefined, waypointUrl: 'https://files.example/w/m.mission' }))
  })
})
