// Qualitative preview of one control loop: an ArduPilot-style PID (or a square-root position
// controller) driving a second-order plant. Pure computation; the page reruns it on every gain edit,
// so a run allocates just its four result series and keeps its state in locals.
//
//   const run = simulateStepResponse({ setpoint: TEST_INPUTS.step(1), pid: { p: 0.15 }, ...PLANT_PRESETS.rate })
//   const m = computeStepMetrics(run.t, run.y, 1)   // m.unstable, or m.overshoot / m.riseTime / ...

const DEFAULT_PID = { p: 0.15, i: 0.1, d: 0.003, ff: 0, dff: 0 }
const DEFAULT_PLANT = { tau: 0.12, zeta: 0.7 }

export const PLANT_PRESETS = {
  rate: { controller: 'pid', tau: 0.08, zeta: 0.7, controlMax: 3, accelMax: 0 },
  angle: { controller: 'sqrt_p', tau: 0.25, zeta: 0.9, controlMax: 6, accelMax: 6 },
  velocity: { controller: 'pid', tau: 0.4, zeta: 0.9, controlMax: 4, accelMax: 0 },
  acceleration: { controller: 'pid', tau: 0.12, zeta: 0.7, controlMax: 3, accelMax: 0 },
  position: { controller: 'sqrt_p', tau: 0.8, zeta: 1, controlMax: 8, accelMax: 4 },
  servo: { controller: 'pid', tau: 0.15, zeta: 0.8, controlMax: 3, accelMax: 0 },
  energy: { controller: 'pid', tau: 0.6, zeta: 0.9, controlMax: 3, accelMax: 0 },
  navigation: { controller: 'pid', tau: 1, zeta: 1, controlMax: 3, accelMax: 0 },
}
export const DEFAULT_PLANT_PRESET = { controller: 'pid', tau: 0.12, zeta: 0.7, controlMax: 4, accelMax: 0 }

export function plantPresetFor(kind) {
  return PLANT_PRESETS[kind] ?? DEFAULT_PLANT_PRESET
}

const INPUT_DELAY = 0.1
const SQUARE_HALF_PERIOD = 0.5
const SINE_PERIOD = 1.2

// Each takes the amplitude and gives the setpoint as a function of time in seconds.
export const TEST_INPUTS = {
  step: (a) => (t) => (t < INPUT_DELAY ? 0 : a),
  square: (a) => (t) => {
    if (t < INPUT_DELAY) return 0
    return Math.floor((t - INPUT_DELAY) / SQUARE_HALF_PERIOD) % 2 === 0 ? a : -a
  },
  sine: (a) => (t) => a * Math.sin((2 * Math.PI * t) / SINE_PERIOD),
}

const PASS_THROUGH = Object.freeze({ apply: (x) => x })
const IDENTITY = Object.freeze({ cutoff: 0, b0: 1, b1: 0, b2: 0, a1: 0, a2: 0 })

// The filter's coefficients [b0, b1, b2, a1, a2], or null for a pass-through.
function butterworthCoefficients(cutoffHz, dt) {
  if (!(cutoffHz > 0) || !(dt > 0)) return null
  const f = Math.min(cutoffHz, 0.45 / dt)
  const k = Math.tan(Math.PI * f * dt)
  const q = Math.SQRT1_2
  const n = 1 / (1 + k / q + k * k)
  const b0 = k * k * n
  return { cutoff: f, b0, b1: 2 * b0, b2: b0, a1: 2 * (k * k - 1) * n, a2: (1 - k / q + k * k) * n }
}

// Second-order Butterworth by the bilinear transform; the cut-off is held below Nyquist.
export function createButterworthLowPass(cutoffHz, dt) {
  const c = butterworthCoefficients(cutoffHz, dt)
  if (!c) return PASS_THROUGH
  const { b0, b1, b2, a1, a2 } = c
  let x1 = 0
  let x2 = 0
  let y1 = 0
  let y2 = 0
  return {
    cutoff: c.cutoff,
    apply(x) {
      const y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
      x2 = x1
      x1 = x
      y2 = y1
      y1 = y
      return y
    },
  }
}

export function sqrtController(error, p, accelMax) {
  if (!(p > 0)) return 0 * error
  if (!(accelMax > 0)) return error * p
  const linear = accelMax / (p * p)
  const mag = Math.abs(error)
  if (mag <= linear) return error * p
  return Math.sign(error) * Math.sqrt(2 * accelMax * (mag - linear / 2))
}

function gain(pid, key) {
  const v = pid?.[key] ?? DEFAULT_PID[key]
  return Number.isFinite(v) ? v : 0
}

export function sampleCount(duration, dt) {
  // The epsilon keeps 2 / 0.004 from landing a hair under 500 and losing the last sample.
  return Math.max(2, Math.floor(duration / dt + 1e-9) + 1)
}

