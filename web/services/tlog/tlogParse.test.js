// @vitest-environment node
import { describe, expect, it } from 'vitest'
import table from 'virtual:mavlink-table'
import { MODE_NUMBERS, buildTlog } from '../../../tests/peers/vehicle/tlog.mjs'
import { parseTlogBuffer } from './tlogParse.js'
import { createTlogResult, seekIndexForTime } from './tlogResult.js'

const YEAR_2000 = Date.UTC(2000, 0, 1)
const YEAR_2100 = Date.UTC(2100, 0, 1)

const arrayBufferOf = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length)

function parse(options) {
  const { bytes, manifest } = buildTlog(options)
  const progress = []
  const raw = parseTlogBuffer(arrayBufferOf(bytes), { table, onProgress: (p) => progress.push(p) })
  return { result: createTlogResult(raw, { table }), manifest, progress }
}

// The first snapshot at or after a time, by walking (the independent way).
const firstAtOrAfter = (result, timeMs) => result.points[Array.from(result.times).findIndex((t) => t >= timeMs)]

describe('parseTlogBuffer over generated logs', () => {
  it.each(['copter', 'plane', 'rover', 'px4'])('a clean %s log: counts, times, vehicle and modes by the log', (vehicle) => {
    const { result, manifest } = parse({ seed: 2, vehicle, durationS: 120 })
    expect(result.totalPackets).toBe(manifest.frames)
    expect(result.parsedMessages).toBe(manifest.accepted)
    expect(result.startTime).toBe(manifest.startMs)
    expect(result.endTime).toBe(manifest.endMs)
    expect(result.duration).toBe(manifest.endMs - manifest.startMs)
    expect(result.vehicleType).toBe(vehicle === 'px4' ? 'copter' : vehicle)
    expect(result.hasGps).toBe(true)
    for (const mode of manifest.modes) {
      const snapshot = firstAtOrAfter(result, mode.timeMs + 300)
      expect([snapshot._mode, snapshot._armed]).toEqual([mode.key, mode.armed])
    }
  })

  it('reads MAVLink 1 frames, bare ones too', () => {
    const stamped = parse({ seed: 1, durationS: 30, mavlink1: true, missionItems: [] })
    const clean = parse({ seed: 1, durationS: 30, missionItems: [] })
    expect(stamped.result.parsedMessages).toBe(stamped.manifest.accepted)
    expect(Array.from(stamped.result.times)).toEqual(Array.from(clean.result.times))
    expect(Array.from(stamped.result.lats)).toEqual(Array.from(clean.result.lats))
    expect(stamped.result.modes).toEqual(clean.result.modes)
    const bare = parse({ seed: 1, durationS: 30, mavlink1: true, missionItems: [], damage: { bare: true } })
    expect([bare.result.totalPackets, bare.result.parsedMessages]).toEqual([bare.manifest.frames, bare.manifest.accepted])
  })

  it('spaces snapshots at least 200 ms of log time apart and holds the state as of their time', () => {
    const { result } = parse({ seed: 1, durationS: 60 })
    const gaps = Array.from(result.times).slice(1).map((t, i) => t - result.times[i])
    expect(Math.min(...gaps)).toBeGreaterThanOrEqual(200)
    // Streams at 10 Hz: a snapshot follows 200 ms after the last, never much later.
    expect(Math.max(...gaps)).toBeLessThan(300)
    const p = result.points[10]
    expect(p._time).toBe(result.times[10])
    expect([p._lat, p._lng]).toEqual([p.GLOBAL_POSITION_INT.lat / 1e7, p.GLOBAL_POSITION_INT.lon / 1e7])
    expect(Object.keys(p.ATTITUDE)).toEqual(['time_boot_ms', 'roll', 'pitch', 'yaw', 'rollspeed', 'pitchspeed', 'yawspeed'])
    // HDOP is the page's to work out: the snapshot keeps the raw field.
    expect(p.GPS_RAW_INT.eph).toBe(121)
  })

  it.each([
    ['PX4 auto sub-modes', 'px4', ['autoReady', 'autoTakeoff', 'autoLoiter', 'autoMission', 'rtl', 'autoLand', 'autoRtgs', 'autoFollowTarget', 'autoPrecland', 'altCtl', 'offboard']
      .map((key) => ({ key, customMode: MODE_NUMBERS.px4[key] }))],
    ['PX4 auto with an unknown sub-mode', 'px4', [{ key: 'auto', customMode: (12 << 24 | 4 << 16) >>> 0 }]],
    ['PX4 main mode outside the table', 'px4', [{ key: 'MODE_589824', customMode: 9 << 16 }]],
    ['ArduPilot custom mode outside the table', 'copter', [{ key: 'MODE_99', customMode: 99 }]],
    ['plane modes', 'plane', ['qHover', 'fbwB', 'autoland'].map((key) => ({ key, customMode: MODE_NUMBERS.plane[key] }))],
    ['rover modes', 'rover', ['steering', 'smartRtl'].map((key) => ({ key, customMode: MODE_NUMBERS.rover[key] }))],
    // MAV_TYPE_VTOL_QUADROTOR 20: a quadplane flies with the plane's modes.
    ['VTOL plane modes', 'plane', ['qHover', 'qLoiter'].map((key) => ({ key, customMode: MODE_NUMBERS.plane[key] })), 20],
  ])('mode keys: %s', (_, vehicle, modes, mavType) => {
    const timeline = modes.map((m, i) => ({ atS: 2 * i, customMode: m.customMode, armed: true }))
    const { result, manifest } = parse({ seed: 1, vehicle, mavType, durationS: 2 * modes.length + 1, modes: timeline })
    const seen = manifest.modes.map((m) => firstAtOrAfter(result, m.timeMs + 300)._mode)
    expect(seen).toEqual(modes.map((m) => m.key))
  })

  it('takes modes only from the vehicle: a ground station and a gimbal heartbeat leave them alone', () => {
    const { result } = parse({ seed: 1, vehicle: 'plane', durationS: 20, gimbalHeartbeat: true, modes: [{ atS: 0, mode: 'cruise', armed: true }] })
    expect(new Set(result.modes)).toEqual(new Set(['cruise']))
    expect(result.vehicleType).toBe('plane')
  })

  it('gives status texts as events with the position of their moment, markup kept as text', () => {
    const { result, manifest } = parse({ seed: 1, durationS: 60 })
    expect(result.events.map(({ timeMs, text, severity }) => ({ timeMs, text, severity }))).toEqual(manifest.texts)
    expect(result.events.filter((e) => e.text === 'EKF variance')).toHaveLength(2)
    for (const event of result.events) {
      const before = result.points[Array.from(result.times).findLastIndex((t) => t <= event.timeMs)]
      expect(Math.abs(event.lat - before._lat)).toBeLessThan(0.0005)
      expect(event.lat).not.toBe(0)
    }
  })

  it('takes the position from GPS_RAW_INT until GLOBAL_POSITION_INT gives one', () => {
    const { result } = parse({ seed: 1, durationS: 20, streamsFromS: { GLOBAL_POSITION_INT: 10 } })
    const early = firstAtOrAfter(result, result.startTime + 3000)
    expect(early.GLOBAL_POSITION_INT).toBeUndefined()
    expect([early._lat, early._lng]).toEqual([early.GPS_RAW_INT.lat / 1e7, early.GPS_RAW_INT.lon / 1e7])
    expect(result.hasGps).toBe(true)
  })

  it('merges each mission-progress change with its item; MISSION_ITEM does not replace MISSION_ITEM_INT', () => {
    const { result, manifest } = parse({
      seed: 1, durationS: 120,
      missionFloatItems: [{ seq: 3, command: 21, lat: 1.5, lon: 2.5, alt: 9 }, { seq: 20, command: 21, lat: 1.5, lon: 2.5, alt: 9 }],
    })
    expect(result.waypoints.map(({ timeMs, seq }) => ({ timeMs, seq }))).toEqual(manifest.missionCurrent)
    for (const wp of result.waypoints) {
      const item = manifest.missionItems[wp.seq]
      expect(wp).toMatchObject({ command: item.command, frame: item.frame, param1: item.param1, z: item.alt })
      expect(wp.x).toBeCloseTo(item.lat, 6)
      expect(wp.y).toBeCloseTo(item.lon, 6)
    }
    expect(result.missionItems[3]).toMatchObject({ command: manifest.missionItems[3].command })
    expect(result.missionItems[3].x).toBeCloseTo(manifest.missionItems[3].lat, 6)
    expect(result.missionItems[20]).toMatchObject({ command: 21, z: 9 })
    expect(result.missionItems[20].x).toBeCloseTo(1.5, 6)
  })

  it('reports progress from 0 to 100, each report above the last', () => {
    const { progress } = parse({ seed: 1, durationS: 300 })
    expect(progress[0]).toBe(0)
    expect(progress.at(-1)).toBe(100)
    expect(progress.every((p, i) => i === 0 || p > progress[i - 1])).toBe(true)
    expect(progress.length).toBeGreaterThan(50)
  })
})

