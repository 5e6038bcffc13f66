// The store "logs": the vehicle's onboard-log list and its downloads over the MAVLink log messages.
// The MAVLink service has it read LOG_ENTRY and LOG_DATA from the link's start to its stop, so a
// download outlives the page. One download runs at a time, either into a file (written in 1 MiB
// blocks at their offsets through the streamed save) or into one buffer for the log analysis.
//
//   const logs = useLogsStore()
//   logs.refreshList()
//   const outcome = await logs.downloadLog('LOG_0003.bin')        // 'saved' | 'partial' | 'cancelled' | 'failed' | null
//   const got = await logs.downloadLogToMemory('LOG_0003.bin')    // { bytes (ArrayBuffer), partial, missingBytes } or null
//
// A download whose vehicle falls silent with bytes still missing is not finished as if whole: it
// waits in `incomplete` ({ missingBytes, gaps, toMemory }) for retryMissing, keepPartial or
// cancelDownload. LOG_REQUEST_END follows every download's end and leaving the page after a listing.
import { defineStore } from 'pinia'
import { computed, ref, shallowRef } from 'vue'
import i18n from '../locales/index.js'
import { openSaveStream } from '../services/fileDownload.js'
import { subscribeReads } from '../services/mavlink/messageReads.js'
import { useVehiclesStore } from './vehicles.js'

export const STALL_CHECK_MS = 2000
// Silent checks in a row before a download stops as incomplete.
export const MAX_RETRIES = 5
export const GAPS_PER_REQUEST = 10
export const BLOCK_BYTES = 1024 * 1024

// Only the active vehicle's autopilot speaks for its logs: another vehicle, a camera or a gimbal on
// the link must not add rows or bytes.
export const LOG_READS = {
  LOG_ENTRY: ['receiveLogEntry', (msg, sysid, store) => (store.fromActiveVehicle(msg) ? [msg.id, msg.num_logs, msg.last_log_num, msg.time_utc, msg.size] : null)],
  LOG_DATA: ['receiveLogData', (msg, sysid, store) => (store.fromActiveVehicle(msg) ? [msg.id, msg.ofs, msg.count, msg.data] : null)],
}

