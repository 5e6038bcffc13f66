// The head-up display drawn on one canvas: horizon and pitch ladder, roll scale, heading tape,
// speed and altitude tapes, signal bars, GPS state and the bottom line. Sizes are CSS pixels.

const FONT_FAMILY = 'Inter, system-ui, sans-serif'
const SHADOW = 'rgba(0,0,0,0.8)'
const RAD = Math.PI / 180
const ROLL_MARKS = [-60, -45, -30, -20, -10, 0, 10, 20, 30, 45, 60]
const COMPASS = { 0: 'N', 45: 'NE', 90: 'E', 135: 'SE', 180: 'S', 225: 'SW', 270: 'W', 315: 'NW' }
const TAPE_HALF_RANGE = 13

// Missing members count as 0, false or "---".
export function hudValues(source = {}) {
  const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : 0)
  return {
    roll: num(source.roll),
    pitch: num(source.pitch),
    heading: num(source.heading),
    speed: num(source.speed),
    alt: num(source.alt),
    climb: num(source.climb),
    armed: Boolean(source.armed),
    rssi: num(source.rssi),
    gpsFix: typeof source.gpsFix === 'string' && source.gpsFix ? source.gpsFix : '---',
    sats: num(source.sats),
  }
}

export const normaliseHeading = (deg) => ((Math.round(deg) % 360) + 360) % 360

export function headingBoxText(heading) {
  return String(normaliseHeading(heading)).padStart(3, '0')
}

// Marks every 5° within pitch - 29 .. pitch + 20.
export function ladderMarks(pitch) {
  const marks = []
  for (let p = -90; p <= 90; p += 5) if (p >= pitch - 29 && p <= pitch + 20) marks.push(p)
  return marks
}

// Ticks of the heading tape: { d, x, major, label } for every multiple of 5 inside the tape.
export function headingTicks(heading, width) {
  const perDegree = (width - 10) / 120
  const first = Math.round(heading - 60)
  const ticks = []
  for (let d = first; d <= heading + 60; d++) {
    const x = 5 + perDegree * (d - first)
    if (x < 5 || x > width - 5) continue
    const n = ((d % 360) + 360) % 360
    if (n % 15 === 0) ticks.push({ d, x, major: true, label: COMPASS[n] ?? String(n).padStart(3, '0') })
    else if (n % 5 === 0) ticks.push({ d, x, major: false, label: '' })
  }
  return ticks
}

// Labelled values of a tape around v; the speed tape shows no negatives.
export function tapeLabels(value, { negatives }) {
  const labels = []
  for (let u = Math.round(value - TAPE_HALF_RANGE); u <= value + TAPE_HALF_RANGE; u++) {
    if (u % 5 !== 0 || (!negatives && u < 0)) continue
    labels.push(u)
  }
  return labels
}

export function signalLevel(percent) {
  if (!(percent > 0)) return { bars: 0, color: '#f00' }
  if (percent < 30) return { bars: 1, color: '#f00' }
  if (percent < 50) return { bars: 2, color: '#f80' }
  if (percent < 70) return { bars: 3, color: '#ff0' }
  return { bars: 4, color: '#0f0' }
}

// { labelKey | label, color } of the GPS state text.
export function gpsState(fix) {
  if (['3D', 'RTK', 'DGPS'].some((w) => fix.includes(w))) return { label: '3D Fix', color: '#0f0' }
  if (fix.includes('2D')) return { label: '2D Fix', color: '#ff0' }
  if (fix === 'No GPS' || fix === '---') return { labelKey: 'topbar.noGps', color: '#f00' }
  return { label: 'No Fix', color: '#f00' }
}

export function rollPointerStyle(roll) {
  return Math.abs(roll) > 45 ? { fill: '#f00', width: 4 } : { fill: '#ff0', width: 2 }
}

// Draws the whole display; t(key) gives the translated texts.
export function drawHud(ctx, values, width, height, t) {
  const v = hudValues(values)
  const W = width
  const H = height
  const M = Math.min(W, H)
  const A = Math.round(M / 28)
  ctx.clearRect(0, 0, W, H)
  if (W <= 0 || H <= 0) return
  drawHorizon(ctx, v, W, H, A, M / 60)
  drawRollScale(ctx, v, W, H, A)
  drawAircraft(ctx, W, H)
  drawHeadingTape(ctx, v, W, H, A)
  drawTape(ctx, v.speed, W, H, A, { left: true })
  drawTape(ctx, v.alt, W, H, A, { left: false })
  drawSignal(ctx, v.rssi, A)
  drawGps(ctx, v, W, A, t)
  drawBottomLine(ctx, v, W, H, A, t)
}

const font = (size) => `bold ${size}px ${FONT_FAMILY}`

