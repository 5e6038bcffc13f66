import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import { FrameDecoder } from './mavlink.mjs'
import { DEFAULT_START_MS, buildTlog } from './tlog.mjs'

// Records as written: a stamp unless the frame's start byte comes first, then one frame.
function records(bytes) {
  const out = []
  let pos = 0
  while (pos < bytes.length) {
    let stampMs = null
    if (bytes[pos] !== 0xfd && bytes[pos] !== 0xfe) {
      stampMs = Number(bytes.readBigUInt64BE(pos) / 1000n)
      pos += 8
    }
    const v2 = bytes[pos] === 0xfd
    const len = v2 ? 12 + bytes[pos + 1] + (bytes[pos + 2] & 1 ? 13 : 0) : 8 + bytes[pos + 1]
    if (pos + len > bytes.length) return { out, rest: bytes.length - pos }
    out.push({ stampMs, frame: bytes.subarray(pos, pos + len) })
    pos += len
  }
  return { out, rest: 0 }
}

async function decodeAll(list) {
  const names = []
  const decoder = new FrameDecoder((r) => names.push(r))
  for (const r of list) decoder.push(r.frame)
  await new Promise((resolve) => setImmediate(resolve))
  const stats = decoder.stats
  decoder.close()
  return { names, stats }
}

describe('tlog generator', () => {
  it('writes stamped records in time order whose frames node-mavlink decodes', async () => {
    const { bytes, manifest } = buildTlog({ seed: 3, durationS: 30 })
    const { out, rest } = records(bytes)
    assert.equal(rest, 0)
    assert.equal(out.length, manifest.records)
    const stamps = out.map((r) => r.stampMs)
    assert.deepEqual(stamps, [...stamps].sort((a, b) => a - b))
    assert.equal(stamps[0], DEFAULT_START_MS)
    const { names, stats } = await decodeAll(out)
    assert.equal(stats.badCrc, 0)
    assert.equal(names.length, manifest.accepted)
    const seen = new Set(names.map((r) => r.name))
    for (const name of ['HEARTBEAT', 'GLOBAL_POSITION_INT', 'GPS_RAW_INT', 'ATTITUDE', 'VFR_HUD', 'SYS_STATUS', 'RC_CHANNELS', 'RADIO_STATUS', 'SERVO_OUTPUT_RAW', 'MISSION_ITEM_INT', 'MISSION_CURRENT', 'STATUSTEXT']) {
      assert.ok(seen.has(name), name)
    }
  })

  const DAMAGE = [
    ['bare', { bare: true }, (out) => out.every((r) => r.stampMs === null)],
    ['badStamps', { badStamps: 4 }, (out) => out.filter((r) => r.stampMs === 0).length === 4],
    ['stampPast2100', { stampPast2100: 0.5 }, (out) => out.filter((r) => r.stampMs > Date.UTC(2100, 0, 1)).length === 1],
    ['clockJumpBack', { clockJumpBack: { at: 0.5, backS: 10 } }, (out) => out.some((r, i) => i && r.stampMs < out[i - 1].stampMs - 9000)],
    ['signed', { signed: 2 }, (out) => out.filter((r) => r.frame[2] & 1).length === 2],
  ]
  for (const [name, damage, holds] of DAMAGE) {
    it(`damage ${name}`, () => {
      const { out } = records(buildTlog({ seed: 1, durationS: 20, damage }).bytes)
      assert.ok(holds(out))
    })
  }

  it('cuts the last frame short and adds frames of unknown ids on request', async () => {
    const { bytes, manifest } = buildTlog({ seed: 1, durationS: 20, damage: { truncatedEnd: true, unknown: 2 } })
    const { out, rest } = records(bytes)
    assert.ok(rest > 0)
    assert.equal(out.length, manifest.frames)
    const { stats } = await decodeAll(out)
    assert.equal(stats.unknown, 2)
  })

  it('comes near the size asked for', () => {
    const { bytes } = buildTlog({ seed: 1, durationS: 120, targetBytes: 2e6 })
    assert.ok(Math.abs(bytes.length - 2e6) < 0.05 * 2e6, `${bytes.length}`)
  })
})
