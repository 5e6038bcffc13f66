import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { useDialogState } from '../../components/useDialog.js'
import { loadLocaleMessages } from '../../locales/index.js'
import { useInavFcStore } from '../../stores/inavFc.js'
import OnboardLoggingView from './OnboardLoggingView.vue'
import { cleanUpPage, connectedState, dialog, freshPinia, mountPage, settle } from './pageTestKit.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('../../stores/connection.js', () => ({ useConnectionStore: () => connection.state }))

// A controller behind the service: its records, what each call was, and a flash to read.
const service = vi.hoisted(() => ({ calls: [], controller: null, fc: null, read: null, writer: null }))
vi.mock('../../services/mspService.js', () => {
  const c = () => service.controller
  const note = (name, body = () => {}) => async (...args) => { service.calls.push(name); return body(...args) }
  return {
    mspService: {
      loadOnboardLogging: note('loadOnboardLogging', () => {
        Object.assign(service.fc.BLACKBOX, c().blackbox)
        Object.assign(service.fc.DATAFLASH, c().dataflash)
        Object.assign(service.fc.SDCARD, c().sdcard)
        service.fc.FEATURES = c().features
      }),
      loadFeatures: note('loadFeatures', () => { service.fc.FEATURES = c().features }),
      saveFeatures: note('saveFeatures', () => { c().features = service.fc.FEATURES }),
      saveBlackboxConfig: note('saveBlackboxConfig', () => { c().savedBlackbox = { ...service.fc.BLACKBOX } }),
      saveToEeprom: note('saveToEeprom'),
      reboot: note('reboot'),
      loadStatus: note('loadStatus', () => { service.fc.CONFIG = { ...service.fc.CONFIG, armed: c().armed } }),
      loadSdcardSummary: note('loadSdcardSummary'),
      loadDataflashSummary: note('loadDataflashSummary', () => { Object.assign(service.fc.DATAFLASH, c().dataflash) }),
      eraseDataflash: note('eraseDataflash', () => { c().erasing = true }),
      dataflashRead: (address) => service.read(address),
    },
  }
})
vi.mock('../../services/fileDownload.js', () => ({ openSaveStream: async () => service.writer }))

const controller = (changes = {}) => ({
  features: 1 << 19,
  blackbox: { supported: true, blackboxDevice: 1, blackboxRateNum: 1, blackboxRateDenom: 10, blackboxIncludeFlags: 0b11 },
  dataflash: { ready: true, supported: true, sectors: 64, totalSize: 4 * 1024 * 1024, usedSize: 8192 },
  sdcard: { supported: false, state: 0, freeSizeKB: 0, totalSizeKB: 0 },
  armed: false,
  ...changes,
})

function fakeWriter() {
  const writer = { writes: [], closed: null }
  writer.write = async (offset, bytes) => { writer.writes.push([offset, bytes.length]) }
  writer.close = async ({ keep = true } = {}) => { writer.closed = { keep } }
  return writer
}
const readsFlash = (lastAddress = Infinity) => async (address) => ({
  chunkAddress: address, bytes: new Uint8Array(address > lastAddress ? 0 : Math.min(4096, service.controller.dataflash.usedSize - address)),
})

let pinia
let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = freshPinia()
  service.fc = useInavFcStore()
  service.calls = []
  service.controller = controller()
  service.writer = fakeWriter()
  service.read = readsFlash()
  connection.state = connectedState()
})
afterEach(() => {
  cleanUpPage(view)
  vi.useRealTimers()
})

async function open(changes) {
  service.controller = controller(changes)
  view = mountPage(OnboardLoggingView, pinia)
  await settle()
}
const q = (test) => document.querySelector(`[data-test="${test}"]`)
async function click(test) {
  q(test).click()
  await settle()
}
const text = (test) => q(test)?.textContent.trim()

