// The telemetry recorder: while it is on, every MAVLink frame received on the vehicle link and every
// block sent to it becomes one .tlog record (8-byte big-endian microsecond time stamp, then the bytes),
// written in batches through the back end (desktop shell) or to a file the user picked (browser).
//
//   tlogRecorder.start({ onData, offData, onSend, offSend })   // the connection store's hooks
//   const path = await tlogRecorder.stop()
import { reactive } from 'vue'
import { useDialog } from '../components/useDialog.js'
import i18n from '../locales/index.js'
import { desktopAPI } from './desktopAPI.js'
import { byteSize, clockTime, dateStamp } from './format.js'
import { checksumHolds, frameSize as mavlinkFrameSize, messageIdAt } from './mavlink/codec.js'
import { isDesktopShell } from './platform.js'
import { errorText, toBytes } from './transports/base.js'

export const FLUSH_THRESHOLD_BYTES = 32768
export const FLUSH_DELAY_MS = 200
// Records kept for another try while appends fail; beyond this the oldest are dropped.
export const MAX_RETAINED_BYTES = 8 * 1024 * 1024
// One write carries at most this much (at least one record), so a backlog is not converted in one piece.
export const MAX_BATCH_BYTES = 1024 * 1024
// Failed appends in a row after which the user is told (once per recording).
export const FAILURES_BEFORE_ALERT = 3

export function createTlogRecorder({
  api = () => globalThis.window?.desktopAPI ?? desktopAPI,
  desktop = isDesktopShell,
  win = () => globalThis.window,
  now = () => Date.now(),
  loadTable = () => import('virtual:mavlink-table').then((m) => m.default),
  alert = (message, options) => useDialog().alert(message, options),
  t = (key, values) => i18n.global.t(key, values),
} = {}) {
  let current = null // the active recording
  let latest = null // the public counts are this recording's, also after its stop
  let starting = null // the promise of a start still waiting for its file
  let messages = null

  const recorder = reactive({
    recording: false,
    filePath: null,
    bytesWritten: 0,
    // Record bytes that never reached the log (appends that kept failing).
    bytesDropped: 0,

    get bytesWrittenFormatted() {
      return byteSize(this.bytesWritten)
    },

    start(hooks) {
      if (recorder.recording) return Promise.resolve()
      // A second start before the first has its file would register the handlers twice.
      starting ??= begin(hooks).finally(() => { starting = null })
      return starting
    },

    async stop() {
      if (starting) await starting.catch(() => {})
      const recording = current
      if (!recording) return null
      current = null
      recorder.recording = false
      recorder.filePath = null
      return recording.close()
    },

    async showFolder() {
      if (desktop()) await api().tlogShowFolder()
    },

    isSupported() {
      return desktop() || typeof win()?.showSaveFilePicker === 'function'
    },
  })

  async function begin(hooks) {
    messages ??= frameRules(await loadTable())
    const sink = desktop() ? await openDesktopSink() : await openBrowserSink()
    if (!sink) return
    const recording = createRecording({ hooks, sink, messages, now, report })
    current = recording
    latest = recording
    recorder.filePath = sink.name
    recorder.bytesWritten = 0
    recorder.bytesDropped = 0
    recorder.recording = true
    recording.listen()
  }

  // What a recording tells the public state; one that a newer recording has replaced no longer counts.
  const report = {
    produced(recording, bytes) {
      if (recording === latest) recorder.bytesWritten += bytes
    },
    dropped(recording, bytes) {
      if (recording === latest) recorder.bytesDropped += bytes
    },
    keepsFailing(error) {
      alert(t('topbar.tlogAppendFailed', { error: errorText(error) }), { title: 'TLOG', variant: 'warning' })
        .catch(() => {})
    },
  }

  async function openDesktopSink() {
    const client = api()
    const path = await client.tlogStart()
    if (!path) return null
    return {
      name: path,
      retries: true,
      write: (block) => client.tlogAppend(block),
      // Called right after the last write: the back end runs both in the order they were called.
      finish: () => client.tlogStop(),
    }
  }

  async function openBrowserSink() {
    let stream
    let name
    try {
      const handle = await win().showSaveFilePicker({
        suggestedName: localLogName(new Date(now())),
        types: [{ description: 'MAVLink Telemetry Log', accept: { 'application/octet-stream': ['.tlog'] } }],
      })
      stream = await handle.createWritable()
      name = handle.name
    } catch (e) {
      if (e?.name !== 'AbortError') console.error('[Tlog] showSaveFilePicker error:', e)
      return null
    }
    return {
      name,
      retries: false,
      write: (block) => stream.write(block),
      async finish() {
        try {
          await stream.close()
        } catch (e) {
          console.error('[Tlog] Stream close error:', e)
        }
        return name
      },
    }
  }

  return recorder
}