export const useLogsStore = defineStore('logs', () => {
  const vehicles = useVehiclesStore()
  let service = null

  const logFiles = ref([])
  const loading = ref(false)
  const usedStorage = ref(0)
  // No message tells a card's capacity: the page hides "Available" while this is 0.
  const totalStorage = ref(0)
  const storagePercent = computed(() => (totalStorage.value > 0 ? (usedStorage.value / totalStorage.value) * 100 : 0))
  const downloading = ref(false)
  const downloadProgress = ref(0)
  const downloadFileName = ref('')
  const incomplete = shallowRef(null)
  const downloadError = ref('')

  // The running download (see startDownload), null when none.
  let download = null
  // A list was asked for since the last LOG_REQUEST_END: the vehicle may have stopped logging.
  let listedSinceEnd = false

  function fromActiveVehicle(msg) {
    const device = vehicles.activeDevice
    return Boolean(device) && msg.header?.srcSystem === device.sysid && msg.header?.srcComponent === device.compid
  }

  const armed = computed(() => Boolean(vehicles.activeDevice?.telemetry?.armed))

  function refreshList() {
    loading.value = true
    logFiles.value = []
    usedStorage.value = 0
    listedSinceEnd = true
    service?.requestLogList()
  }

  function receiveLogEntry(id, numLogs, lastLogNum, timeUtc, size) {
    // The one entry of a vehicle without logs: nothing to list.
    if (numLogs === 0) {
      logFiles.value = []
      finishList()
      return
    }
    const entry = logEntry(id, timeUtc, size)
    const at = logFiles.value.findIndex((row) => row.id === id)
    logFiles.value = at < 0 ? [...logFiles.value, entry] : logFiles.value.map((row, i) => (i === at ? entry : row))
    if (!loading.value || id === lastLogNum || logFiles.value.length >= numLogs) finishList()
  }

  function finishList() {
    loading.value = false
    const bytes = logFiles.value.reduce((sum, row) => sum + row.sizeBytes, 0)
    usedStorage.value = Math.round((bytes / 1048576) * 10) / 10
  }

  const findLog = (name) => logFiles.value.find((row) => row.name === name)

  async function downloadLog(name) {
    const entry = findLog(name)
    if (!entry || downloading.value) return null
    downloading.value = true
    downloadFileName.value = name
    downloadError.value = ''
    let writer
    try {
      // The dialog comes before any byte is asked for.
      writer = await openSaveStream(name, { type: 'application/octet-stream' })
    } catch (error) {
      writer = null
      downloadError.value = error?.message ?? String(error)
    }
    if (!writer) {
      resetDownload(0)
      return downloadError.value ? 'failed' : 'cancelled'
    }
    return startDownload(entry, fileSink(writer))
  }

  async function downloadLogToMemory(name) {
    const entry = findLog(name)
    if (!entry || downloading.value) return null
    downloading.value = true
    downloadFileName.value = name
    downloadError.value = ''
    return startDownload(entry, memorySink(entry.sizeBytes))
  }

  async function downloadAll() {
    for (const entry of [...logFiles.value]) {
      const outcome = await downloadLog(entry.name)
      if (outcome === 'cancelled' || outcome === 'failed') return outcome
    }
    return 'saved'
  }

  function startDownload(entry, sink) {
    downloadProgress.value = 0
    return new Promise((resolve) => {
      download = {
        logId: entry.id,
        announcedSize: entry.sizeBytes,
        // Where the vehicle said the log ends (a LOG_DATA with count 0), null until it does.
        endOfLog: null,
        highestEnd: 0,
        coverage: new Coverage(),
        sink,
        lastReceivedTime: Date.now(),
        retryCount: 0,
        // The end of the range the newest request asked for.
        requestedEnd: entry.sizeBytes,
        timer: setInterval(stallCheck, STALL_CHECK_MS),
        resolve,
      }
      service?.requestLogData(entry.id, 0, entry.sizeBytes)
    })
  }

  // The log's end as known now: the vehicle's end-of-log mark, else the listed size, and never short
  // of a piece already kept (the listed size may be short of the real one).
  const targetOf = (d) => Math.max(d.endOfLog ?? d.announcedSize, d.highestEnd)

  function receiveLogData(id, ofs, count, data) {
    const d = download
    if (!d || d.logId !== id || incomplete.value) return
    let fresh = 0
    if (count === 0) {
      d.endOfLog = d.endOfLog === null ? ofs : Math.min(d.endOfLog, ofs)
    } else {
      const raw = data instanceof Uint8Array ? data : Uint8Array.from(data)
      const bytes = raw.length > count ? raw.subarray(0, count) : raw
      const end = ofs + bytes.length
      // Split at block boundaries so the sink knows how much of each block is covered.
      for (let start = ofs; start < end;) {
        const stop = Math.min(end, (Math.floor(start / BLOCK_BYTES) + 1) * BLOCK_BYTES)
        const added = d.coverage.add(start, stop)
        fresh += added
        d.sink.put(start, bytes.subarray(start - ofs, stop - ofs), added)
        start = stop
      }
      d.highestEnd = Math.max(d.highestEnd, end)
      d.lastReceivedTime = Date.now()
      d.retryCount = 0
    }
    const target = targetOf(d)
    if (d.coverage.covered >= target) {
      finish('complete')
      return
    }
    downloadProgress.value = Math.min(99, Math.floor((d.coverage.covered / target) * 100))
    // The vehicle has sent what was last asked for: ask for the holes now rather than after a silence
    // (a repeated last packet asks nothing again).
    if (fresh > 0 && ofs + count >= d.requestedEnd) requestGaps(d)
  }

  function requestGaps(d) {
    const { gaps } = d.coverage.gaps(targetOf(d), GAPS_PER_REQUEST)
    d.sink.flushLate()
    for (const gap of gaps) service?.requestLogData(d.logId, gap.offset, gap.count)
    if (gaps.length) d.requestedEnd = gaps[gaps.length - 1].offset + gaps[gaps.length - 1].count
  }

  function stallCheck() {
    const d = download
    if (!d || incomplete.value || Date.now() - d.lastReceivedTime < STALL_CHECK_MS) return
    const target = targetOf(d)
    if (d.coverage.covered >= target) {
      finish('complete')
      return
    }
    d.retryCount += 1
    if (d.retryCount > MAX_RETRIES) {
      stopTransfer(d)
      const { count } = d.coverage.gaps(target, 0)
      console.warn(`[Logs] Download stalled with ${count} gaps`)
      incomplete.value = { missingBytes: target - d.coverage.covered, gaps: count, toMemory: d.sink.toMemory }
      return
    }
    requestGaps(d)
  }

  // The vehicle is told the transfer is over (it may log again); the bytes stay for the user's choice.
  function stopTransfer(d) {
    clearInterval(d.timer)
    d.timer = null
    sendEnd()
  }

  function retryMissing() {
    const d = download
    if (!d || !incomplete.value) return
    incomplete.value = null
    d.retryCount = 0
    d.lastReceivedTime = Date.now()
    d.timer = setInterval(stallCheck, STALL_CHECK_MS)
    requestGaps(d)
  }

  function keepPartial() {
    if (download && incomplete.value) finish('partial')
  }

  async function finish(how) {
    const d = download
    download = null
    if (d.timer) stopTransfer(d)
    const target = targetOf(d)
    const missingBytes = target - d.coverage.covered
    const result = await d.sink.finish(target)
    if (result.error) downloadError.value = result.error
    resetDownload(how === 'complete' && !result.error ? 100 : 0)
    if (d.sink.toMemory) d.resolve({ bytes: result.bytes, partial: how === 'partial', missingBytes })
    else d.resolve(result.error ? 'failed' : how === 'partial' ? 'partial' : 'saved')
  }

  async function cancelDownload() {
    const d = download
    if (!d) return
    download = null
    if (d.timer) stopTransfer(d)
    resetDownload(0)
    await d.sink.discard()
    d.resolve(d.sink.toMemory ? null : 'cancelled')
  }

  function resetDownload(progress) {
    incomplete.value = null
    downloading.value = false
    downloadProgress.value = progress
    downloadFileName.value = ''
  }

  function sendEnd() {
    listedSinceEnd = false
    service?.requestLogEnd()
  }

  // The page is left: a listing may have stopped the vehicle's logging; a running download ends itself.
  function leavePage() {
    if (listedSinceEnd && !download) sendEnd()
  }

  function deleteLog(name) {
    logFiles.value = logFiles.value.filter((row) => row.name !== name)
  }

  function clearLogs() {
    logFiles.value = []
    usedStorage.value = 0
  }

  const reader = { receiveLogEntry, receiveLogData, fromActiveVehicle }
  function readMavlink(mavlinkService) {
    service = mavlinkService
    return subscribeReads(mavlinkService, reader, LOG_READS, { untilStop: true })
  }

  return {
    logFiles, loading, usedStorage, totalStorage, storagePercent, downloading, downloadProgress, downloadFileName,
    incomplete, downloadError, armed,
    refreshList, downloadLog, downloadLogToMemory, downloadAll, cancelDownload, retryMissing, keepPartial,
    deleteLog, clearLogs, leavePage, ...reader, readMavlink,
  }
})