describe('damaged logs', () => {
  const base = { seed: 4, durationS: 60 }

  it.each([
    ['signed frames', { signed: 3 }],
    ['unknown message ids', { unknown: 3 }],
    ['a truncated end', { truncatedEnd: true }],
    ['zero stamps', { badStamps: 5 }],
  ])('%s: every complete frame found, only good ones accepted', (_, damage) => {
    const { result, manifest } = parse({ ...base, damage })
    expect(result.totalPackets).toBe(manifest.frames)
    expect(result.parsedMessages).toBe(manifest.accepted)
    expect(Math.min(...result.times)).toBeGreaterThanOrEqual(YEAR_2000)
  })

  it('a frame with a changed payload byte is found but fails its checksum', () => {
    const { bytes, manifest } = buildTlog({ ...base })
    const changed = Buffer.from(bytes)
    // The first payload byte of the first record: after its stamp and the frame's header.
    changed[8 + 10] ^= 0xff
    const raw = parseTlogBuffer(arrayBufferOf(changed), { table })
    expect([raw.totalPackets, raw.parsedMessages]).toEqual([manifest.frames, manifest.accepted - 1])
  })

  it('a log of bare frames feeds the messages but makes no snapshot', () => {
    const { result, manifest } = parse({ ...base, damage: { bare: true } })
    expect(result.totalPackets).toBe(manifest.frames)
    expect([result.points.length, result.startTime, result.endTime, result.events.length, result.waypoints.length]).toEqual([0, 0, 0, 0, 0])
    expect(result.hasGps).toBe(true)
  })

  it('a log whose first records have no stamp starts at the first valid time with what they said', () => {
    const { result, manifest } = parse({ ...base, damage: { bare: 40 } })
    expect(result.startTime).toBe(manifest.startMs)
    expect(result.points[0].HEARTBEAT).toBeDefined()
    expect(result.points[0]._mode).toBe('stabilize')
  })

  it('a stamp past 2100 is an unknown time: snapshots go on after it', () => {
    const { result, manifest } = parse({ ...base, damage: { stampPast2100: 0.5 } })
    expect(Math.max(...result.times)).toBeLessThan(YEAR_2100)
    expect(result.endTime).toBe(manifest.endMs)
    expect(result.times.at(-1)).toBeGreaterThan(manifest.endMs - 300)
  })

  it('a clock jump back makes a snapshot at the jump and goes on from there', () => {
    const { result, manifest } = parse({ ...base, damage: { clockJumpBack: { at: 0.5, backS: 20 } } })
    const times = Array.from(result.times)
    const jump = times.findIndex((t, i) => i > 0 && t < times[i - 1])
    expect(times[jump]).toBe(manifest.damage.jumpAtMs)
    expect(times.slice(1).every((t, i) => Math.abs(t - times[i]) >= 200)).toBe(true)
    expect(times.slice(jump + 1).every((t, i) => t - times[jump + i] < 300)).toBe(true)
    // Seeking goes to the first snapshot in snapshot order at or after the time.
    const before = times[jump - 1]
    const target = times[jump] + 1000
    expect(seekIndexForTime(result, target)).toBe(times.findIndex((t) => t >= target))
    expect(seekIndexForTime(result, before + 50)).toBe(times.findIndex((t, i) => i > jump && t >= before + 50))
  })

  it.each([
    ['shorter than 10 bytes', new Uint8Array(9).fill(0xfd)],
    ['without a frame start', new Uint8Array(4000).fill(7)],
  ])('a buffer %s gives an empty result', (_, bytes) => {
    const raw = parseTlogBuffer(bytes.buffer, { table })
    const result = createTlogResult(raw, { table })
    expect([result.points.length, result.totalPackets, result.parsedMessages, result.startTime, result.hasGps, result.vehicleType])
      .toEqual([0, 0, 0, 0, false, 'copter'])
  })
})
