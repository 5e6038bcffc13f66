import { deflateRawSync } from 'node:zlib'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { fixtureBytes } from './fixtures/fixture.js'
import { listZipEntries, readZipEntry } from './zipReader.js'

const MIB = 1024 * 1024

afterEach(() => vi.unstubAllGlobals())

// The bytes the platform's inflater hands on, counted as they leave it.
function countInflated() {
  const Real = globalThis.DecompressionStream
  const seen = { bytes: 0 }
  vi.stubGlobal('DecompressionStream', class {
    constructor(format) {
      const inner = new Real(format)
      this.writable = inner.writable
      this.readable = inner.readable.pipeThrough(new TransformStream({
        transform(chunk, controller) {
          seen.bytes += chunk.length
          controller.enqueue(chunk)
        },
      }))
    }
  })
  return seen
}

describe('zip reader', () => {
  it('lists the entries in directory order with their sizes and methods', () => {
    const entries = listZipEntries(fixtureBytes('two-documents-deflated.kmz'))
    expect(entries.map(({ name, method, size }) => [name, method, size])).toEqual([['files/note.txt', 0, 7], ['doc.kml', 8, 397], ['overlay.kml', 8, 199]])
  })

  it('stops inflating soon after the cap is passed, not at the end of the entry', async () => {
    const packed = deflateRawSync(new Uint8Array(32 * MIB))
    const entry = { name: 'doc.kml', flags: 0, method: 8, crc32: 0, compressedSize: packed.length, size: 10, offset: 0 }
    const local = new Uint8Array(30)
    new DataView(local.buffer).setUint32(0, 0x04034b50, true)
    const archive = new Uint8Array(30 + packed.length)
    archive.set(local)
    archive.set(packed, 30)
    const seen = countInflated()
    await expect(readZipEntry(archive, entry, { maxBytes: MIB })).rejects.toMatchObject({ code: 'tooLarge', limit: MIB })
    expect(seen.bytes).toBeGreaterThan(MIB)
    expect(seen.bytes).toBeLessThan(16 * MIB)
  })
})
