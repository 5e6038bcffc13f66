import { afterEach, describe, expect, it, vi } from 'vitest'
import { ERASE_LIMIT_MS, READ_RETRIES, WRITE_BLOCK, readDataflash, watchErase } from './dataflashTransfer.js'

const flashByte = (address) => (7 * address + 3) & 0xff
function chunkAt(address, length) {
  const bytes = new Uint8Array(length)
  for (let i = 0; i < length; i++) bytes[i] = flashByte(address + i)
  return bytes
}
// Whether the file holds exactly the flash's first `size` bytes (a plain compare: toEqual is slow on MiBs).
const holdsFlash = (file, size) => file.length === size && Buffer.from(file).equals(Buffer.from(chunkAt(0, size)))

// A controller holding `usedSize` patterned bytes; `fault(address, attempt)` may answer otherwise:
// 'lost' rejects, { chunkAddress } answers for another address, { bytes } answers those bytes.
function fakeFlash(usedSize, fault = () => null) {
  const attempts = new Map()
  const read = vi.fn(async (address) => {
    const attempt = (attempts.get(address) ?? 0) + 1
    attempts.set(address, attempt)
    const answer = fault(address, attempt)
    if (answer === 'lost') throw new Error('MSP_DATAFLASH_READ timed out')
    const bytes = chunkAt(address, Math.max(0, Math.min(4096, usedSize - address)))
    return { chunkAddress: address, bytes, ...answer }
  })
  return read
}

// A writer that keeps every write, to check offsets and the bytes that reach the file.
function fakeWriter() {
  const writes = []
  return {
    writes,
    write: vi.fn(async (offset, bytes) => { writes.push({ offset, bytes: bytes.slice() }) }),
    file() {
      const size = writes.reduce((n, w) => Math.max(n, w.offset + w.bytes.length), 0)
      const whole = new Uint8Array(size)
      for (const { offset, bytes } of writes) whole.set(bytes, offset)
      return whole
    },
  }
}

const MiB = 1 << 20

describe('the dataflash download', () => {
  it('writes the whole flash in pieces of about 1 MiB at their offsets, with the progress', async () => {
    const writer = fakeWriter()
    const progress = []
    const size = 2 * MiB + 1000
    const result = await readDataflash({ read: fakeFlash(size), usedSize: size, writer, onProgress: (p) => progress.push(p) })
    expect(result).toMatchObject({ outcome: 'complete', bytesRead: size, expected: size })
    expect(writer.writes.map((w) => [w.offset, w.bytes.length])).toEqual([[0, WRITE_BLOCK], [MiB, WRITE_BLOCK], [2 * MiB, 1000]])
    expect(holdsFlash(writer.file(), size)).toBe(true)
    expect(progress.at(-1)).toBe(100)
  })

  it.each([
    ['a lost reply', (a, n) => (a === 8192 && n === 1 ? 'lost' : null)],
    ['a reply for another address', (a, n) => (a === 4096 && n <= 2 ? { chunkAddress: 0 } : null)],
    ['a reply too short for an address', (a, n) => (a === 0 && n === 1 ? { chunkAddress: -1, bytes: new Uint8Array(0) } : null)],
  ])('after %s asks the same address again and ends equal to the flash', async (_, fault) => {
    const writer = fakeWriter()
    const result = await readDataflash({ read: fakeFlash(20000, fault), usedSize: 20000, writer })
    expect(result.outcome).toBe('complete')
    expect(holdsFlash(writer.file(), 20000)).toBe(true)
  })

  it.each([
    ['every reply is lost', () => 'lost', /timed out/],
    ['every reply is for another address', () => ({ chunkAddress: 99 }), /address 99 instead of 4096/],
  ])('fails as a read failure when %s, after asking again', async (_, fault, message) => {
    const read = fakeFlash(20000, (a) => (a === 4096 ? fault() : null))
    const result = await readDataflash({ read, usedSize: 20000, writer: fakeWriter() })
    expect(result).toMatchObject({ outcome: 'readFailed', bytesRead: 4096 })
    expect(result.error.message).toMatch(message)
    expect(read.mock.calls.filter(([a]) => a === 4096)).toHaveLength(1 + READ_RETRIES)
  })

  it('ends as incomplete, with both sizes and what was read written, when the controller stops early', async () => {
    const writer = fakeWriter()
    const read = fakeFlash(MiB, (a) => (a >= MiB / 2 ? { bytes: new Uint8Array(0) } : null))
    const result = await readDataflash({ read, usedSize: MiB, writer })
    expect(result).toMatchObject({ outcome: 'incomplete', bytesRead: MiB / 2, expected: MiB })
    expect(holdsFlash(writer.file(), MiB / 2)).toBe(true)
  })

  it('keeps no more than the used size when a reply runs past it', async () => {
    const writer = fakeWriter()
    const read = vi.fn(async (address) => ({ chunkAddress: address, bytes: chunkAt(address, 4096) }))
    expect((await readDataflash({ read, usedSize: 5000, writer })).outcome).toBe('complete')
    expect(holdsFlash(writer.file(), 5000)).toBe(true)
  })

  it.each([
    ['a cancel between reads', (state) => state.reads >= 3],
    ['the link going during a read', (state) => state.reads >= 2 && state.inFlight],
  ])('stops on %s without writing more', async (_, stopWhen) => {
    const state = { reads: 0, inFlight: false }
    const flash = fakeFlash(MiB)
    const read = async (address) => {
      state.reads += 1
      state.inFlight = true
      try {
        return await flash(address)
      } finally {
        if (!stopWhen(state)) state.inFlight = false
      }
    }
    const writer = fakeWriter()
    const result = await readDataflash({ read, usedSize: MiB, writer, stopped: () => stopWhen(state) })
    expect(result.outcome).toBe('stopped')
    expect(writer.writes).toEqual([])
  })

  it('reports a failed write as a write failure', async () => {
    const writer = { write: vi.fn(async () => { throw new Error('No space left on device') }) }
    const result = await readDataflash({ read: fakeFlash(20000), usedSize: 20000, writer })
    expect(result).toMatchObject({ outcome: 'writeFailed' })
    expect(result.error.message).toBe('No space left on device')
  })
})