describe('the blackbox configuration', () => {
  it('offers the controller\'s 1/10 between 1/16 and 1/8 and saves the reduced rate with the fields before the reboot', async () => {
    await open({ blackbox: { ...controller().blackbox, blackboxRateNum: 2, blackboxRateDenom: 20 } })
    const options = [...q('blackbox-rate').options].map((o) => o.textContent.trim())
    expect(options.slice(1, 4)).toEqual(['1/16 (6%)', '1/10 (10%)', '1/8 (13%)'])
    expect(q('blackbox-rate').value).toBe('1/10')
    const gyroRaw = document.querySelector('[data-field="BLACKBOX_FEATURE_GYRO_RAW"]')
    gyroRaw.click()
    await settle()
    service.calls = []
    await click('inav-page-save')
    expect(service.calls).toEqual(['loadStatus', 'loadFeatures', 'saveFeatures', 'saveBlackboxConfig', 'saveToEeprom', 'reboot'])
    expect(service.controller.savedBlackbox).toMatchObject({ blackboxRateNum: 1, blackboxRateDenom: 10, blackboxIncludeFlags: 0b11 | (1 << 9) })
  })

  it('shows only the feature box while the feature is off, and switching it on saves the feature without the blackbox record', async () => {
    await open({ features: 1 })
    expect(q('blackbox-note')).not.toBeNull()
    expect([q('blackbox-fields'), q('dataflash-card')]).toEqual([null, null])
    q('blackbox-feature').click()
    await settle()
    expect(q('blackbox-fields')).not.toBeNull()
    await click('inav-page-save')
    expect(service.controller.features).toBe(1 | (1 << 19))
  })

  it('says so when neither blackbox nor dataflash is supported', async () => {
    await open({ blackbox: { ...controller().blackbox, supported: false }, dataflash: { ...controller().dataflash, supported: false } })
    expect(text('blackbox-unsupported')).toBe("Your flight controller's firmware does not support Blackbox logging or Blackbox feature is not enabled")
  })

  it('reads the SD card summary every 2 s while the card slot is supported', async () => {
    await open({ sdcard: { supported: true, state: 4, freeSizeKB: 1024, totalSizeKB: 2048 } })
    expect([text('sdcard-state'), text('sdcard-free'), text('sdcard-unavailable')]).toEqual(['Card ready', 'Free space for logs · 1.0MB', 'Unavailable space · 1.0MB'])
    vi.useFakeTimers()
    view.unmount()
    view = null
    service.calls = []
    view = mountPage(OnboardLoggingView, pinia)
    await vi.advanceTimersByTimeAsync(4100)
    expect(service.calls.filter((c) => c === 'loadSdcardSummary')).toHaveLength(2)
    view.unmount()
    view = null
    await vi.advanceTimersByTimeAsync(4000)
    expect(service.calls.filter((c) => c === 'loadSdcardSummary')).toHaveLength(2)
  })
})