// Splits a received byte stream into whole MAVLink frames and hands on those that pass the codec's
// checks: a payload length the message can have and a checksum that holds. A candidate that fails
// is dropped by its start byte only, and the search goes on at the next byte, so noise that looks
// like a header does not take good frames with it. A frame of a message id outside the table
// cannot be checked and is handed on as it is.
export function createFrameSplitter(messages, onFrame) {
  let held = EMPTY
  let examined = 0

  // final: no more bytes will come, so an incomplete candidate is noise too.
  function scan(buf, final) {
    examined += buf.length
    let pos = 0
    for (;;) {
      const start = nextStartByte(buf, pos)
      if (start < 0) return EMPTY
      const size = frameSize(buf, start, messages)
      if (size === WAIT) {
        if (!final) return buf.slice(start)
        pos = start + 1
      } else if (size !== BAD && sound(buf, start, size)) {
        onFrame(buf.slice(start, start + size))
        pos = start + size
      } else {
        pos = start + 1
      }
    }
  }

  // A candidate's checksum is work on every byte of it.
  function sound(buf, start, size) {
    examined += size
    return soundFrame(buf, start, messages)
  }

  return {
    feed(bytes) {
      held = scan(concat(held, toBytes(bytes)), false)
    },
    // The frames still complete among the held bytes; the rest is discarded.
    end() {
      const buf = held
      held = EMPTY
      scan(buf, true)
    },
    // Bytes of a frame begun but not complete, kept for the next feed.
    get buffered() {
      return held.length
    },
    // Bytes scanned, copied or checksummed so far: work that noise must not make grow faster than the input.
    get bytesExamined() {
      return examined
    },
  }
}

// Message id -> what a frame of it must match, from the generated message table.
export function frameRules(table) {
  return new Map(table.messages.map(([id, , crcExtra, baseLen, fullLen]) => [id, { crcExtra, baseLen, fullLen }]))
}

export function tlogRecord(bytes, timeMs) {
  const record = new Uint8Array(STAMP + bytes.length)
  // Two 32-bit halves: microseconds since 1970 stay exact below 2^53, and a BigInt a record is slow.
  const micros = Math.floor(timeMs) * 1000
  const view = new DataView(record.buffer)
  view.setUint32(0, Math.floor(micros / 0x100000000), false)
  view.setUint32(4, micros % 0x100000000, false)
  record.set(bytes, STAMP)
  return record
}

// "%Y-%m-%d %H-%M-%S.tlog" in local time, as the back end names its logs.
export function localLogName(date) {
  return `${dateStamp(date)} ${clockTime(date).replaceAll(':', '-')}.tlog`
}

export const tlogRecorder = createTlogRecorder()
export default tlogRecorder

const STAMP = 8
const V1_START = 0xfe
const V2_START = 0xfd
const V1_HEADER = 6
const V2_HEADER = 10
const FLAG_SIGNED = 0x01
const EMPTY = new Uint8Array(0)
const WAIT = -1
const BAD = -2

