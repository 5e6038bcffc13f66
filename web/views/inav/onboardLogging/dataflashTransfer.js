// The dataflash download and the wait for the end of an erase, apart from the page so that timing,
// retries and faults can be tried with a fake service.
//
//   const result = await readDataflash({ read: (a) => mspService.dataflashRead(a), usedSize, writer, onProgress, stopped })
//   result.outcome: 'complete' | 'incomplete' | 'stopped' | 'readFailed' | 'writeFailed'
//   await watchErase({ readSummary, flash: () => fc.DATAFLASH, stopped, onLate })   // 'done' | 'stopped'

// A lost reply or one for another address is asked for again this many times before the read gives up.
export const READ_RETRIES = 3
// Chunks are gathered into pieces of about this size before they go to the file.
export const WRITE_BLOCK = 1 << 20
export const ERASE_POLL_MS = 500
export const ERASE_LIMIT_MS = 10 * 60 * 1000

// Reads from address 0 up to usedSize, one request at a time, writing each gathered piece at its
// offset: the page never holds more than one piece of the download.
export async function readDataflash({ read, usedSize, writer, onProgress = () => {}, stopped = () => false }) {
  let address = 0
  let written = 0
  let pending = []
  let retries = 0
  let lastError = null
  const result = (outcome, extra = {}) => ({ outcome, bytesRead: address, expected: usedSize, ...extra })

  async function writePending() {
    if (!pending.length) return
    const piece = joined(pending)
    pending = []
    await writer.write(written, piece)
    written += piece.length
  }

  while (address < usedSize) {
    if (stopped()) return result('stopped')
    let reply = null
    try {
      reply = await read(address)
    } catch (e) {
      lastError = e
    }
    if (stopped()) return result('stopped')
    if (!reply || reply.chunkAddress !== address) {
      if (reply) lastError = new Error(`a reply for address ${reply.chunkAddress} instead of ${address}`)
      if (++retries > READ_RETRIES) return result('readFailed', { error: lastError })
      continue
    }
    retries = 0
    // The controller stopped before the used size: what came so far is all there is.
    if (!reply.bytes.length) break
    const bytes = reply.bytes.subarray(0, usedSize - address)
    pending.push(bytes)
    address += bytes.length
    onProgress(Math.min(100, (address / usedSize) * 100))
    if (address - written >= WRITE_BLOCK) {
      try {
        await writePending()
      } catch (e) {
        return result('writeFailed', { error: e })
      }
    }
  }
  try {
    await writePending()
  } catch (e) {
    return result('writeFailed', { error: e })
  }
  return result(address < usedSize ? 'incomplete' : 'complete')
}

function joined(chunks) {
  if (chunks.length === 1) return chunks[0]
  const whole = new Uint8Array(chunks.reduce((n, c) => n + c.length, 0))
  let at = 0
  for (const chunk of chunks) {
    whole.set(chunk, at)
    at += chunk.length
  }
  return whole
}

// The erase is over only when the controller's summary says ready with nothing used.
export const eraseFinished = (flash) => Boolean(flash?.ready) && flash.usedSize === 0

// Re-reads the summary every ERASE_POLL_MS until the erase is over or stopped() turns true. Past
// ERASE_LIMIT_MS onLate() is called once and the reading goes on: a slow chip still gets its answer.
export async function watchErase({
  readSummary, flash, stopped, onLate = () => {}, limitMs = ERASE_LIMIT_MS, intervalMs = ERASE_POLL_MS,
  now = () => Date.now(), wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
}) {
  const started = now()
  let late = false
  for (;;) {
    await wait(intervalMs)
    if (stopped()) return 'stopped'
    try {
      await readSummary()
    } catch {
      // A lost summary is read again at the next turn.
    }
    if (stopped()) return 'stopped'
    if (eraseFinished(flash())) return 'done'
    if (!late && now() - started >= limitMs) {
      late = true
      onLate()
    }
  }
}