describe('the dataflash card', () => {
  it('shows used and free space, and nothing used disables both buttons', async () => {
    await open()
    expect([text('dataflash-used'), text('dataflash-free')]).toEqual(['Used space · 8kB', 'Free space · 4.0MB'])
    expect([q('dataflash-erase').disabled, q('dataflash-download').disabled]).toEqual([false, false])
    cleanUpPage(view)
    await open({ dataflash: { ...controller().dataflash, usedSize: 0 } })
    expect([q('dataflash-erase').disabled, q('dataflash-download').disabled]).toEqual([true, true])
  })

  it('erases only once asked, holds the dialog until the summary says ready with nothing used', async () => {
    await open()
    await click('dataflash-erase')
    expect(service.calls).not.toContain('eraseDataflash')
    expect(text('erase-dialog')).toMatch(/erases every log/)
    vi.useFakeTimers()
    q('erase-confirm').click()
    await vi.advanceTimersByTimeAsync(0)
    expect(service.calls).toContain('eraseDataflash')
    expect(q('erase-dialog').dataset.phase).toBe('erasing')
    expect(q('erase-confirm').disabled).toBe(true)
    service.controller.dataflash = { ...service.controller.dataflash, ready: false, usedSize: 8192 }
    await vi.advanceTimersByTimeAsync(1500)
    expect(q('erase-dialog')).not.toBeNull()
    service.controller.dataflash = { ...service.controller.dataflash, ready: true, usedSize: 0 }
    await vi.advanceTimersByTimeAsync(500)
    // The dialog leaves on an animation frame.
    await vi.advanceTimersByTimeAsync(100)
    expect(q('erase-dialog')).toBeNull()
    expect(text('dataflash-used')).toBe('Used space · 0B')
  })

  it('after 10 minutes without the end lets the dialog close and keeps reading until the controller reports it', async () => {
    await open()
    await click('dataflash-erase')
    vi.useFakeTimers()
    service.controller.dataflash = { ...service.controller.dataflash, ready: false }
    q('erase-confirm').click()
    await vi.advanceTimersByTimeAsync(10 * 60 * 1000)
    expect(q('erase-dialog').dataset.phase).toBe('late')
    q('erase-close').click()
    await vi.advanceTimersByTimeAsync(100)
    expect(q('erase-dialog')).toBeNull()
    expect(q('dataflash-erase').disabled).toBe(true)
    const reads = service.calls.filter((c) => c === 'loadDataflashSummary').length
    service.controller.dataflash = { ...service.controller.dataflash, ready: true, usedSize: 0 }
    await vi.advanceTimersByTimeAsync(500)
    expect(service.calls.filter((c) => c === 'loadDataflashSummary')).toHaveLength(reads + 1)
    expect(text('dataflash-used')).toBe('Used space · 0B')
  })

  it('alerts a failed erase command with its error', async () => {
    await open()
    const { mspService } = await import('../../services/mspService.js')
    const erase = vi.spyOn(mspService, 'eraseDataflash').mockRejectedValueOnce(new Error('MSP_DATAFLASH_ERASE timed out'))
    await click('dataflash-erase')
    await click('erase-confirm')
    expect(dialog().message).toBe('Save failed: MSP_DATAFLASH_ERASE timed out')
    expect(q('erase-dialog')).toBeNull()
    erase.mockRestore()
  })

  it('downloads into the chosen file and says so on completion', async () => {
    await open()
    await click('dataflash-download')
    await settle()
    expect(service.writer.writes).toEqual([[0, 8192]])
    expect(service.writer.closed).toEqual({ keep: true })
    expect(q('download-dialog').dataset.phase).toBe('done')
    await click('download-ok')
    expect(q('download-dialog')).toBeNull()
  })

  it.each([
    ['keeps', 'download-keep', true],
    ['discards', 'download-discard', false],
  ])('on a controller that stops at 512 KiB of 1 MiB shows both sizes and %s what was read', async (_, button, keep) => {
    await open({ dataflash: { ...controller().dataflash, usedSize: 1 << 20 } })
    service.read = readsFlash((1 << 19) - 1)
    await click('dataflash-download')
    await settle(20)
    expect(text('download-incomplete')).toBe('The flight controller stopped sending after 512kB of 1.0MB: the download is incomplete. Save what was read?')
    await click(button)
    expect(service.writer.closed).toEqual({ keep })
    expect(q('download-dialog')).toBeNull()
  })

  it('on reads that keep failing stops with its own message, not the file one, and keeps no file', async () => {
    await open()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    service.read = async () => { throw new Error('MSP_DATAFLASH_READ timed out') }
    await click('dataflash-download')
    await settle()
    expect(dialog().message).toBe('The flight controller did not answer the read at 0 after 4 attempts: the download was stopped and nothing was saved.')
    expect(service.writer.closed).toEqual({ keep: false })
  })

  it('on a failed write says so and keeps no file', async () => {
    await open()
    vi.spyOn(console, 'warn').mockImplementation(() => {})
    service.writer.write = async () => { throw new Error('Permission denied') }
    await click('dataflash-download')
    await settle()
    expect(dialog().message).toBe('Failed to write to the file you selected, are the permissions on that folder okay?')
    expect(service.writer.closed).toEqual({ keep: false })
  })

  it('cancel closes the dialog at once and throws the file away', async () => {
    await open()
    let answer
    service.read = (address) => new Promise((resolve) => { answer = () => resolve({ chunkAddress: address, bytes: new Uint8Array(4096) }) })
    await click('dataflash-download')
    expect(q('download-dialog').dataset.phase).toBe('reading')
    await click('download-cancel')
    expect(q('download-dialog')).toBeNull()
    answer()
    await settle()
    expect(service.writer.closed).toEqual({ keep: false })
    expect(service.writer.writes).toEqual([])
  })

  it('a cancelled save dialog reads nothing', async () => {
    await open()
    service.writer = null
    service.read = vi.fn()
    await click('dataflash-download')
    expect(service.read).not.toHaveBeenCalled()
    expect(q('download-dialog')).toBeNull()
  })
})

describe('while armed', () => {
  it.each([
    ['Save and Reboot', async () => click('inav-page-save'), ['saveFeatures', 'saveToEeprom', 'reboot']],
    ['the erase', async () => { await click('dataflash-erase'); await click('erase-confirm') }, ['eraseDataflash']],
  ])('%s is refused and nothing is sent', async (_, act, unsent) => {
    await open()
    service.controller.armed = true
    await act()
    expect(dialog().message).toBe('The flight controller is armed. Disarm it first: nothing was sent.')
    expect(service.calls.filter((c) => unsent.includes(c))).toEqual([])
    useDialogState().close(undefined)
  })
})
