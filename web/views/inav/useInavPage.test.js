import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { defineComponent, h, nextTick, reactive, ref } from 'vue'
import { RouterView, createMemoryHistory, createRouter } from 'vue-router'
import InavPageFrame from './InavPageFrame.vue'
import { useInavPage } from './useInavPage.js'
import ConnectionToast from '../../components/ConnectionToast.vue'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import i18n, { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
// The service as the frame sees it: `loadStatus` is what the test puts there (or nothing).
const service = vi.hoisted(() => ({}))
vi.mock('../../services/mspService.js', () => ({ mspService: service }))

const TEXTS = {
  disconnectedHint: 'Connect to test the frame.',
  loading: 'Loading the test page…',
  reload: 'Reload',
  saving: 'Saving…',
  saveFailed: 'Failed to save: {error}',
}

let pinia
let fc
let session
let view
let router
let page
let loads
let options

beforeAll(async () => {
  await loadLocaleMessages('en')
  i18n.global.mergeLocaleMessage('en', { inav: { framePage: TEXTS } })
})
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  fc = useInavFcStore()
  session = useInavSessionStore()
  connection.state = reactive({ connected: false, connecting: false, status: 'disconnected', error: '' })
  delete service.loadStatus
  loads = []
  options = {
    ns: 'inav.framePage',
    load: vi.fn(() => new Promise((resolve, reject) => loads.push({ resolve, reject }))),
    save: vi.fn(async () => {}),
    records: ['MISC'],
  }
})
afterEach(() => {
  view?.unmount()
  view = null
  const { state, close } = useDialogState()
  if (state.visible) close(undefined)
  document.body.innerHTML = ''
  delete window.desktopAPI
})

// A page on the frame: a vbatscale box; "/other" is somewhere else to go.
const Page = defineComponent({
  setup() {
    page = useInavPage(options)
    return () => h(InavPageFrame, { page, ns: 'inav.framePage', saveLabel: 'Save and Reboot' }, {
      default: () => h('p', { 'data-test': 'content' }, String(fc.MISC.vbatscale)),
    })
  },
})

async function openPage() {
  router = createRouter({ history: createMemoryHistory(), routes: [{ path: '/page', component: Page }, { path: '/other', component: { render: () => h('p', 'other') } }] })
  await router.push('/page')
  view = mount(RouterView, { plugins: [pinia, router] })
  await settle()
}

async function settle() {
  for (let i = 0; i < 6; i++) {
    await new Promise((resolve) => setTimeout(resolve, 0))
    await nextTick()
  }
}

const find = (test) => document.querySelector(`[data-test="${test}"]`)
const dialog = () => useDialogState().state

async function linkUp() {
  connection.state.connected = true
  connection.state.status = 'connected'
  session.connectionValid = true
  await settle()
}

async function loaded(vbatscale = 110) {
  await linkUp()
  fc.MISC = { ...fc.MISC, vbatscale }
  loads.at(-1).resolve()
  await settle()
}

async function edit(vbatscale) {
  fc.MISC = { ...fc.MISC, vbatscale }
  await settle()
}

