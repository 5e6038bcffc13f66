// The onboard logging page's actions: its save, the SD card summary read while the page is ready, the
// dataflash erase (asked first, refused while armed, over only on the controller's summary) and the
// download (streamed to the chosen file, complete or said not to be).
import { getCurrentScope, onScopeDispose, reactive } from 'vue'
import { useDialog } from '../../../components/useDialog.js'
import { t } from '../../../locales/index.js'
import { openSaveStream } from '../../../services/fileDownload.js'
import { mspService } from '../../../services/mspService.js'
import { FEATURE_BIT, useInavFcStore } from '../../../stores/inavFc.js'
import { useInavPage } from '../useInavPage.js'
import { READ_RETRIES, readDataflash, watchErase } from './dataflashTransfer.js'
import { blackboxEnabled, blackboxLogName, parseRate, rateText, sizeText } from './onboardRules.js'

const L = (key, params) => t(`inav.logging.onboard.${key}`, params)
export const SD_POLL_MS = 2000
const LOG_TYPE = 'application/octet-stream'

export function useOnboardLogging() {
  const fc = useInavFcStore()
  const dialog = useDialog()
  let gone = false
  let sdTimer = null
  let sdReading = false

  const page = useInavPage({
    ns: 'inav.logging.onboard',
    load: () => mspService.loadOnboardLogging(),
    save,
    runSave: true,
    records: ['FEATURES', 'BLACKBOX'],
    onReady: startSdReads,
    onTeardown: stopSdReads,
  })

  const erase = reactive({ open: false, phase: 'confirm', busy: false })
  const download = reactive({ open: false, phase: 'reading', progress: 0, busy: false, read: '', expected: '' })
  let cancelRead = false
  let answerIncomplete = null

  async function save() {
    const wanted = blackboxEnabled(fc.FEATURES)
    const bit = 1 << FEATURE_BIT.BLACKBOX
    await mspService.loadFeatures()
    fc.FEATURES = (wanted ? fc.FEATURES | bit : fc.FEATURES & ~bit) >>> 0
    await mspService.saveFeatures()
    if (fc.BLACKBOX.supported && wanted) {
      const { num, denom } = parseRate(rateText(fc.BLACKBOX.blackboxRateNum, fc.BLACKBOX.blackboxRateDenom))
      Object.assign(fc.BLACKBOX, { blackboxRateNum: num, blackboxRateDenom: denom })
      await mspService.saveBlackboxConfig()
    }
    await mspService.saveToEeprom()
    await mspService.reboot()
  }

  function startSdReads() {
    stopSdReads()
    if (!fc.SDCARD.supported) return
    sdTimer = setInterval(() => {
      if (sdReading) return
      sdReading = true
      mspService.loadSdcardSummary().catch(() => {}).finally(() => { sdReading = false })
    }, SD_POLL_MS)
  }

  function stopSdReads() {
    clearInterval(sdTimer)
    sdTimer = null
  }

  const stopped = () => gone || !page.live

  function askErase() {
    if (erase.busy) return
    Object.assign(erase, { open: true, phase: 'confirm' })
  }

  async function confirmErase() {
    erase.open = false
    if (erase.busy || !(await page.whenDisarmed(() => true))) return
    Object.assign(erase, { open: true, phase: 'erasing', busy: true })
    try {
      await mspService.eraseDataflash()
      await watchErase({
        readSummary: () => mspService.loadDataflashSummary(), flash: () => fc.DATAFLASH, stopped,
        onLate: () => { if (erase.open) erase.phase = 'late' },
      })
    } catch (e) {
      erase.open = false
      dialog.alert(L('saveFailed', { error: e?.message || String(e) }))
    } finally {
      erase.open = false
      erase.busy = false
    }
  }

  // Only a late erase may be closed: the page goes on checking behind it.
  function closeErase() {
    if (erase.phase === 'confirm' || erase.phase === 'late') erase.open = false
  }

  async function startDownload() {
    if (download.busy) return
    download.busy = true
    try {
      await runDownload()
    } finally {
      download.busy = false
    }
  }

  async function runDownload() {
    try {
      await mspService.loadDataflashSummary()
    } catch (e) {
      console.warn('[blackbox] dataflashRead failed:', e?.message ?? e)
      return dialog.alert(L('readFailed', { address: 0, attempts: 1 }))
    }
    const usedSize = fc.DATAFLASH.usedSize
    if (!(usedSize > 0) || stopped()) return undefined
    let writer
    try {
      writer = await openSaveStream(blackboxLogName(new Date()), { type: LOG_TYPE })
    } catch (e) {
      console.warn('[blackbox] download failed:', e?.message ?? e)
      return dialog.alert(L('writeFailed'))
    }
    if (!writer) return undefined
    cancelRead = false
    Object.assign(download, { open: true, phase: 'reading', progress: 0 })
    const result = await readDataflash({
      read: (address) => mspService.dataflashRead(address), usedSize, writer,
      onProgress: (p) => { download.progress = p }, stopped: () => cancelRead || stopped(),
    })
    let keep = result.outcome === 'complete'
    if (result.outcome === 'incomplete') {
      Object.assign(download, { phase: 'incomplete', read: sizeText(result.bytesRead), expected: sizeText(result.expected) })
      keep = await new Promise((resolve) => { answerIncomplete = resolve })
      answerIncomplete = null
    }
    try {
      await writer.close({ keep })
    } catch (e) {
      if (keep) return failDownload('download failed', e, L('writeFailed'))
    }
    if (result.outcome === 'readFailed') {
      return failDownload('dataflashRead failed', result.error, L('readFailed', { address: result.bytesRead, attempts: READ_RETRIES + 1 }))
    }
    if (result.outcome === 'writeFailed') return failDownload('download failed', result.error, L('writeFailed'))
    if (result.outcome === 'complete') download.phase = 'done'
    else download.open = false
    return undefined
  }

  function failDownload(what, error, message) {
    console.warn(`[blackbox] ${what}:`, error?.message ?? error)
    download.open = false
    return dialog.alert(message)
  }

  function cancelDownload() {
    if (download.phase === 'reading') {
      // The read in flight is left to end by itself; its bytes go nowhere.
      cancelRead = true
      download.open = false
    } else if (download.phase === 'incomplete') answerIncomplete?.(false)
    else download.open = false
  }

  const keepIncomplete = () => answerIncomplete?.(true)
  const closeDownload = () => { if (download.phase === 'done') download.open = false }

  if (getCurrentScope()) {
    onScopeDispose(() => {
      gone = true
      stopSdReads()
      answerIncomplete?.(false)
    })
  }

  return { page, fc, erase, download, askErase, confirmErase, closeErase, startDownload, cancelDownload, keepIncomplete, closeDownload }
}
