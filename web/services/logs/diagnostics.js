// Automatic checks over a parsed DataFlash log: vibration, compass offsets, GPS fix, board and battery
// voltage, logged errors, EKF variances, crashes, brownouts and climb-rate tracking. Each check reads a
// message type only when the log has rows of it; a field the type lacks reads as 0. The results of all
// checks are concatenated in a fixed order.
//
//   runDiagnostics(log) → [{ id, severity: 'good' | 'warning' | 'error', title, detail, suggestion? }]

const ERROR_SUBSYSTEMS = {
  1: 'MainLoop',
  2: 'Radio',
  3: 'Compass',
  5: 'FailsafeRC',
  6: 'FailsafeBatt',
  7: 'FailsafeGPS',
  8: 'FailsafeGCS',
  12: 'CrashCheck',
  16: 'EKFCheck',
  17: 'FailsafeEKF',
  25: 'ThrustLoss',
}
// Subsystems whose events mean the flight went wrong rather than a warning worth a look.
const SEVERE_SUBSYSTEMS = new Set([12, 17, 25])
const CRASH_SUBSYSTEM = 12

// The rows of a type, or null when the log has none.
function rowsOf(log, type) {
  const rows = log?.messages?.[type]
  return rows && rows.count > 0 ? rows : null
}

// A field as a function of the row: a missing field reads as 0.
function field(rows, label) {
  const column = rows[label]
  return column ? (i) => column[i] : () => 0
}

// Largest absolute value of a field; NaN rows do not count.
function peakAbs(rows, label) {
  const at = field(rows, label)
  let peak = 0
  for (let i = 0; i < rows.count; i++) {
    const v = Math.abs(at(i))
    if (v > peak) peak = v
  }
  return peak
}

// Largest value of a field (variances: never below 0); NaN rows do not count.
function peak(rows, label) {
  const at = field(rows, label)
  let best = 0
  for (let i = 0; i < rows.count; i++) {
    const v = at(i)
    if (v > best) best = v
  }
  return best
}

// Smallest positive value of a column, or null when none is positive.
function minPositive(column, count) {
  let best = null
  for (let i = 0; i < count; i++) {
    const v = column[i]
    if (v > 0 && (best === null || v < best)) best = v
  }
  return best
}

const finiteOr0 = (v) => (Number.isFinite(v) ? v : 0)

function vibration(log) {
  const rows = rowsOf(log, 'VIBE')
  if (!rows) return [{ id: 'vibe', severity: 'warning', title: 'Vibration', detail: 'No VIBE data in log' }]
  const x = peakAbs(rows, 'VibeX')
  const y = peakAbs(rows, 'VibeY')
  const z = peakAbs(rows, 'VibeZ')
  const clips = [field(rows, 'Clip0'), field(rows, 'Clip1'), field(rows, 'Clip2')]
  let clipping = 0
  for (let i = 0; i < rows.count; i++) {
    for (const at of clips) clipping += finiteOr0(at(i))
  }

  const peaksXY = `Peak X: ${x.toFixed(1)}, Y: ${y.toFixed(1)} m/s²`
  const xy = { id: 'vibe-xy', title: 'Vibration X/Y' }
  if (x > 30 || y > 30) {
    Object.assign(xy, { severity: 'error', detail: `${peaksXY} (limit: 30)`, suggestion: 'Check propeller balance, motor mounts, and frame stiffness' })
  } else if (x > 21 || y > 21) {
    Object.assign(xy, { severity: 'warning', detail: `${peaksXY} (approaching limit)` })
  } else {
    Object.assign(xy, { severity: 'good', detail: `${peaksXY} — within limits` })
  }

  const zResult = z > 40
    ? { id: 'vibe-z', severity: 'error', title: 'Vibration Z', detail: `Peak Z: ${z.toFixed(1)} m/s² (limit: 40)`, suggestion: 'Check propeller balance and vibration dampening' }
    : { id: 'vibe-z', severity: 'good', title: 'Vibration Z', detail: `Peak Z: ${z.toFixed(1)} m/s² — within limits` }

  const clip = clipping > 0
    ? { id: 'vibe-clip', severity: 'error', title: 'IMU Clipping', detail: `${clipping} clipping events — accelerometer saturated`, suggestion: 'Reduce vibration immediately. Clipping causes EKF issues' }
    : { id: 'vibe-clip', severity: 'good', title: 'IMU Clipping', detail: 'No clipping events' }

  return [xy, zResult, clip]
}

function compass(log) {
  const rows = rowsOf(log, 'MAG')
  if (!rows) return []
  const [x, y, z] = ['MOfsX', 'MOfsY', 'MOfsZ'].map((label) => field(rows, label))
  let largest = 0
  for (let i = 0; i < rows.count; i++) {
    const v = Math.hypot(x(i), y(i), z(i))
    if (v > largest) largest = v
  }
  const base = { id: 'compass-ofs', title: 'Compass Offset' }
  return [largest > 600
    ? { ...base, severity: 'error', detail: `Max offset: ${largest.toFixed(0)} (limit: 600)`, suggestion: 'Recalibrate compass. Check for magnetic interference' }
    : { ...base, severity: 'good', detail: `Max offset: ${largest.toFixed(0)} — within limits` }]
}

