import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { useDialogState } from '../../components/useDialog.js'
import en from '../../locales/en.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import StatusView from './StatusView.vue'
import { connectedState, freshPinia } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
const service = vi.hoisted(() => ({}))
vi.mock('../../services/mspService.js', () => ({ mspService: service }))

const dialog = useDialogState()
let view
let fc
let session

async function settle() {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}

async function openPage() {
  view = mount(StatusView)
  await settle()
}

const $ = (css) => document.body.querySelector(css)
const wizardShown = () => Boolean($('[data-test="inav-wizard"]'))

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  freshPinia()
  fc = useInavFcStore()
  session = useInavSessionStore()
  connection.state = connectedState()
  session.connectionValid = true
  // A fresh status read that finds the controller as the store has it.
  service.loadStatus = vi.fn(async () => {})
  service.resetConfigAndReboot = vi.fn(async () => {})
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
})
afterEach(() => {
  if (dialog.state.visible) dialog.close(undefined)
  view?.unmount()
  vi.restoreAllMocks()
})

describe('the status page', () => {
  it('opened while the controller runs on its defaults, opens the wizard at once and takes the flag', async () => {
    session.shouldShowWizard = true
    await openPage()
    expect(wizardShown()).toBe(true)
    expect(session.shouldShowWizard).toBe(false)
  })

  it('opens the wizard whenever the service raises the flag later', async () => {
    await openPage()
    expect(wizardShown()).toBe(false)
    session.shouldShowWizard = true
    await settle()
    expect(wizardShown()).toBe(true)
    expect(session.shouldShowWizard).toBe(false)
  })

  it('keeps its cards through a new handshake: it has nothing to load', async () => {
    await openPage()
    const card = $('[data-test="inav-status-attitude"]')
    session.connectionValid = false
    await settle()
    session.connectionValid = true
    await settle()
    expect($('[data-test="inav-status-attitude"]')).toBe(card)
  })

  it('shows only its hint while disconnected', async () => {
    connection.state.connected = false
    await openPage()
    expect($('[data-test="inav-page-hint"]').textContent.trim()).toBe(en.inav.status.disconnectedHint)
    expect($('[data-test="inav-status-attitude"]')).toBeNull()
  })

  it('offers no factory reset while armed', async () => {
    fc.CONFIG = { ...fc.CONFIG, armed: true }
    await openPage()
    const reset = $('[data-test="inav-status-reset"]')
    expect(reset.disabled).toBe(true)
    expect(reset.title).toBe(en.inav.common.armedTooltip)
  })

  it('resets after the danger question, the header buttons held while it runs', async () => {
    let acknowledge
    service.resetConfigAndReboot = vi.fn(() => new Promise((resolve) => { acknowledge = resolve }))
    await openPage()
    $('[data-test="inav-status-reset"]').click()
    await settle()
    expect(dialog.state).toMatchObject({ type: 'confirm', variant: 'danger', message: en.inav.status.confirmResetSettings })
    dialog.close(true)
    await settle()
    expect(service.loadStatus).toHaveBeenCalled()
    expect($('[data-test="inav-status-reset"]').textContent.trim()).toBe(en.inav.status.resettingBtn)
    expect($('[data-test="inav-status-open-wizard"]').disabled).toBe(true)
    acknowledge()
    await settle()
    expect(dialog.state.message).toBe(en.inav.status.settingsRestored)
    expect($('[data-test="inav-status-open-wizard"]').disabled).toBe(false)
  })
})