describe('the INAV page frame', () => {
  it('shows only the hint while disconnected and loads once the link is up and the handshake passed', async () => {
    await openPage()
    expect(find('inav-page-hint').textContent).toBe(TEXTS.disconnectedHint)
    expect([find('inav-page-save'), find('inav-page-reload'), find('content')]).toEqual([null, null, null])
    connection.state.connected = true
    await settle()
    expect(options.load).not.toHaveBeenCalled()
    session.connectionValid = true
    await settle()
    expect(options.load).toHaveBeenCalledTimes(1)
    expect(document.body.textContent).toContain(TEXTS.loading)
    expect([find('inav-page-reload').disabled, find('inav-page-save').disabled]).toEqual([true, true])
    fc.MISC = { ...fc.MISC, vbatscale: 110 }
    loads[0].resolve()
    await settle()
    expect(find('content').textContent).toBe('110')
    expect([find('inav-page-hint'), find('inav-page-save').disabled, page.dirty]).toEqual([null, false, false])
  })

  it('shows a loader error, and Reload and Retry load again', async () => {
    await openPage()
    await linkUp()
    loads[0].reject(new Error('MSP_MISC timed out'))
    await settle()
    expect(find('inav-page-error').getAttribute('role')).toBe('alert')
    expect(find('inav-page-error').textContent).toContain('MSP_MISC timed out')
    expect(find('content')).toBeNull()
    find('inav-page-reload').click()
    await settle()
    loads[1].reject(new Error('MSP_MISC timed out again'))
    await settle()
    find('inav-page-error').querySelector('button').click()
    await settle()
    loads[2].resolve()
    await settle()
    expect([options.load.mock.calls.length, find('inav-page-error'), find('content') !== null]).toEqual([3, null, true])
  })

  it('does nothing on save while disconnected', async () => {
    await openPage()
    service.loadStatus = vi.fn(async () => {})
    expect(await page.save()).toBe(false)
    expect([options.save, service.loadStatus].map((fn) => fn.mock.calls.length)).toEqual([0, 0])
    expect(dialog().visible).toBe(false)
  })

  // [case, loadStatus (or none), armed in the store before, alert, sent]
  it.each([
    ['the fresh status says armed', (store) => { store.CONFIG.armed = true }, false, 'The flight controller is armed. Disarm it first: nothing was sent.', false],
    ['the fresh status says disarmed though the poll said armed', (store) => { store.CONFIG.armed = false }, true, null, true],
    ['no status operation: the store says armed', null, true, 'The flight controller is armed. Disarm it first: nothing was sent.', false],
    ['no status operation: the store says disarmed', null, false, null, true],
    ['the status read fails', () => { throw new Error('MSPV2_INAV_STATUS timed out') }, false,
      'Could not read whether the flight controller is armed, so nothing was sent: MSPV2_INAV_STATUS timed out', false],
  ])('save and hazards when %s', async (_, loadStatus, armedBefore, alert, sent) => {
    await openPage()
    await loaded()
    if (loadStatus) service.loadStatus = vi.fn(async () => loadStatus(fc))
    fc.CONFIG.armed = armedBefore
    const hazard = vi.fn(() => 'done')
    expect(await page.save()).toBe(sent)
    expect(dialog().visible ? dialog().message : null).toBe(alert)
    expect(await page.whenDisarmed(hazard)).toBe(sent ? 'done' : undefined)
    expect([options.save.mock.calls.length, hazard.mock.calls.length]).toEqual(sent ? [1, 1] : [0, 0])
  })

  it('disables Save while armed, with the tooltip', async () => {
    await openPage()
    await loaded()
    fc.CONFIG.armed = true
    await settle()
    expect(find('inav-page-save').disabled).toBe(true)
    expect(find('inav-page-save').parentElement.title).toBe('Disarm the flight controller first.')
    fc.CONFIG.armed = false
    await settle()
    expect([find('inav-page-save').disabled, find('inav-page-save').parentElement.title]).toEqual([false, ''])
  })

  it('keeps the edits and names the error when a save fails; a save that lands makes them the loaded copy', async () => {
    options.runSave = true
    let savingDuring
    options.save = vi.fn(async () => {
      savingDuring = [session.saving, find('inav-page-save').textContent.trim()]
      throw new Error('Save failed at MSP_EEPROM_WRITE: timed out')
    })
    await openPage()
    await loaded()
    await edit(120)
    await page.save()
    await settle()
    expect(savingDuring).toEqual([true, 'Saving…'])
    expect(dialog().message).toBe('Failed to save: Save failed at MSP_EEPROM_WRITE: timed out')
    expect([fc.MISC.vbatscale, page.dirty, session.saving, find('inav-page-save').textContent.trim()]).toEqual([120, true, false, 'Save and Reboot'])
    useDialogState().close(undefined)
    options.save.mockImplementation(async () => {})
    find('inav-page-save').click()
    await settle()
    expect([fc.MISC.vbatscale, page.dirty, session.unsavedPages]).toEqual([120, false, []])
  })
})

