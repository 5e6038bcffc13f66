// The test vehicle's scripted RC input: the trace as a ground station receives it, numbered
// message by message, with its sweeps, held and unconnected channels and spikes, and what a
// calibration of it must give.
import assert from 'node:assert/strict'
import { afterEach, describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { channelPair, connectGcs } from './gcs.mjs'
import { ENDS, REST, addRcTrace, expectedCalibration, sweepTrace } from './rc.mjs'
import { openLink } from './vehicle.mjs'

const UINT16_MAX = 65535
let open = []

async function session({ streams = {}, ...rcOptions } = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, streams })
  const rc = addRcTrace(vehicle, rcOptions)
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  const s = { link, vehicle, rc, gcs }
  open.push(s)
  return s
}

afterEach(async () => {
  for (const s of open) {
    s.rc.stop()
    await s.gcs.close()
    await s.link.close()
  }
  open = []
})

const pulses = (fields) => Array.from({ length: 18 }, (_, i) => fields[`chan${i + 1}Raw`])
const received = (s) => s.gcs.frames('RC_CHANNELS').map((r) => pulses(r.fields))
const column = (rows, ch) => rows.map((row) => row[ch - 1])

describe('the RC trace', { timeout: 15000 }, () => {
  it('reaches the ground station message by message, each numbered and in order', async () => {
    const s = await session({ hz: 50 })
    s.rc.play()
    await s.rc.finished()
    s.rc.stop()
    await sleep(20)
    const rows = received(s)
    const trace = sweepTrace()
    assert.equal(rows.length, s.rc.sent())
    assert.deepEqual(s.rc.messages().map((m) => m.n), rows.map((_, i) => i + 1))
    assert.deepEqual(rows.map((r) => r.slice(0, 7)), trace)
    // A message every 20 ms.
    const times = s.rc.messages().map((m) => m.at)
    assert.ok(times.at(-1) - times[0] >= (trace.length - 1) * 20 * 0.8)
  })

  it('sweeps to its ends, holds one channel at 1500, spikes one and leaves the rest at 0', async () => {
    const s = await session()
    s.rc.play()
    await s.rc.finished()
    s.rc.stop()
    await sleep(20)
    const rows = received(s)
    for (const [ch, [lo, hi]] of Object.entries(ENDS)) {
      const valid = column(rows, Number(ch)).filter((p) => p >= 800 && p <= 2200)
      assert.deepEqual([Math.min(...valid), Math.max(...valid)], [lo, hi], `channel ${ch}`)
      // An end away from the rest is reached in one message only: a recording that skips messages misses it.
      for (const end of [lo, hi].filter((p) => p !== REST[ch - 1])) {
        assert.equal(column(rows, Number(ch)).filter((p) => p === end).length, 1, `channel ${ch} at ${end}`)
      }
    }
    assert.deepEqual(new Set(column(rows, 6)), new Set([1500]))
    assert.deepEqual(new Set(column(rows, 5)), new Set([1000, 1500, 2000]))
    assert.deepEqual(column(rows, 7).filter((p) => p < 800 || p > 2200).sort(), [2201, 799, 799])
    for (let ch = 8; ch <= 18; ch++) assert.deepEqual(new Set(column(rows, ch)), new Set([0]), `channel ${ch}`)
    assert.notEqual(rows[0][0], UINT16_MAX)
    assert.equal(s.gcs.frames('RC_CHANNELS')[0].fields.chancount, 7)
  })

  it('gives the calibration its extremes and the rest position as trims; held and dead channels none', () => {
    const expected = expectedCalibration(sweepTrace())
    assert.deepEqual(expected.slice(0, 5), [
      { min: 1096, max: 1904, trim: REST[0] }, { min: 1092, max: 1912, trim: REST[1] }, { min: 1000, max: 2000, trim: 1000 },
      { min: 1080, max: 1920, trim: REST[3] }, { min: 1000, max: 2000, trim: 1000 },
    ])
    assert.equal(expected[5], null)
    assert.deepEqual(expected[6], { min: 1200, max: 1800, trim: 1500 })
    assert.deepEqual(expectedCalibration([[1500, 0], [1500, 0]]), [null, null])
  })

  it('holds the rest before play, and numbers the vehicle\'s own stream without using up the trace', async () => {
    const s = await session({ streams: { RC_CHANNELS: 50 } })
    await sleep(120)
    const before = s.rc.sent()
    assert.ok(before >= 3, `${before} messages before play`)
    assert.deepEqual(new Set(received(s).map((r) => r.slice(0, 7).join())), new Set([REST.join()]))
    s.rc.play()
    await s.rc.finished()
    s.rc.stop()
    s.vehicle.setRate('RC_CHANNELS', 0)
    await sleep(20)
    // The vehicle's stream and the peer both took samples: the trace ran out sooner, still whole.
    const played = received(s).slice(before).slice(0, sweepTrace().length)
    assert.deepEqual(played.map((r) => r.slice(0, 7)), sweepTrace())
    assert.equal(received(s).length, s.rc.sent())
  })

  it('sends at most 50 a second', async () => {
    const s = await session({ hz: 500 })
    s.rc.play()
    await sleep(200)
    s.rc.stop()
    assert.ok(s.rc.sent() <= 12, `${s.rc.sent()} in 200 ms`)
  })
})