// One recording from its start to its stop: the link handlers, the splitter and the batches.
// Only one batch is written at a time, so that a failed one can go again ahead of later records.
function createRecording({ hooks, sink, messages, now, report }) {
  const splitter = createFrameSplitter(messages, (frame) => add(frame))
  let queue = [] // records not yet written, oldest first
  let queuedBytes = 0
  // Record bytes not yet in the public count. The count moves once per batch, not per record: on a
  // busy link a count that changes with every frame redraws the window with every frame, and on a
  // software-drawn display those redraws hold up the main loop that the link's bytes go through.
  let unpublished = 0
  let timer = null
  let writing = false
  let flushDue = false // the timer or the threshold asked for a flush while a batch was being written
  let failures = 0 // failed writes in a row
  let alerted = false
  let closed = false

  const onData = (bytes) => {
    if (!closed) splitter.feed(bytes)
  }
  const onSend = (bytes) => {
    if (!closed) add(toBytes(bytes))
  }

  const recording = {
    listen() {
      hooks.onData(onData)
      hooks.onSend(onSend)
    },

    // The last records are handed over before the sink is finished, in that order.
    close() {
      closed = true
      hooks.offData(onData)
      hooks.offSend(onSend)
      splitter.end()
      clearTimeout(timer)
      timer = null
      while (queue.length) {
        const batch = take()
        sink.write(join(batch)).catch((e) => lose(batch, e))
      }
      return sink.finish()
    },
  }

  function add(bytes) {
    const record = tlogRecord(bytes, now())
    unpublished += record.length
    queue.push(record)
    queuedBytes += record.length
    // While writes fail, batches go no faster than the timer.
    if (queuedBytes >= FLUSH_THRESHOLD_BYTES && failures === 0) flush()
    else armTimer()
  }

  function armTimer() {
    timer ??= setTimeout(() => {
      timer = null
      flush()
    }, FLUSH_DELAY_MS)
  }

  function flush() {
    if (closed || !queue.length) return
    if (writing) {
      flushDue = true
      return
    }
    const batch = take()
    writing = true
    sink.write(join(batch)).then(
      () => {
        failures = 0
        settle()
      },
      (e) => {
        failed(batch, e)
        settle()
      },
    )
  }

  function settle() {
    writing = false
    const again = (flushDue || queuedBytes >= FLUSH_THRESHOLD_BYTES) && failures === 0
    flushDue = false
    if (again) flush()
    else if (queue.length && !closed) armTimer()
  }

  function failed(batch, error) {
    if (closed || !sink.retries) {
      lose(batch, error)
      return
    }
    failures += 1
    queue = batch.concat(queue)
    queuedBytes += byteLength(batch)
    while (queuedBytes > MAX_RETAINED_BYTES) {
      const oldest = queue.shift()
      queuedBytes -= oldest.length
      report.dropped(recording, oldest.length)
    }
    if (failures >= FAILURES_BEFORE_ALERT) tell(error)
  }

  // A batch that will not be tried again.
  function lose(batch, error) {
    report.dropped(recording, byteLength(batch))
    if (sink.retries) tell(error)
    else console.error('[Tlog] Stream write error:', error)
  }

  function tell(error) {
    if (alerted) return
    alerted = true
    report.keepsFailing(error)
  }

  // The oldest records, up to one batch's worth.
  function take() {
    let n = 0
    let bytes = 0
    while (n < queue.length && (n === 0 || bytes + queue[n].length <= MAX_BATCH_BYTES)) bytes += queue[n++].length
    const batch = queue.splice(0, n)
    queuedBytes -= bytes
    if (unpublished) report.produced(recording, unpublished)
    unpublished = 0
    return batch
  }

  return recording
}

function nextStartByte(buf, from) {
  for (let i = from; i < buf.length; i++) if (buf[i] === V2_START || buf[i] === V1_START) return i
  return -1
}

// Bytes of the frame starting at start; WAIT while its header is incomplete or its bytes have not
// all come, BAD when its message cannot have that payload length (as the codec rules).
function frameSize(buf, start, messages) {
  const v2 = buf[start] === V2_START
  const header = v2 ? V2_HEADER : V1_HEADER
  if (start + header > buf.length) return WAIT
  // MAVLink 2 defines one incompatibility flag (signed); a header with any other cannot be a frame.
  if (v2 && buf[start + 2] & ~FLAG_SIGNED) return BAD
  const length = buf[start + 1]
  const rules = messages.get(messageIdAt(buf, start))
  if (rules && (v2 ? length > rules.fullLen : length !== rules.baseLen)) return BAD
  const size = mavlinkFrameSize(buf, start)
  return start + size > buf.length ? WAIT : size
}

// A frame of a message id outside the table cannot be checked and counts as sound.
function soundFrame(buf, start, messages) {
  const rules = messages.get(messageIdAt(buf, start))
  return !rules || checksumHolds(buf, start, rules.crcExtra)
}

function concat(a, b) {
  if (!a.length) return b
  const out = new Uint8Array(a.length + b.length)
  out.set(a)
  out.set(b, a.length)
  return out
}

function join(records) {
  const out = new Uint8Array(byteLength(records))
  let at = 0
  for (const r of records) {
    out.set(r, at)
    at += r.length
  }
  return out
}

function byteLength(records) {
  let n = 0
  for (const r of records) n += r.length
  return n
}