function text(ctx, value, x, top, size, color, { shadow = false, align = 'left' } = {}) {
  ctx.font = font(size)
  ctx.textAlign = align
  ctx.textBaseline = 'alphabetic'
  if (shadow) {
    ctx.fillStyle = SHADOW
    ctx.fillText(value, x + 1, top + size + 1)
  }
  ctx.fillStyle = color
  ctx.fillText(value, x, top + size)
}

function line(ctx, x1, y1, x2, y2) {
  ctx.beginPath()
  ctx.moveTo(x1, y1)
  ctx.lineTo(x2, y2)
  ctx.stroke()
}

function drawHorizon(ctx, v, W, H, A, k) {
  ctx.save()
  ctx.beginPath()
  ctx.rect(0, H / 14, W, H - H / 14)
  ctx.clip()
  ctx.translate(W / 2, H / 2)
  ctx.rotate(-v.roll * RAD)
  const h0 = v.pitch * k
  const sky = ctx.createLinearGradient(0, -3 * H, 0, h0)
  sky.addColorStop(0, '#0080FF')
  sky.addColorStop(1, '#4DA6FF')
  ctx.fillStyle = sky
  ctx.fillRect(-1.5 * W, -3 * H, 3 * W, h0 + 3 * H)
  const ground = ctx.createLinearGradient(0, h0, 0, 3 * H)
  ground.addColorStop(0, '#9BB824')
  ground.addColorStop(1, '#414F07')
  ctx.fillStyle = ground
  ctx.fillRect(-1.5 * W, h0, 3 * W, 3 * H - h0)
  ctx.strokeStyle = '#fff'
  ctx.lineWidth = 2
  line(ctx, -1.5 * W, h0, 1.5 * W, h0)

  ctx.lineWidth = 1
  for (const p of ladderMarks(v.pitch)) {
    const y = h0 - p * k
    if (p % 10 === 0) {
      ctx.strokeStyle = p === 0 ? '#0f0' : '#fff'
      line(ctx, -W / 10, y, W / 10, y)
      if (p !== 0) text(ctx, String(p), -W / 10 - 30, y - 8, A + 2, '#fff')
    } else {
      ctx.strokeStyle = '#fff'
      line(ctx, -W / 14, y, W / 14, y)
    }
  }
  ctx.restore()
}

function drawRollScale(ctx, v, W, H, A) {
  const a = H / 66
  const r = Math.round((H / 15) * 4.9)
  const f = a + 2
  const c = H / 30
  ctx.save()
  ctx.translate(W / 2, H / 2)
  const pointer = rollPointerStyle(v.roll)
  ctx.beginPath()
  ctx.moveTo(0, c - r - 2 * f)
  ctx.lineTo(-f, c - r - f)
  ctx.lineTo(f, c - r - f)
  ctx.closePath()
  ctx.fillStyle = pointer.fill
  ctx.fill()
  ctx.strokeStyle = '#f00'
  ctx.lineWidth = pointer.width
  ctx.stroke()

  ctx.strokeStyle = '#fff'
  ctx.lineWidth = 1
  for (const m of ROLL_MARKS) {
    ctx.save()
    ctx.rotate((m - v.roll) * RAD)
    line(ctx, 0, c - r - 3 * a, 0, c - r - 4 * a)
    text(ctx, String(Math.abs(m)), -6, c - r - 8 * a, A, '#fff')
    ctx.restore()
  }
  ctx.beginPath()
  ctx.arc(0, c, r + 3 * a, (210 - v.roll) * RAD, (330 - v.roll) * RAD)
  ctx.stroke()
  ctx.restore()
}

function drawAircraft(ctx, W, H) {
  ctx.save()
  ctx.translate(W / 2, H / 2)
  ctx.strokeStyle = 'rgba(255,0,0,0.8)'
  ctx.lineWidth = 4
  ctx.lineCap = 'round'
  line(ctx, -W / 4, 0, -W / 10, 0)
  line(ctx, W / 10, 0, W / 4, 0)
  line(ctx, -1, 0, W / 12, H / 20)
  line(ctx, 1, 0, -W / 12, H / 20)
  ctx.restore()
}

function drawHeadingTape(ctx, v, W, H, A) {
  const t = H / 14
  const band = ctx.createLinearGradient(0, 0, 0, t)
  band.addColorStop(0, '#0060CC')
  band.addColorStop(1, '#3088DD')
  ctx.fillStyle = band
  ctx.fillRect(0, 0, W, t)
  ctx.strokeStyle = '#fff'
  ctx.lineWidth = 1
  for (const tick of headingTicks(v.heading, W)) {
    line(ctx, tick.x, t, tick.x, t - (tick.major ? 10 : 6))
    if (tick.major) text(ctx, tick.label, tick.x - (tick.label.length * A) / 4, 3, A + 1, '#fff', { shadow: true })
  }
  const boxW = 2.4 * A
  const boxH = 0.7 * t
  ctx.fillStyle = 'rgba(255,255,255,0.7)'
  ctx.fillRect(W / 2 - boxW / 2, (t - boxH) / 2, boxW, boxH)
  text(ctx, headingBoxText(v.heading), W / 2, (t - (A + 1)) / 2, A + 1, '#000', { align: 'center' })
}