export function logEntry(id, timeUtc, sizeBytes) {
  return {
    id,
    name: `LOG_${String(id).padStart(4, '0')}.bin`,
    size: sizeBytes >= 1048576 ? `${(sizeBytes / 1048576).toFixed(1)} MB` : `${(sizeBytes / 1024).toFixed(1)} KB`,
    sizeBytes,
    // In the program's language, not the web engine's.
    date: timeUtc > 0 ? new Date(timeUtc * 1000).toLocaleString(i18n.global.locale.value) : '---',
  }
}

// The byte ranges received, as sorted disjoint [start, end) runs, and how many bytes they cover.
// Data mostly arrives in order, so adding usually extends the last run in constant time.
export class Coverage {
  starts = []
  ends = []
  covered = 0

  // Adds [start, end) and returns how many of its bytes were not covered before.
  add(start, end) {
    const { starts, ends } = this
    const n = starts.length
    if (end <= start) return 0
    if (n === 0 || start > ends[n - 1]) {
      starts.push(start)
      ends.push(end)
      this.covered += end - start
      return end - start
    }
    if (start >= starts[n - 1]) {
      if (end <= ends[n - 1]) return 0
      const added = end - ends[n - 1]
      ends[n - 1] = end
      this.covered += added
      return added
    }
    let lo = 0
    let hi = n
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (ends[mid] < start) lo = mid + 1
      else hi = mid
    }
    let j = lo
    let overlap = 0
    let mergedStart = start
    let mergedEnd = end
    while (j < n && starts[j] <= end) {
      overlap += Math.max(0, Math.min(ends[j], end) - Math.max(starts[j], start))
      mergedStart = Math.min(mergedStart, starts[j])
      mergedEnd = Math.max(mergedEnd, ends[j])
      j++
    }
    starts.splice(lo, j - lo, mergedStart)
    ends.splice(lo, j - lo, mergedEnd)
    const added = end - start - overlap
    this.covered += added
    return added
  }

  // The first `limit` holes before `total` as {offset, count}, and how many holes there are.
  gaps(total, limit) {
    const gaps = []
    let count = 0
    let end = 0
    const note = (offset, length) => {
      count += 1
      if (gaps.length < limit) gaps.push({ offset, count: length })
    }
    for (let i = 0; i < this.starts.length && this.starts[i] < total; i++) {
      if (this.starts[i] > end) note(end, this.starts[i] - end)
      end = Math.max(end, this.ends[i])
    }
    if (end < total) note(end, total - end)
    return { gaps, count }
  }
}

