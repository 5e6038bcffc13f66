// @vitest-environment node
import { describe, expect, it } from 'vitest'
import table from 'virtual:mavlink-table'
import { buildTlog } from '../../../tests/peers/vehicle/tlog.mjs'
import { parseTlogBuffer } from './tlogParse.js'
import { createTlogResult, seekIndexForTime } from './tlogResult.js'

function resultOf(options) {
  const { bytes } = buildTlog(options)
  const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)
  return createTlogResult(parseTlogBuffer(buffer, { table }), { table })
}

describe('createTlogResult', () => {
  const result = resultOf({ seed: 5, durationS: 30, streamsFromS: { VFR_HUD: 5 } })

  it('makes snapshots on access that share the messages that did not change', () => {
    const { points } = result
    const [a, b] = [points[20], points[21]]
    // SYS_STATUS comes once a second, ATTITUDE ten times: two seconds of snapshots hold at most
    // three SYS_STATUS objects.
    expect(new Set(points.slice(20, 30).map((p) => p.SYS_STATUS)).size).toBeLessThanOrEqual(3)
    expect(a.ATTITUDE).not.toBe(b.ATTITUDE)
    expect(a.ATTITUDE.time_boot_ms).toBeLessThan(b.ATTITUDE.time_boot_ms)
    expect(Object.isFrozen(a) && Object.isFrozen(a.ATTITUDE)).toBe(true)
    for (const key of ['header', 'name', 'fieldNames', 'rawFrame', 'rawPayload']) expect(a.ATTITUDE).not.toHaveProperty(key)
    expect(points[points.length]).toBeUndefined()
    expect(points.at(-1)._time).toBe(result.times.at(-1))
    expect([...points.slice(3, 5)].map((p) => p._time)).toEqual([result.times[3], result.times[4]])
  })

  it('gives a column per field equal to the snapshots, NaN before the message is seen', () => {
    const alt = result.column('VFR_HUD', 'alt')
    expect(alt).toHaveLength(result.points.length)
    result.points.forEach((p, i) => {
      if (p.VFR_HUD) expect(alt[i]).toBe(p.VFR_HUD.alt)
      else expect(alt[i]).toBeNaN()
    })
    expect(alt.some(Number.isNaN) && !alt.every(Number.isNaN)).toBe(true)
    expect(result.column('NO_SUCH', 'x').every(Number.isNaN)).toBe(true)
    expect(result.modes).toEqual(Array.from({ length: result.points.length }, (_, i) => result.points[i]._mode))
  })
})

describe('seekIndexForTime', () => {
  const times = (list) => ({ times: Float64Array.from(list) })

  it.each([
    ['rising times, inside', [0, 200, 400, 600], 250, 2],
    ['rising times, exact', [0, 200, 400, 600], 400, 2],
    ['before all', [100, 300], 0, 0],
    ['after all', [100, 300], 900, 1],
    ['after a jump back: the first in snapshot order', [1000, 1200, 1400, 500, 700, 900, 1100, 1300, 1500], 1100, 1],
    ['after a jump back: only the later run reaches it', [1000, 1200, 1400, 500, 700, 1600], 1500, 5],
    ['no snapshots', [], 10, -1],
  ])('%s', (_, list, t, index) => {
    expect(seekIndexForTime(times(list), t)).toBe(index)
  })
})