function drawTape(ctx, value, W, H, A, { left }) {
  const s = W / 10
  const x0 = left ? 0 : W - s
  const top = H / 4
  const height = H / 2
  const perUnit = height / 26
  ctx.save()
  ctx.fillStyle = 'rgba(255,255,255,0.33)'
  ctx.fillRect(x0, top, s, height)
  ctx.strokeStyle = '#fff'
  ctx.lineWidth = 1
  ctx.strokeRect(x0, top, s, height)
  ctx.beginPath()
  ctx.rect(x0 - 5, top - 5, s + 10, height + 10)
  ctx.clip()
  const size = A + 2
  for (const u of tapeLabels(value, { negatives: !left })) {
    const y = H / 2 - (u - value) * perUnit
    if (left) line(ctx, s - 10, y, s, y)
    else line(ctx, W - s, y, W - s + 10, y)
    if (left) text(ctx, String(u), 2, y - size / 2, size, '#fff')
    else text(ctx, String(u), W - 2, y - size / 2, size, '#fff', { align: 'right' })
  }
  ctx.restore()

  const label = value.toFixed(0)
  ctx.font = font(size)
  const w = Math.max(s, ctx.measureText(label).width + 16)
  const mid = H / 2
  const points = left
    ? [[0, -10], [w - 10, -10], [w - 5, 0], [w - 10, 10], [0, 10]]
    : [[W, -10], [W - w + 10, -10], [W - w + 5, 0], [W - w + 10, 10], [W, 10]]
  ctx.beginPath()
  points.forEach(([x, y], i) => (i ? ctx.lineTo(x, mid + y) : ctx.moveTo(x, mid + y)))
  ctx.closePath()
  ctx.fillStyle = '#000'
  ctx.fill()
  ctx.strokeStyle = '#fff'
  ctx.stroke()
  if (left) text(ctx, label, 4, mid - size / 2, size, '#F0F8FF')
  else text(ctx, label, W - 4, mid - size / 2, size, '#F0F8FF', { align: 'right' })
}

function drawSignal(ctx, percent, A) {
  const top = A + 10
  const barArea = A + 4
  const bottom = top + barArea
  const level = signalLevel(percent)
  for (let i = 0; i < 4; i++) {
    const h = (barArea * (i + 1)) / 4
    const x = 5 + 5.5 * i
    if (i < level.bars) {
      ctx.fillStyle = level.color
      ctx.fillRect(x, bottom - h, 3, h)
      ctx.strokeStyle = 'rgba(255,255,255,0.6)'
      ctx.lineWidth = 0.5
      ctx.strokeRect(x, bottom - h, 3, h)
    } else {
      ctx.fillStyle = 'rgba(128,128,128,0.3)'
      ctx.fillRect(x, bottom - h, 3, h)
    }
  }
  if (level.bars === 0) {
    ctx.strokeStyle = '#f00'
    ctx.lineWidth = 2
    line(ctx, 5, top, 27, bottom)
    line(ctx, 5, bottom, 27, top)
  }
  text(ctx, `${Math.round(percent)}%`, 29, top, A + 2, '#fff', { shadow: true })
}

function drawGps(ctx, v, W, A, t) {
  const state = gpsState(v.gpsFix)
  const label = state.labelKey ? t(state.labelKey) : state.label
  text(ctx, `GPS: ${label} (${Math.round(v.sats)})`, W - 5, A + 10, A + 2, state.color, { shadow: true, align: 'right' })
}

function drawBottomLine(ctx, v, W, H, A, t) {
  const size = A + 2
  const top = H - 10 - size
  const gs = `GS ${v.speed.toFixed(1)}`
  const vs = `VS ${v.climb >= 0 ? '+' : ''}${v.climb.toFixed(1)}`
  ctx.font = font(size)
  const gsW = ctx.measureText(gs).width
  const total = gsW + 20 + ctx.measureText(vs).width
  const x = W / 2 - total / 2
  text(ctx, gs, x, top, size, '#fff', { shadow: true })
  text(ctx, vs, x + gsW + 20, top, size, '#fff', { shadow: true })
  if (!v.armed) text(ctx, t('topbar.disarmed'), W / 2, top - (A + 6) - 10, A + 6, '#f00', { shadow: true, align: 'center' })
}