export function simulateStepResponse(input) {
  const {
    setpoint,
    duration = 2,
    dt = 0.004,
    pid,
    plant = DEFAULT_PLANT,
    filters,
    imax = 1,
    controlMax = Infinity,
    pdmx = 0,
    smax = 0,
    controller = 'pid',
    accelMax = 0,
  } = input
  const n = sampleCount(duration, dt)
  const t = new Float32Array(n)
  const y = new Float32Array(n)
  const sp = new Float32Array(n)
  const pdMod = new Float32Array(n)

  const p = gain(pid, 'p')
  const i = gain(pid, 'i')
  const d = gain(pid, 'd')
  const ff = gain(pid, 'ff')
  const dff = gain(pid, 'dff')
  const tau = Math.max(0.01, plant?.tau ?? DEFAULT_PLANT.tau)
  const zeta = Math.max(0.05, plant?.zeta ?? DEFAULT_PLANT.zeta)
  const uMax = Math.max(0, controlMax ?? Infinity)
  const pdMax = pdmx > 0 ? pdmx : Infinity
  const slewMax = Math.max(0, smax || 0)
  const alpha = dt / (0.05 + dt)
  // The three filters run inline on local state: closures' state costs the page's engine dearly
  // here, and a gain edit reruns up to five of these. A missing filter is the identity (b0 1).
  const ftc = butterworthCoefficients(filters?.fltt, dt) ?? IDENTITY
  const fec = butterworthCoefficients(filters?.flte, dt) ?? IDENTITY
  const fdc = butterworthCoefficients(filters?.fltd, dt) ?? IDENTITY
  const ftOn = ftc !== IDENTITY
  const feOn = fec !== IDENTITY
  const fdOn = fdc !== IDENTITY
  const { b0: tb0, b1: tb1, b2: tb2, a1: ta1, a2: ta2 } = ftc
  const { b0: eb0, b1: eb1, b2: eb2, a1: ea1, a2: ea2 } = fec
  const { b0: db0, b1: db1, b2: db2, a1: da1, a2: da2 } = fdc
  let tx1 = 0, tx2 = 0, ty1 = 0, ty2 = 0
  let ex1 = 0, ex2 = 0, ey1 = 0, ey2 = 0
  let dx1 = 0, dx2 = 0, dy1 = 0, dy2 = 0
  const sqrtP = controller === 'sqrt_p'
  const invTau2 = 1 / (tau * tau)
  const damping = (2 * zeta) / tau

  let v = 0
  let out = 0
  let integ = 0
  let ep = 0
  let tp = 0
  let up = 0
  let slew = 0
  let m = 1

  for (let k = 0; k < n; k++) {
    const time = k * dt
    const r = setpoint(time)
    t[k] = time
    sp[k] = r

    let target = r
    if (ftOn) {
      target = tb0 * r + tb1 * tx1 + tb2 * tx2 - ta1 * ty1 - ta2 * ty2
      tx2 = tx1
      tx1 = r
      ty2 = ty1
      ty1 = target
    }
    const err = target - out
    let ef = err
    if (feOn) {
      ef = eb0 * err + eb1 * ex1 + eb2 * ex2 - ea1 * ey1 - ea2 * ey2
      ex2 = ex1
      ex1 = err
      ey2 = ey1
      ey1 = ef
    }
    let u
    if (sqrtP) {
      u = sqrtController(ef, p, accelMax)
      pdMod[k] = 1
    } else {
      const de = (ef - ep) / dt
      ep = ef
      const dtg = (target - tp) / dt
      tp = target
      const saturated = (up >= uMax && ef > 0) || (up <= -uMax && ef < 0)
      if (!saturated) integ += ef * dt
      if (i * integ > imax) integ = i > 0 ? imax / i : 0
      if (i * integ < -imax) integ = i > 0 ? -imax / i : 0
      let def = de
      if (fdOn) {
        def = db0 * de + db1 * dx1 + db2 * dx2 - da1 * dy1 - da2 * dy2
        dx2 = dx1
        dx1 = de
        dy2 = dy1
        dy1 = def
      }
      let pd = p * ef + d * def
      if (pd > pdMax) pd = pdMax
      else if (pd < -pdMax) pd = -pdMax
      pd *= m
      pdMod[k] = m
      u = pd + i * integ + ff * target + dff * dtg
    }
    if (u > uMax) u = uMax
    else if (u < -uMax) u = -uMax

    if (slewMax > 0) {
      slew += alpha * (Math.abs(u - up) / dt - slew)
      m = slew > slewMax ? slewMax / slew : 1
    }
    up = u

    v += ((u - out) * invTau2 - damping * v) * dt
    out += v * dt
    y[k] = out
  }
  return { t, y, sp, pdMod }
}

const UNSTABLE_FACTOR = 10
const SETTLE_BAND = 0.02

// Overshoot is read in the target's direction, so a run that dives the wrong way is not 0 %; a run
// that blows up (non-finite, or ten times the target) has no meaningful metrics at all.
export function computeStepMetrics(t, y, target) {
  const n = Math.min(t.length, y.length)
  const dir = target < 0 ? -1 : 1
  const mag = Math.abs(target)
  let peakIdx = -1
  let best = -Infinity
  for (let k = 0; k < n; k++) {
    const v = y[k]
    if (!Number.isFinite(v) || (mag > 0 && Math.abs(v) > UNSTABLE_FACTOR * mag)) {
      return { unstable: true, overshoot: null, riseTime: null, settlingTime: null, peak: null, peakIdx: -1 }
    }
    const along = mag > 0 ? v * dir : Math.abs(v)
    if (along > best) {
      best = along
      peakIdx = k
    }
  }
  if (peakIdx < 0) {
    return { unstable: false, overshoot: 0, riseTime: null, settlingTime: 0, peak: 0, peakIdx: -1 }
  }
  const peak = y[peakIdx]
  const overshoot = mag > 0 ? 100 * Math.max(0, (peak - target) / target) : 0

  let t10 = null
  let t90 = null
  let lastOut = -1
  for (let k = 0; k < n; k++) {
    const along = y[k] * dir
    if (mag > 0 && t10 === null && along >= 0.1 * mag) t10 = t[k]
    if (mag > 0 && t90 === null && along >= 0.9 * mag) t90 = t[k]
    if (Math.abs(y[k] - target) > SETTLE_BAND * mag) lastOut = k
  }
  return {
    unstable: false,
    overshoot,
    riseTime: t10 !== null && t90 !== null ? t90 - t10 : null,
    settlingTime: lastOut >= 0 ? t[lastOut] : 0,
    peak,
    peakIdx,
  }
}
