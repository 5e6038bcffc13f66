import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { MSP_CODES } from '../../services/msp/mspCodes.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import { useInavSessionStore } from '../../stores/inavSession.js'
import LoggingView from './LoggingView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))
const service = vi.hoisted(() => ({ fc: null, sent: [], saved: [] }))
vi.mock('../../services/mspService.js', () => ({
  mspService: {
    send: async (code) => {
      service.sent.push(code)
      if (code === 105) service.fc.RC = { active_channels: 2, channels: [1500, 1200] }
    },
  },
}))
vi.mock('../../services/fileDownload.js', () => ({
  saveBlob: async (name, blob, options) => {
    service.saved.push({ name, text: await blob.text(), options })
    return { saved: true }
  },
}))

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  service.fc = useInavFcStore()
  service.sent = []
  service.saved = []
  connection.state = connectedState()
})
afterEach(() => {
  cleanUpPage(view)
  vi.useRealTimers()
})

async function open() {
  view = mountPage(LoggingView, pinia)
  await settle()
}
const q = (test) => document.querySelector(`[data-test="${test}"]`)
async function click(test) {
  q(test).click()
  await settle()
}
async function answerPrompt(value) {
  useDialogState().state.inputValue = value
  useDialogState().close(value)
  await settle()
}
async function tickProperty(name) {
  document.querySelector(`[data-property="${name}"]`).click()
  await settle()
}

describe('the data logging page', () => {
  it('shows only its hint until the handshake is valid', async () => {
    view = mountPage(LoggingView, pinia)
    useInavSessionStore().connectionValid = false
    await settle()
    expect(q('logging-hint').textContent).toContain('Connect to the flight controller to start logging.')
    expect(q('logging-toggle')).toBeNull()
  })

  it.each([
    ['no file', [], 'Please select log file'],
    ['no property', ['file'], 'Please select at least one property to log'],
  ])('with %s alerts and starts nothing', async (_, steps, message) => {
    await open()
    if (steps.includes('file')) {
      await click('logging-file')
      await answerPrompt('run')
    }
    await click('logging-toggle')
    expect(dialog().message).toBe(message)
    expect(service.sent).toEqual([])
  })

  it('proposes a dated name, and a blank answer keeps the name there is', async () => {
    await open()
    await click('logging-file')
    expect(dialog().inputValue).toMatch(/^inav_data_log_\d{4}-\d\d-\d\d_\d{6}\.csv$/)
    await answerPrompt('flight')
    expect(q('logging-file').textContent.trim()).toBe('Log File: flight.csv')
    await click('logging-file')
    expect(dialog().inputValue).toBe('flight.csv')
    await answerPrompt('   ')
    expect(q('logging-file').textContent.trim()).toBe('Log File: flight.csv')
  })

  it('records while running with its choices locked, and saves the CSV when stopped', async () => {
    await open()
    await click('logging-file')
    await answerPrompt('flight.txt')
    await tickProperty('MSP_RC')
    vi.useFakeTimers()
    q('logging-toggle').click()
    await vi.advanceTimersByTimeAsync(1000)
    expect(q('logging-toggle').textContent.trim()).toBe('Stop Logging')
    expect([q('logging-period').disabled, document.querySelector('[data-property="MSP_RC"]').disabled, q('logging-file').disabled]).toEqual([true, true, true])
    expect(q('logging-samples').textContent).toBe('9')
    q('logging-toggle').click()
    await vi.advanceTimersByTimeAsync(0)
    expect(service.sent.slice(0, 2)).toEqual([MSP_CODES.MSP_RC, MSP_CODES.MSP_MOTOR])
    const [{ name, text, options }] = service.saved
    expect([name, options.type]).toEqual(['flight.txt', 'text/csv;charset=utf-8'])
    expect(text.split('\n').slice(0, 2)).toEqual(['timestamp,RC0,RC1', expect.stringMatching(/^\d+,1500,1200$/)])
    expect(q('logging-toggle').textContent.trim()).toBe('Start Logging')
  })

  it('saves what was recorded when the page is left', async () => {
    await open()
    await click('logging-file')
    await answerPrompt('left')
    await tickProperty('MSP_ALTITUDE')
    await click('logging-toggle')
    await new Promise((resolve) => setTimeout(resolve, 250))
    view.unmount()
    view = null
    await settle()
    expect(service.saved.map((s) => s.name)).toEqual(['left.csv'])
  })
})
