import { describe, expect, it } from 'vitest'
import { appendBounded, attitudeEntry, isStreaming, liveMetrics, liveSeries, slewReadout, statusChip } from './liveSeries.js'

const sample = (ts, fields = {}) => ({ ts, desired: 0, achieved: 0, P: 0, I: 0, D: 0, FF: 0, SRate: 0, PDmod: 1, ...fields })
const points = (values) => values.map((v, k) => [k * 0.1, v])

describe('live series', () => {
  it('takes the history window from its last sample, times from the window start', () => {
    const history = [0, 1000, 4000, 6500, 7000].map((ts, k) => sample(ts, { desired: k, achieved: k / 2, P: k }))
    const series = liveSeries({ history, windowS: 5 })
    expect(series.fromHistory).toBe(true)
    expect(series.desired).toEqual([[2, 2], [4.5, 3], [5, 4]])
    expect(series.actual.map(([, v]) => v)).toEqual([1, 1.5, 2])
    expect(series.terms.P.map(([, v]) => v)).toEqual([2, 3, 4])
  })

  it('falls back to the page buffer below two history samples', () => {
    const buffer = [[10, 1, 0.5], [12, 2, 1.5], [13, 3, 2.5]]
    const series = liveSeries({ history: [sample(5)], buffer, windowS: 2 })
    expect(series).toEqual({ desired: [[1, 2], [2, 3]], actual: [[1, 1.5], [2, 2.5]], terms: null, fromHistory: false })
    expect(liveSeries({})).toMatchObject({ desired: [], actual: [] })
  })

  it('keeps at most the limit in the buffer, dropping the oldest', () => {
    let buffer = []
    for (let k = 0; k < 5; k++) buffer = appendBounded(buffer, [k, k, k], 3)
    expect(buffer.map(([k]) => k)).toEqual([2, 3, 4])
  })

  it.each([
    ['angle', 'roll', [1, 10, 3]],
    ['rate', 'yaw', [1, 60, 6]],
    ['velocity', 'climb', null],
  ])('the %s %s entry pairs the target with its attitude counterpart', (kind, axis, want) => {
    const target = { roll: 10, pitch: 20, yaw: 30, rollRate: 40, pitchRate: 50, yawRate: 60, ts: 1000 }
    const attitude = { roll: 3, pitch: 2, yaw: 1, rollspeed: 4, pitchspeed: 5, yawspeed: 6 }
    expect(attitudeEntry(kind, axis, target, attitude)).toEqual(want)
  })

  it.each([[null, 5000, false], [sample(3001), 5000, true], [sample(3000), 5000, false]])('sample %j at %s streams: %s', (s, now, want) => {
    expect(isStreaming(s, now)).toBe(want)
  })
})

describe('live metrics', () => {
  it('needs five samples', () => {
    expect(liveMetrics({ desired: points([1, 1, 1, 1]), actual: points([0, 0, 0, 0]), terms: null })).toBeNull()
  })

  it('gives the RMS and peak of actual minus desired', () => {
    const m = liveMetrics({ desired: points([0, 0, 0, 0, 0]), actual: points([1, -1, 1, -1, 3]), terms: null })
    expect(m.rms).toBeCloseTo(Math.sqrt(13 / 5), 10)
    expect(m.peak).toBe(3)
    expect(m.dominant).toBeNull()
  })

  it('names the dominant term by mean magnitude and the D noise as its standard deviation', () => {
    const zero = points([0, 0, 0, 0, 0])
    const terms = { P: points([1, -1, 1, -1, 1]), I: points([0.5, 0.5, 0.5, 0.5, 0.5]), D: points([0.1, -0.1, 0.1, -0.1, 0.1]), FF: zero }
    const m = liveMetrics({ desired: zero, actual: zero, terms })
    // Means 1, 0.5, 0.1, 0: P holds 1 / 1.6 of the sum.
    expect(m.dominant).toEqual({ term: 'P', share: 63 })
    expect(m.dNoise).toBeCloseTo(Math.sqrt(0.0096), 10)
  })

  it('warns about PDmod only when its mean over the last second is below 0.9', () => {
    const history = [sample(0, { PDmod: 0.1 }), sample(1500, { PDmod: 0.95 }), sample(2000, { PDmod: 0.9, SRate: 400 })]
    expect(slewReadout(history)).toEqual({ srate: 400, pdmod: 0.9, pdmodLow: false })
    expect(slewReadout([...history, sample(2400, { PDmod: 0.7 })]).pdmodLow).toBe(true)
    expect(slewReadout([])).toBeNull()
  })
})

describe('status chip', () => {
  it.each([
    ['disconnected, in either mode', { connected: false, mode: 'sim' }, 'pidTuning.status.disconnected'],
    ['connected in simulation', { connected: true, mode: 'sim', streaming: true }, null],
    ['streaming', { connected: true, mode: 'live', streaming: true, targetFresh: true }, 'pidTuning.status.streaming'],
    ['attitude targets only', { connected: true, mode: 'live', streaming: false, targetFresh: true }, 'pidTuning.status.px4NoPid'],
    ['nothing yet', { connected: true, mode: 'live', streaming: false, targetFresh: false }, 'pidTuning.status.waiting'],
  ])('%s', (_, state, key) => {
    expect(statusChip(state)?.key ?? null).toBe(key)
  })
})
