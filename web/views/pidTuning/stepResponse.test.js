import { describe, expect, it } from 'vitest'
import {
  PLANT_PRESETS,
  TEST_INPUTS,
  computeStepMetrics,
  createButterworthLowPass,
  plantPresetFor,
  simulateStepResponse,
  sqrtController,
} from './stepResponse.js'

function presetRun(kind, pid, extra = {}) {
  const { controller, tau, zeta, controlMax, accelMax } = PLANT_PRESETS[kind]
  return simulateStepResponse({
    setpoint: TEST_INPUTS.step(1),
    pid,
    plant: { tau, zeta },
    controlMax,
    accelMax,
    controller,
    ...extra,
  })
}

const ZERO = { p: 0, i: 0, d: 0, ff: 0, dff: 0 }

describe('simulateStepResponse', () => {
  it('returns four 32-bit series of floor(duration / dt) + 1 samples, at least 2', () => {
    const run = simulateStepResponse({ setpoint: () => 1 })
    for (const key of ['t', 'y', 'sp', 'pdMod']) {
      expect(run[key]).toBeInstanceOf(Float32Array)
      expect(run[key]).toHaveLength(501)
    }
    expect(run.t[500]).toBeCloseTo(2, 6)
    expect(simulateStepResponse({ setpoint: () => 1, duration: 0.001 }).y).toHaveLength(2)
  })

  it('keeps the output at 0 with every gain 0: no rise, settling at the last sample', () => {
    const run = presetRun('rate', ZERO)
    expect(run.y.every((v) => v === 0)).toBe(true)
    expect(computeStepMetrics(run.t, run.y, 1)).toMatchObject({
      unstable: false,
      overshoot: 0,
      riseTime: null,
      settlingTime: 2,
    })
  })

  it('peaks at about 0.828 at 0.252 s with P 2 on the rate preset and never reaches 90 %', () => {
    const run = presetRun('rate', { ...ZERO, p: 2 })
    const m = computeStepMetrics(run.t, run.y, 1)
    expect(m.peak).toBeCloseTo(0.828, 3)
    expect(run.t[m.peakIdx]).toBeCloseTo(0.252, 6)
    expect(m.riseTime).toBeNull()
    expect(m.overshoot).toBe(0)
  })

  it('rises in about 236 ms on the angle preset with P 4.5, no overshoot, unsettled at the end', () => {
    const run = presetRun('angle', { p: 4.5 })
    const m = computeStepMetrics(run.t, run.y, 1)
    expect(m.riseTime).toBeCloseTo(0.236, 3)
    expect(m.overshoot).toBe(0)
    expect(m.settlingTime).toBeCloseTo(2, 6)
    expect(run.pdMod.every((v) => v === 1)).toBe(true)
  })

  it.each([
    ['positive', 10, 0.5],
    ['negative', -10, -0.5],
  ])('caps the integrator at imax / i (%s side)', (_, target, settled) => {
    // With p 0 the plant settles on i × I, so a far target shows where the integrator stops.
    const run = simulateStepResponse({
      setpoint: () => target,
      duration: 20,
      pid: { ...ZERO, i: 0.1 },
      imax: 0.5,
    })
    expect(run.y[run.y.length - 1]).toBeCloseTo(settled, 3)
    expect(Math.max(...run.y.map(Math.abs))).toBeLessThan(0.5 * 1.2)
  })

  it('stops integrating while the output sits at its limit', () => {
    // A limit below what the target needs: the integrator must not wind up, so when the target
    // falls to 0 the output leaves the limit at once instead of staying pinned.
    const run = simulateStepResponse({
      setpoint: (t) => (t < 1 ? 5 : 0),
      duration: 1.5,
      pid: { ...ZERO, p: 0.1, i: 5 },
      imax: 100,
      controlMax: 1,
    })
    const atDrop = Math.round(1 / 0.004)
    expect(run.y[atDrop - 1]).toBeCloseTo(1, 1)
    expect(run.y[atDrop + 100]).toBeLessThan(0.5)
  })

  it('never changes pdMod from 1 with smax 0, even with a violent step', () => {
    const run = presetRun('rate', { p: 3, i: 1, d: 0.05 }, { smax: 0 })
    expect(run.pdMod.every((v) => v === 1)).toBe(true)
  })

  it('scales P+D from the sample after a fast output change when smax is set', () => {
    const run = presetRun('rate', { ...ZERO, p: 1 }, { smax: 5 })
    const stepIdx = run.sp.findIndex((v) => v === 1)
    expect(run.pdMod[stepIdx]).toBe(1)
    expect(run.pdMod[stepIdx + 1]).toBeGreaterThan(0)
    expect(run.pdMod[stepIdx + 1]).toBeLessThan(1)
    const free = presetRun('rate', { ...ZERO, p: 1 })
    expect(run.y[stepIdx + 10]).toBeLessThan(free.y[stepIdx + 10] * 0.9)
  })

  it('clamps P+D to pdmx', () => {
    // p 100 on an error of 1 wants 100; pdmx 0.2 holds the plant near 0.2 at first.
    const run = simulateStepResponse({ setpoint: () => 1, duration: 0.5, pid: { ...ZERO, p: 100 }, pdmx: 0.2 })
    expect(Math.max(...run.y)).toBeLessThan(0.2 * 1.5)
  })

  it('reports an unstable result for gains that blow the run up', () => {
    const run = simulateStepResponse({ setpoint: TEST_INPUTS.step(1), pid: { ...ZERO, p: 1e4 } })
    expect(computeStepMetrics(run.t, run.y, 1).unstable).toBe(true)
  })
})

