import assert from 'node:assert/strict'
import { execFileSync } from 'node:child_process'
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, it } from 'node:test'
import { fileURLToPath } from 'node:url'

import { TYPES, dataflashBytes, fmt, fmtLength, message, parseSize, writeDataflash } from './dataflash.mjs'

const CLI = fileURLToPath(new URL('./dataflash.mjs', import.meta.url))

// The messages of a log, strictly one after another from its FMT records: [name, body bytes].
function walk(bytes) {
  const lengths = new Map([[128, 89]])
  const names = new Map([[128, 'FMT']])
  const out = []
  for (let p = 0; p < bytes.length;) {
    assert.equal(bytes[p], 0xa3, `a message starts at ${p}`)
    assert.equal(bytes[p + 1], 0x95)
    const type = bytes[p + 2]
    if (type === 128) {
      lengths.set(bytes[p + 3], bytes[p + 4])
      names.set(bytes[p + 3], bytes.toString('latin1', p + 5, p + 9).replace(/\0/g, ''))
    }
    assert.ok(lengths.has(type), `type ${type} at ${p} has an FMT before it`)
    out.push(names.get(type))
    p += lengths.get(type)
    assert.ok(p <= bytes.length, 'no message is cut at the end')
  }
  return out
}

describe('dataflash writer', () => {
  it('writes the FMT records, then FMTU, UNIT, MULT, then the flight, every message whole', () => {
    const { bytes, manifest } = dataflashBytes({ seconds: 4, seed: 1 })
    const names = walk(bytes)
    const fmts = Object.keys(TYPES).length + 1
    assert.deepEqual(names.slice(0, fmts), Array(fmts).fill('FMT'))
    assert.deepEqual([...new Set(names.slice(fmts, fmts + 16))], ['FMTU', 'UNIT', 'MULT'])
    const counted = {}
    for (const name of names.slice(fmts)) counted[name] = (counted[name] ?? 0) + 1
    assert.deepEqual(counted, manifest.counts)
    assert.equal(manifest.counts.IMU, 4 * 400 + 1)
    assert.equal(manifest.bytes, bytes.length)
  })

  it('is the same for the same seed, different for another, and stops below the size asked', () => {
    assert.ok(dataflashBytes({ seconds: 2, seed: 5 }).bytes.equals(dataflashBytes({ seconds: 2, seed: 5 }).bytes))
    assert.ok(!dataflashBytes({ seconds: 2, seed: 5 }).bytes.equals(dataflashBytes({ seconds: 2, seed: 6 }).bytes))
    const { bytes } = dataflashBytes({ size: 100_000, seed: 1 })
    assert.ok(bytes.length <= 100_000 && bytes.length > 99_800)
    walk(bytes)
  })

  it('streams to a file from the module and the command line alike', () => {
    const dir = mkdtempSync(join(tmpdir(), 'dataflash-'))
    try {
      const manifest = writeDataflash({ out: join(dir, 'a.bin'), size: 300_000, seed: 2 })
      execFileSync(process.execPath, [CLI, '--out', join(dir, 'b.bin'), '--size', '300K', '--seed', '2'])
      assert.equal(statSync(join(dir, 'a.bin')).size, manifest.bytes)
      assert.ok(readFileSync(join(dir, 'a.bin')).equals(readFileSync(join(dir, 'b.bin'))))
      assert.ok(readFileSync(join(dir, 'a.bin')).equals(dataflashBytes({ size: 300_000, seed: 2 }).bytes))
    } finally {
      rmSync(dir, { recursive: true, force: true })
    }
  })

  it('builds FMT records and messages of the length their format needs', () => {
    const record = fmt({ type: 9, name: 'TEST', format: 'QfZ', labels: 'TimeUS,A,B' })
    assert.equal(record.length, 89)
    assert.deepEqual([...record.subarray(0, 5)], [0xa3, 0x95, 128, 9, fmtLength('QfZ')])
    assert.equal(message(9, 'QfZ', [1, 2, 'x']).length, 3 + 8 + 4 + 64)
  })

  it('reads sizes', () => {
    for (const [text, bytes] of [['1.2G', 1.2e9], ['256M', 256e6], ['300K', 3e5], ['1000', 1000]]) assert.equal(parseSize(text), bytes)
    assert.throws(() => parseSize('big'), /not a size/)
  })
})