// Analyze's sink: one buffer of the listed size, grown only if the log runs past it.
function memorySink(size) {
  let buffer = new Uint8Array(size)
  return {
    toMemory: true,
    put(offset, bytes) {
      const end = offset + bytes.length
      if (end > buffer.length) {
        const grown = new Uint8Array(Math.max(end, buffer.length * 2))
        grown.set(buffer)
        buffer = grown
      }
      buffer.set(bytes, offset)
    },
    flushLate() {},
    async finish(target) {
      const bytes = target === buffer.byteLength ? buffer.buffer : buffer.buffer.slice(0, target)
      buffer = null
      return { bytes }
    },
    async discard() {
      buffer = null
    },
  }
}

// A file's sink: each 1 MiB block is gathered in memory and written once it is whole, or once the
// stream has passed it (holes stay zero in the file); bytes that fill a written block's holes later
// are gathered per block and written as their runs. Writes go out one after another.
function fileSink(writer, { passBytes = 2 * BLOCK_BYTES } = {}) {
  const live = new Map() // block index -> { bytes, covered }
  const late = new Map() // block index -> { bytes, runs: Coverage }
  const written = new Set()
  let highest = 0
  let chain = Promise.resolve()
  let error = null

  const write = (offset, bytes) => {
    chain = chain.then(() => (error ? null : writer.write(offset, bytes))).catch((e) => {
      error ??= e?.message ?? String(e)
    })
  }
  const writeLive = (index, block, length = BLOCK_BYTES) => {
    live.delete(index)
    written.add(index)
    if (length > 0) write(index * BLOCK_BYTES, length === BLOCK_BYTES ? block.bytes : block.bytes.subarray(0, length))
  }
  const writeLate = (limit = Infinity) => {
    for (const [index, block] of late) {
      const base = index * BLOCK_BYTES
      block.runs.starts.forEach((start, i) => {
        const end = Math.min(block.runs.ends[i], limit - base)
        if (end > start) write(base + start, block.bytes.slice(start, end))
      })
    }
    late.clear()
  }

  return {
    toMemory: false,
    put(offset, bytes, added) {
      const index = Math.floor(offset / BLOCK_BYTES)
      const within = offset - index * BLOCK_BYTES
      if (written.has(index)) {
        let block = late.get(index)
        if (!block) late.set(index, (block = { bytes: new Uint8Array(BLOCK_BYTES), runs: new Coverage() }))
        block.bytes.set(bytes, within)
        block.runs.add(within, within + bytes.length)
        return
      }
      let block = live.get(index)
      if (!block) live.set(index, (block = { bytes: new Uint8Array(BLOCK_BYTES), covered: 0 }))
      block.bytes.set(bytes, within)
      block.covered += added
      if (block.covered === BLOCK_BYTES) writeLive(index, block)
      const end = offset + bytes.length
      if (end > highest) {
        const crossed = Math.floor(end / BLOCK_BYTES) !== Math.floor(highest / BLOCK_BYTES)
        highest = end
        if (crossed) {
          for (const [i, b] of live) if ((i + 1) * BLOCK_BYTES + passBytes <= highest) writeLive(i, b)
        }
      }
    },
    flushLate: () => writeLate(),
    async finish(target) {
      for (const [index, block] of [...live]) writeLive(index, block, Math.min(BLOCK_BYTES, target - index * BLOCK_BYTES))
      writeLate(target)
      // A partial log keeps its length: blocks never received are written as zeros.
      const blocks = Math.ceil(target / BLOCK_BYTES)
      for (let index = 0; index < blocks; index++) {
        if (!written.has(index)) writeLive(index, { bytes: new Uint8Array(Math.min(BLOCK_BYTES, target - index * BLOCK_BYTES)) }, Math.min(BLOCK_BYTES, target - index * BLOCK_BYTES))
      }
      await chain
      try {
        await writer.close({ keep: !error })
      } catch (e) {
        error ??= e?.message ?? String(e)
      }
      return { error }
    },
    async discard() {
      live.clear()
      late.clear()
      error ??= 'cancelled'
      await chain
      await writer.close({ keep: false }).catch(() => {})
    },
  }
}