function gps(log) {
  const rows = rowsOf(log, 'GPS')
  if (!rows) return [{ id: 'gps', severity: 'warning', title: 'GPS', detail: 'No GPS data in log' }]
  const status = rows.Status ?? rows.Fix
  if (!status) return []
  let bad = 0
  for (let i = 0; i < rows.count; i++) if (status[i] < 3) bad++
  const base = { id: 'gps', title: 'GPS Quality' }
  if (bad === 0) return [{ ...base, severity: 'good', detail: 'All samples have 3D Fix or better' }]
  const detail = `${((bad / rows.count) * 100).toFixed(1)}% below 3D Fix (${bad}/${rows.count})`
  // More than a tenth of the rows, counted in whole rows so that exactly 10 % stays a warning.
  return [bad * 10 > rows.count
    ? { ...base, severity: 'error', detail, suggestion: 'Check GPS antenna placement and sky view' }
    : { ...base, severity: 'warning', detail }]
}

function boardVoltage(log) {
  const rows = rowsOf(log, 'POWR')
  const column = rows && (rows.Vcc ?? rows.VCCFloat)
  if (!column) return []
  const v = minPositive(column, rows.count)
  if (v === null) return []
  const base = { id: 'power-vcc', title: 'Board Voltage (VCC)' }
  return [v < 4.6
    ? { ...base, severity: 'error', detail: `Min VCC: ${v.toFixed(2)}V (should be > 4.6V)`, suggestion: 'Check power supply. Use a dedicated BEC' }
    : { ...base, severity: 'good', detail: `Min VCC: ${v.toFixed(2)}V — stable` }]
}

function errorEvents(log) {
  const none = { id: 'errors', severity: 'good', title: 'Error Events', detail: 'No error events logged' }
  const rows = rowsOf(log, 'ERR')
  if (!rows) return [none]
  const subsys = field(rows, 'Subsys')
  const code = field(rows, 'ECode')
  const counts = new Map()
  for (let i = 0; i < rows.count; i++) {
    if (code(i) !== 0) counts.set(subsys(i), (counts.get(subsys(i)) ?? 0) + 1)
  }
  if (counts.size === 0) return [none]
  return [...counts.keys()].sort((a, b) => a - b).map((number) => ({
    id: `err-${number}`,
    severity: SEVERE_SUBSYSTEMS.has(number) ? 'error' : 'warning',
    title: `Error: ${ERROR_SUBSYSTEMS[number] ?? `Subsys_${number}`}`,
    detail: `${counts.get(number)} event(s)`,
  }))
}

function battery(log) {
  const rows = rowsOf(log, 'BAT')
  if (!rows?.Volt) return []
  const v = minPositive(rows.Volt, rows.count)
  if (v === null) return []
  const base = { id: 'batt-volt', title: 'Battery Voltage' }
  // 3.3 V per cell on a three-cell pack.
  return [v < 9.9
    ? { ...base, severity: 'error', detail: `Min voltage: ${v.toFixed(1)}V — critically low`, suggestion: 'Battery discharged too far. Check failsafe voltage settings' }
    : { ...base, severity: 'good', detail: `Min voltage: ${v.toFixed(1)}V` }]
}

const EKF_VARIANCES = [
  ['SV', 'ekf-vel', 'EKF Velocity'],
  ['SH', 'ekf-posh', 'EKF Pos Horiz'],
  ['SP', 'ekf-posv', 'EKF Pos Vert'],
]

function ekf(log) {
  const rows = rowsOf(log, 'NKF4') ?? rowsOf(log, 'XKF4')
  if (!rows) return []
  return EKF_VARIANCES.map(([label, id, title]) => {
    const v = peak(rows, label)
    if (v > 0.8) return { id, severity: 'error', title, detail: `Max variance: ${v.toFixed(3)} (limit: 0.8)`, suggestion: 'EKF diverged. Check sensor health and vibration' }
    if (v > 0.5) return { id, severity: 'warning', title, detail: `Max variance: ${v.toFixed(3)}` }
    return { id, severity: 'good', title, detail: `Max variance: ${v.toFixed(3)} — normal` }
  })
}

function crash(log) {
  const rows = rowsOf(log, 'ERR')
  if (!rows) return []
  const subsys = field(rows, 'Subsys')
  const code = field(rows, 'ECode')
  let n = 0
  for (let i = 0; i < rows.count; i++) if (subsys(i) === CRASH_SUBSYSTEM && code(i) !== 0) n++
  return n > 0
    ? [{ id: 'crash', severity: 'error', title: 'Crash Detected', detail: `${n} crash event(s) detected`, suggestion: 'Review flight data around crash time' }]
    : []
}

function brownout(log) {
  const rows = rowsOf(log, 'POWR')
  if (!rows?.Flags) return []
  let n = 0
  for (let i = 0; i < rows.count; i++) if (rows.Flags[i] & 1) n++
  return n > 0
    ? [{ id: 'brownout', severity: 'error', title: 'Power Brownout', detail: `${n} brownout event(s)`, suggestion: 'Check power supply wiring' }]
    : []
}

function climbTracking(log) {
  const rows = rowsOf(log, 'CTUN')
  if (!rows) return []
  const desired = field(rows, 'DCRt')
  const actual = field(rows, 'CRt')
  let poor = 0
  for (let i = 0; i < rows.count; i++) {
    if (Math.abs(desired(i) - actual(i)) > 5 && Math.abs(desired(i)) > 1) poor++
  }
  if (poor * 10 <= rows.count * 3) return []
  return [{
    id: 'climb',
    severity: 'warning',
    title: 'Climb Rate Tracking',
    detail: `${((poor / rows.count) * 100).toFixed(0)}% poor tracking`,
    suggestion: 'Check motor/prop efficiency and PID tuning',
  }]
}

const CHECKS = [vibration, compass, gps, boardVoltage, errorEvents, battery, ekf, crash, brownout, climbTracking]

export function runDiagnostics(log) {
  if (!log) return []
  return CHECKS.flatMap((check) => check(log))
}