describe('the wait for the end of an erase', () => {
  afterEach(() => vi.useRealTimers())

  // A flash that reports ready with nothing used once `readyAfterMs` have passed; never when null.
  function erasingFlash(readyAfterMs) {
    const flash = { ready: false, usedSize: 4096 }
    const started = Date.now()
    const readSummary = vi.fn(async () => {
      if (readyAfterMs !== null && Date.now() - started >= readyAfterMs) Object.assign(flash, { ready: true, usedSize: 0 })
    })
    return { flash, readSummary }
  }

  it('is done only when the summary says ready with nothing used, read every 500 ms', async () => {
    vi.useFakeTimers()
    const { flash, readSummary } = erasingFlash(2000)
    const onLate = vi.fn()
    const done = watchErase({ readSummary, flash: () => flash, stopped: () => false, onLate })
    await vi.advanceTimersByTimeAsync(2000)
    await expect(done).resolves.toBe('done')
    expect(readSummary).toHaveBeenCalledTimes(4)
    expect(onLate).not.toHaveBeenCalled()
  })

  it('does not take a ready summary that still reports used bytes', async () => {
    vi.useFakeTimers()
    const flash = { ready: true, usedSize: 4096 }
    let settled = false
    watchErase({ readSummary: async () => {}, flash: () => flash, stopped: () => settled }).then(() => { settled = true })
    await vi.advanceTimersByTimeAsync(5000)
    expect(settled).toBe(false)
    settled = true
    await vi.advanceTimersByTimeAsync(500)
  })

  it('says it is late once after 10 minutes, then keeps reading until the controller reports the end', async () => {
    vi.useFakeTimers()
    const { flash, readSummary } = erasingFlash(ERASE_LIMIT_MS + 60_000)
    const onLate = vi.fn()
    const done = watchErase({ readSummary, flash: () => flash, stopped: () => false, onLate })
    await vi.advanceTimersByTimeAsync(ERASE_LIMIT_MS - 500)
    expect(onLate).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(500)
    expect(onLate).toHaveBeenCalledTimes(1)
    await vi.advanceTimersByTimeAsync(60_000)
    await expect(done).resolves.toBe('done')
    expect(onLate).toHaveBeenCalledTimes(1)
  })

  it('stops when the page goes or the link drops, and a failed summary read is read again', async () => {
    vi.useFakeTimers()
    let stopped = false
    const readSummary = vi.fn().mockRejectedValueOnce(new Error('timed out')).mockResolvedValue()
    const done = watchErase({ readSummary, flash: () => ({ ready: false, usedSize: 1 }), stopped: () => stopped })
    await vi.advanceTimersByTimeAsync(1000)
    expect(readSummary).toHaveBeenCalledTimes(2)
    stopped = true
    await vi.advanceTimersByTimeAsync(500)
    await expect(done).resolves.toBe('stopped')
  })
})
