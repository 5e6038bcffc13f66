// The simulated preview of one axis: which runs a stage kind gets, what they are called and drawn
// as, the chart's axis ranges and the step metrics shown as chips.
import { computeStepMetrics, plantPresetFor, simulateStepResponse, TEST_INPUTS } from './stepResponse.js'

export const SIM_INPUTS = ['step', 'square', 'sine']
export const SIM_AMPLITUDE = 1
export const SIM_DURATION_S = 2
const SQRT_KINDS = new Set(['angle', 'position'])
const OVERSHOOT_HIGH = 20

export const SIM_COLORS = { setpoint: '#64748b', pOnly: '#f59e0b', pi: '#ef4444', filtered: '#38bdf8', main: '#9fe870' }

// value(slot): the axis's current value of a slot, undefined when it has none.
export function simGains(value) {
  const num = (slot, missing = 0) => {
    const v = value(slot)
    return Number.isFinite(v) ? v : missing
  }
  const imax = num('imax')
  return {
    p: num('p'), i: num('i'), d: num('d'), ff: num('ff'), dff: num('dff'),
    imax: imax === 0 ? 1 : imax,
    smax: num('smax'), pdmx: num('pdmx'),
    filters: { fltd: num('fltd'), flte: num('flte'), fltt: num('fltt') },
  }
}

const hasFilter = ({ fltd, flte, fltt }) => fltd > 0 || flte > 0 || fltt > 0

// The runs to draw, main curve last: [{id, nameKey, color, options}] where options go to the
// simulation beside the setpoint, preset and duration.
export function simRunPlan(kind, gains, { ablation }) {
  const preset = plantPresetFor(kind)
  if (SQRT_KINDS.has(kind)) {
    return [{ id: 'main', nameKey: 'pidTuning.curves.sqrtOuter', color: SIM_COLORS.main, options: { pid: { p: gains.p, i: 0, d: 0, ff: 0, dff: 0 }, controller: 'sqrt_p', accelMax: preset.accelMax } }]
  }
  const { p, i, d, ff, dff, imax, smax, pdmx, filters } = gains
  const bare = { imax, smax, pdmx }
  const fullRun = { id: 'main', nameKey: 'pidTuning.curves.full', color: SIM_COLORS.main, options: { ...bare, pid: { p, i, d, ff, dff }, filters } }
  if (!ablation) return [fullRun]
  const runs = [{ id: 'pOnly', nameKey: 'pidTuning.curves.pOnly', color: SIM_COLORS.pOnly, options: { ...bare, pid: { p, i: 0, d: 0, ff: 0, dff: 0 } } }]
  if (i > 0) runs.push({ id: 'pi', nameKey: 'pidTuning.curves.pi', color: SIM_COLORS.pi, options: { ...bare, pid: { p, i, d: 0, ff: 0, dff: 0 } } })
  if (hasFilter(filters)) runs.push({ id: 'filtered', nameKey: 'pidTuning.curves.filtered', color: SIM_COLORS.filtered, options: { ...bare, pid: { p, i, d, ff: 0, dff: 0 }, filters } })
  runs.push(fullRun)
  return runs
}

// Runs the plan: { curves: [{id, nameKey, color, dashed, t, y}], setpoint curve first; metrics of
// the main curve for the step input (null otherwise); xRange, yRange }.
export function runSimulation({ kind, gains, input, ablation }) {
  const preset = plantPresetFor(kind)
  const setpoint = (TEST_INPUTS[input] ?? TEST_INPUTS.step)(SIM_AMPLITUDE)
  const plant = { tau: preset.tau, zeta: preset.zeta }
  const runs = simRunPlan(kind, gains, { ablation }).map((run) => ({
    ...run,
    result: simulateStepResponse({ setpoint, duration: SIM_DURATION_S, plant, controlMax: preset.controlMax, controller: 'pid', ...run.options }),
  }))
  const main = runs[runs.length - 1].result
  const curves = [
    { id: 'setpoint', nameKey: 'pidTuning.curves.setpoint', color: SIM_COLORS.setpoint, dashed: true, t: main.t, y: main.sp },
    ...runs.map(({ id, nameKey, color, result }) => ({ id, nameKey, color, dashed: false, t: result.t, y: result.y })),
  ]
  return {
    curves,
    metrics: input === 'step' ? computeStepMetrics(main.t, main.y, SIM_AMPLITUDE) : null,
    xRange: { min: 0, max: SIM_DURATION_S },
    yRange: yRangeFor(kind, input),
  }
}

// A square wave and a sine go to -A as well: their lower half is not cut off.
export function yRangeFor(kind, input, amplitude = SIM_AMPLITUDE) {
  const scale = Math.max(0.1, Math.abs(amplitude))
  const bipolar = input === 'square' || input === 'sine'
  const low = bipolar ? -1.8 : SQRT_KINDS.has(kind) ? -0.2 : -0.5
  return { min: low * scale, max: 1.8 * scale }
}

// The chips: { unstable: true } or formatted overshoot (one decimal, high above 20 %), rise and
// settling in whole milliseconds ("—" without a rise).
export function metricChips(metrics) {
  if (!metrics) return null
  if (metrics.unstable) return { unstable: true }
  const ms = (s) => (s === null || s === undefined ? '—' : `${Math.round(s * 1000)} ms`)
  return {
    unstable: false,
    overshoot: `${metrics.overshoot.toFixed(1)}%`,
    overshootHigh: metrics.overshoot > OVERSHOOT_HIGH,
    rise: ms(metrics.riseTime),
    settling: ms(metrics.settlingTime),
  }
}
