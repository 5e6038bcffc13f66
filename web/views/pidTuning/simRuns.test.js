import { describe, expect, it } from 'vitest'
import { metricChips, runSimulation, simGains, simRunPlan, yRangeFor } from './simRuns.js'

const gainsOf = (values) => simGains((slot) => values[slot])
const RATE = { p: 0.135, i: 0.135, d: 0.0036, imax: 0.5, fltd: 20, fltt: 0, flte: 0 }

describe('the gains taken from an axis', () => {
  it('reads missing slots as 0 and a missing or zero imax as 1', () => {
    expect(gainsOf({ p: 0.2 })).toEqual({ p: 0.2, i: 0, d: 0, ff: 0, dff: 0, imax: 1, smax: 0, pdmx: 0, filters: { fltd: 0, flte: 0, fltt: 0 } })
    expect(gainsOf({ p: 0.2, imax: 0 }).imax).toBe(1)
    expect(gainsOf({ p: 0.2, imax: 0.4 }).imax).toBe(0.4)
  })
})

describe('which curves a stage gets', () => {
  const curveIds = (kind, values, ablation = true) => simRunPlan(kind, gainsOf(values), { ablation }).map((run) => run.id)

  it.each([
    ['all ablation curves', 'rate', RATE, true, ['pOnly', 'pi', 'filtered', 'main']],
    ['i = 0: no "P + I"', 'rate', { ...RATE, i: 0 }, true, ['pOnly', 'filtered', 'main']],
    ['no filters: no filtered curve', 'velocity', { ...RATE, fltd: 0 }, true, ['pOnly', 'pi', 'main']],
    ['only the target filter counts as a filter', 'rate', { ...RATE, fltd: 0, fltt: 10 }, true, ['pOnly', 'pi', 'filtered', 'main']],
    ['the toggle off: the full run alone', 'rate', RATE, false, ['main']],
    ['an angle stage: one square-root run', 'angle', RATE, true, ['main']],
    ['a position stage: one square-root run', 'position', RATE, true, ['main']],
  ])('%s', (_, kind, values, ablation, want) => {
    expect(curveIds(kind, values, ablation)).toEqual(want)
  })

  it('a square-root run is p alone with the preset acceleration limit', () => {
    const [run] = simRunPlan('position', gainsOf(RATE), { ablation: true })
    expect(run).toMatchObject({ nameKey: 'pidTuning.curves.sqrtOuter', options: { controller: 'sqrt_p', accelMax: 4, pid: { p: 0.135, i: 0, d: 0 } } })
  })

  it('the ablation runs drop the terms they leave out, and only the full run has ff', () => {
    const runs = simRunPlan('rate', gainsOf({ ...RATE, ff: 0.2 }), { ablation: true })
    const byId = Object.fromEntries(runs.map((run) => [run.id, run.options]))
    expect(byId.pOnly.pid).toMatchObject({ i: 0, d: 0, ff: 0 })
    expect(byId.pOnly.filters).toBeUndefined()
    expect(byId.pi.pid).toMatchObject({ i: 0.135, d: 0 })
    expect(byId.filtered.pid).toMatchObject({ d: 0.0036, ff: 0 })
    expect(byId.main.pid.ff).toBe(0.2)
  })
})

describe('a simulation run', () => {
  it('draws the setpoint first, dashed, and the main curve last', () => {
    const sim = runSimulation({ kind: 'rate', gains: gainsOf(RATE), input: 'step', ablation: true })
    expect(sim.curves.map((c) => c.id)).toEqual(['setpoint', 'pOnly', 'pi', 'filtered', 'main'])
    expect(sim.curves[0].dashed).toBe(true)
    expect(sim.curves[0].y[0]).toBe(0)
    expect(sim.curves[0].y[sim.curves[0].y.length - 1]).toBe(1)
    expect(sim.xRange).toEqual({ min: 0, max: 2 })
    expect(sim.metrics.unstable).toBe(false)
  })

  it('gives metrics for the step input only', () => {
    expect(runSimulation({ kind: 'rate', gains: gainsOf(RATE), input: 'sine', ablation: false }).metrics).toBeNull()
  })


  it.each([
    ['rate', 'step', -0.5, 1.8],
    ['angle', 'step', -0.2, 1.8],
    ['position', 'step', -0.2, 1.8],
    ['rate', 'square', -1.8, 1.8],
    ['angle', 'sine', -1.8, 1.8],
  ])('the %s y axis for a %s input runs from %s to %s', (kind, input, min, max) => {
    expect(yRangeFor(kind, input)).toEqual({ min, max })
  })
})

describe('metric chips', () => {
  it('an unstable run shows no numbers', () => {
    expect(metricChips({ unstable: true, overshoot: null, riseTime: null, settlingTime: null })).toEqual({ unstable: true })
    expect(metricChips(null)).toBeNull()
  })

  it.each([
    ['a settled step', { unstable: false, overshoot: 12.345, riseTime: 0.2364, settlingTime: 0.9 }, { overshoot: '12.3%', overshootHigh: false, rise: '236 ms', settling: '900 ms' }],
    ['a large overshoot', { unstable: false, overshoot: 20.01, riseTime: 0.1, settlingTime: 1.5 }, { overshoot: '20.0%', overshootHigh: true }],
    ['no rise', { unstable: false, overshoot: 0, riseTime: null, settlingTime: 2 }, { overshoot: '0.0%', rise: '—', settling: '2000 ms' }],
  ])('%s', (_, metrics, want) => {
    expect(metricChips(metrics)).toMatchObject({ unstable: false, ...want })
  })
})