describe('createButterworthLowPass', () => {
  it.each([[undefined], [0], [-5], [null]])('passes %s Hz straight through', (cutoff) => {
    const f = createButterworthLowPass(cutoff, 0.004)
    expect([0.3, -2, 7].map((x) => f.apply(x))).toEqual([0.3, -2, 7])
  })

  it('treats 200 Hz at 4 ms as 112.5 Hz', () => {
    const a = createButterworthLowPass(200, 0.004)
    const b = createButterworthLowPass(112.5, 0.004)
    const input = [1, 0, 0, 1, 1, -1, 0.5, 0]
    expect(input.map((x) => a.apply(x))).toEqual(input.map((x) => b.apply(x)))
    expect(a.cutoff).toBe(112.5)
  })

  it('settles on a constant input and damps a tone above its cut-off', () => {
    const f = createButterworthLowPass(10, 0.004)
    let y = 0
    for (let k = 0; k < 500; k++) y = f.apply(2)
    expect(y).toBeCloseTo(2, 6)
    const g = createButterworthLowPass(10, 0.004)
    let peak = 0
    for (let k = 0; k < 1000; k++) {
      const out = g.apply(Math.sin(2 * Math.PI * 100 * k * 0.004))
      if (k > 500) peak = Math.max(peak, Math.abs(out))
    }
    expect(peak).toBeLessThan(0.05)
  })

  it('keeps its state per instance', () => {
    const a = createButterworthLowPass(20, 0.004)
    const b = createButterworthLowPass(20, 0.004)
    a.apply(1)
    a.apply(1)
    expect(b.apply(1)).toBe(createButterworthLowPass(20, 0.004).apply(1))
  })
})

describe('sqrtController', () => {
  // p 2, a 8: linear up to d = 2, beyond sign(e) × sqrt(2 a (|e| − 1)).
  it.each([
    [0.5, 2, 8, 1],
    [-2, 2, 8, -4],
    [3, 2, 8, Math.sqrt(32)],
    [-3, 2, 8, -Math.sqrt(32)],
    [3, 2, 0, 6],
    [3, 2, undefined, 6],
    [3, 0, 8, 0],
    [3, undefined, 8, 0],
  ])('error %s, p %s, accelMax %s gives %s', (e, p, a, out) => {
    expect(sqrtController(e, p, a)).toBeCloseTo(out, 9)
  })
})

describe('test inputs and presets', () => {
  it.each([
    ['step', 0.099, 0],
    ['step', 0.1, 2],
    ['square', 0.05, 0],
    ['square', 0.1, 2],
    ['square', 0.59, 2],
    ['square', 0.6, -2],
    ['square', 1.1, 2],
    ['sine', 0.3, 2],
    ['sine', 0.9, -2],
  ])('%s at %s s with amplitude 2 is %s', (kind, t, value) => {
    expect(TEST_INPUTS[kind](2)(t)).toBeCloseTo(value, 9)
  })

  it('falls back to the generic plant for an unknown kind', () => {
    expect(plantPresetFor('angle')).toBe(PLANT_PRESETS.angle)
    expect(plantPresetFor('boom')).toMatchObject({ controller: 'pid', tau: 0.12, zeta: 0.7, controlMax: 4 })
  })
})

describe('computeStepMetrics', () => {
  const dt = 0.01
  const series = (values) => ({ t: Float32Array.from(values, (_, k) => k * dt), y: Float32Array.from(values) })

  it.each([
    ['overshoot above the target', [0, 0.5, 0.95, 1.2, 1.0, 1.0], 1, { overshoot: 20, peakIdx: 3, riseTime: 0.01, settlingTime: 0.03 }],
    ['a mirrored negative target', [0, -0.5, -0.95, -1.2, -1.0, -1.0], -1, { overshoot: 20, peakIdx: 3, riseTime: 0.01, settlingTime: 0.03 }],
    ['a swing past the target that later dives below zero', [0, 1.3, 0.2, -5, -6], 1, { overshoot: 30, peakIdx: 1 }],
    ['a run that only goes the wrong way', [0, -0.5, -3, -9], 1, { overshoot: 0, riseTime: null, settlingTime: 0.03 }],
    ['the first of equal peaks', [0, 1.1, 1.1, 1], 1, { peakIdx: 1 }],
    ['a run already inside the band', [1, 1.01, 0.99], 1, { overshoot: 1, riseTime: 0, settlingTime: 0 }],
    ['exactly ten times the target', [0, 10, 1], 1, { unstable: false, overshoot: 900 }],
  ])('reads %s', (_, values, target, expected) => {
    const { t, y } = series(values)
    const m = computeStepMetrics(t, y, target)
    for (const [key, value] of Object.entries(expected)) {
      if (typeof value === 'number') expect(m[key], key).toBeCloseTo(value, 5)
      else expect(m[key], key).toBe(value)
    }
  })

  it.each([
    ['NaN', [0, 0.5, NaN, 1]],
    ['Infinity', [0, 0.5, Infinity]],
    ['-Infinity', [0, -Infinity]],
    ['a dive past ten times the target', [0, 0.5, -3, -10.5]],
    ['a climb past ten times the target', [0, 4, 11]],
  ])('calls a run with %s unstable', (_, values) => {
    const { t, y } = series(values)
    expect(computeStepMetrics(t, y, 1)).toMatchObject({ unstable: true, overshoot: null, riseTime: null })
  })
})