describe('leaving with unsaved edits', () => {
  // The navigation, still waiting while the question is open.
  async function leave() {
    const navigation = router.push('/other')
    await settle()
    return { navigation }
  }

  it('asks; Stay keeps the edit, Discard puts the loaded values back', async () => {
    await openPage()
    await loaded(110)
    await router.push('/other').then(() => router.push('/page'))
    await settle()
    expect(dialog().visible).toBe(false) // nothing edited: nothing asked
    await loaded(110)
    await edit(125)
    let going = (await leave()).navigation
    expect(dialog()).toMatchObject({
      visible: true, type: 'confirm', title: 'Unsaved changes', confirmText: 'Discard', cancelText: 'Stay',
      message: 'This page has changes that are not saved to the flight controller. Discard them and leave?',
    })
    useDialogState().close(false)
    await going
    await settle()
    expect([router.currentRoute.value.path, fc.MISC.vbatscale, find('content').textContent]).toEqual(['/page', 125, '125'])
    going = (await leave()).navigation
    useDialogState().close(true)
    await going
    await settle()
    expect([router.currentRoute.value.path, fc.MISC.vbatscale, session.unsavedPages]).toEqual(['/other', 110, []])
  })

  it('asks for edits the page keeps outside the store\'s records', async () => {
    const edited = ref(false)
    options.edited = () => edited.value
    await openPage()
    await loaded(110)
    edited.value = true
    const { navigation } = await leave()
    expect(dialog()).toMatchObject({ visible: true, title: 'Unsaved changes' })
    useDialogState().close(false)
    await navigation
    expect(router.currentRoute.value.path).toBe('/page')
  })

  it('an edit undone by hand, a reload or a dropped link leaves without asking', async () => {
    await openPage()
    await loaded(110)
    await edit(125)
    await edit(110)
    expect(page.dirty).toBe(false)
    await edit(125)
    find('inav-page-reload').click()
    await settle()
    expect(page.dirty).toBe(false)
    fc.MISC = { ...fc.MISC, vbatscale: 110 }
    loads.at(-1).resolve()
    await settle()
    await edit(125)
    expect(page.dirty).toBe(true)
    connection.state.connected = false
    await settle()
    expect(page.dirty).toBe(false)
    await (await leave()).navigation
    expect([dialog().visible, router.currentRoute.value.path]).toEqual([false, '/other'])
  })

  it('blocks the quit dialog from quitting by itself', async () => {
    localStorage.setItem('app-mode', 'inav')
    let requestClose = null
    window.desktopAPI = { isDesktop: true, onCloseRequested: (callback) => { requestClose = callback; return () => {} }, confirmClose: vi.fn() }
    await openPage()
    const toast = mount(ConnectionToast, { plugins: [pinia] })
    await loaded(110)
    await edit(125)
    requestClose()
    await settle()
    const blockers = () => document.querySelector('[data-test="quit-blockers"]')?.textContent ?? ''
    expect(blockers()).toContain('An INAV page has changes that are not saved to the flight controller; quitting drops them.')
    expect(document.querySelector('[data-test="quit-countdown"]')).toBeNull()
    document.querySelector('[data-test="quit-cancel"]').click()
    await edit(110)
    requestClose()
    await settle()
    expect(blockers()).toBe('')
    expect(document.querySelector('[data-test="quit-countdown"]')).not.toBeNull()
    document.querySelector('[data-test="quit-cancel"]').click()
    toast.unmount()
    localStorage.removeItem('app-mode')
  })
})
