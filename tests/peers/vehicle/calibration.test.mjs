import assert from 'node:assert/strict'
import { once } from 'node:events'
import { afterEach, describe, it } from 'node:test'
import { createInterface } from 'node:readline'
import { PassThrough } from 'node:stream'
import { setTimeout as sleep } from 'node:timers/promises'

import { addCalibration } from './calibration.mjs'
import { channelPair, connectGcs } from './gcs.mjs'
import { MAV_RESULT, openLink, runCli } from './vehicle.mjs'

// Command and message numbers as the MAVLink definitions give them, kept apart from the peer's.
const PREFLIGHT_CALIBRATION = 241
const FIXED_MAG_CAL_YAW = 42006
const DO_START_MAG_CAL = 42424
const DO_ACCEPT_MAG_CAL = 42425
const DO_CANCEL_MAG_CAL = 42426
const ACCELCAL_VEHICLE_POS = 42429
const POS_SUCCESS = 16777215
const POS_FAILED = 16777216
const MAG_CAL_SUCCESS = 4
const MAG_CAL_FAILED = 5

// Short runs: the vehicle's own pace, scaled down.
const QUICK = {
  accel: { requestMs: 10, sampleMs: 30 },
  level: { ms: 150 },
  baro: { ms: 150 },
  compass: { tickMs: 5 },
  compassMot: { hz: 50, rampMs: 300 },
  esc: { batteryMs: 40, timeoutMs: 400 },
  px4: { tickMs: 3, sideTicks: 2 },
}

let open = []

async function session(identity, options = {}, vehicleOptions = {}) {
  const [vehicleEnd, gcsEnd] = channelPair()
  const link = await openLink({ transport: 'stream', channel: vehicleEnd })
  const vehicle = link.addVehicle({ systemId: 1, identity, ...vehicleOptions })
  const cal = addCalibration(vehicle, { ...QUICK, ...options })
  const gcs = await connectGcs({ transport: 'channel', channel: gcsEnd })
  // The vehicle's timers do not hold the process open on their own.
  const keepAlive = setInterval(() => {}, 50)
  const s = {
    link, vehicle, cal, gcs,
    command: (command, params = [], target = 1) => gcs.send('COMMAND_LONG', {
      command, targetSystem: target, targetComponent: 1, ...Object.fromEntries(params.map((p, i) => [`param${i + 1}`, p])),
    }),
    close: async () => {
      clearInterval(keepAlive)
      await gcs.close()
      await link.close()
    },
  }
  open.push(s)
  return s
}

afterEach(async () => {
  for (const s of open) await s.close()
  open = []
})

const ackOf = (gcs, command, since, timeoutMs = 3000) => gcs.waitForFrame({ name: 'COMMAND_ACK', command }, { since, timeoutMs })
const acks = (gcs, command, since = 0) => gcs.frames({ name: 'COMMAND_ACK', command }, { since }).map((r) => r.fields.result)
const positionRequest = (gcs, since, timeoutMs = 3000) => gcs.waitForFrame({ name: 'COMMAND_LONG', command: ACCELCAL_VEHICLE_POS }, { since, timeoutMs })
const texts = (gcs, since = 0) => gcs.frames('STATUSTEXT', { since }).map((r) => r.fields.text)
const textMatching = (gcs, pattern, since = 0, timeoutMs = 3000) => gcs.waitForFrame((r) => r.name === 'STATUSTEXT' && pattern.test(r.fields.text), { since, timeoutMs })

describe('ArduPilot accelerometer calibration', { timeout: 30000 }, () => {
  it('asks for positions 1 to 6, each moved on only by the confirmation of that position, then reports success', async () => {
    const s = await session('arducopter')
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1])
    assert.equal((await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)).fields.result, MAV_RESULT.ACCEPTED)
    const asked = []
    let since = 0
    for (let expected = 1; expected <= 6; expected++) {
      const request = await positionRequest(s.gcs, since)
      asked.push(request.fields.param1)
      assert.deepEqual([request.fields.targetSystem, request.fields.targetComponent], [255, 190])
      // A confirmation of another position (the one before, or the one after) is refused and changes nothing.
      const wrong = expected === 1 ? 2 : expected - 1
      let mark = s.gcs.mark()
      s.command(ACCELCAL_VEHICLE_POS, [wrong])
      assert.equal((await ackOf(s.gcs, ACCELCAL_VEHICLE_POS, mark)).fields.result, MAV_RESULT.FAILED)
      assert.equal(s.cal.state.awaitingPosition, expected)
      mark = s.gcs.mark()
      s.command(ACCELCAL_VEHICLE_POS, [expected])
      // The same confirmation again, before the vehicle asks for the next position, confirms nothing.
      s.command(ACCELCAL_VEHICLE_POS, [expected])
      const answered = await s.gcs.waitForFrame((r) => r.name === 'COMMAND_ACK' && acks(s.gcs, ACCELCAL_VEHICLE_POS, mark).length === 2, { since: mark })
      assert.deepEqual(acks(s.gcs, ACCELCAL_VEHICLE_POS, mark), [MAV_RESULT.ACCEPTED, MAV_RESULT.FAILED])
      since = answered.index + 1
    }
    const verdict = await positionRequest(s.gcs, since)
    assert.deepEqual([...asked, verdict.fields.param1], [1, 2, 3, 4, 5, 6, POS_SUCCESS])
    const run = s.cal.last('accel')
    assert.deepEqual([run.outcome, run.confirmed, run.refused.length], ['success', [1, 2, 3, 4, 5, 6], 12])
    await textMatching(s.gcs, /^Calibration successful$/, verdict.index)
  })

  for (const [failAfter, positions] of [[0, []], [3, [1, 2, 3]], [6, [1, 2, 3, 4, 5, 6]]]) {
    it(`reports FAILED after ${failAfter} confirmed positions when told to`, async () => {
      const s = await session('arducopter', { accel: { ...QUICK.accel, failAfter } })
      s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1])
      let since = 0
      for (;;) {
        const request = await positionRequest(s.gcs, since)
        since = request.index + 1
        if (request.fields.param1 > 6) {
          assert.equal(request.fields.param1, POS_FAILED)
          break
        }
        s.command(ACCELCAL_VEHICLE_POS, [request.fields.param1])
      }
      assert.deepEqual([s.cal.last('accel').outcome, s.cal.last('accel').confirmed], ['failed', positions])
      await textMatching(s.gcs, /^Calibration FAILED$/, since)
    })
  }

  it('refuses a position confirmation with no calibration running', async () => {
    const s = await session('arducopter')
    s.command(ACCELCAL_VEHICLE_POS, [1])
    assert.equal((await ackOf(s.gcs, ACCELCAL_VEHICLE_POS, 0)).fields.result, MAV_RESULT.FAILED)
  })
})

describe('ArduPilot level, barometer and a busy vehicle', { timeout: 30000 }, () => {
  for (const [what, params, options, result] of [
    ['level', [0, 0, 0, 0, 2], {}, MAV_RESULT.ACCEPTED],
    ['barometer', [0, 0, 1], {}, MAV_RESULT.ACCEPTED],
    ['a failing barometer', [0, 0, 1], { baro: { ms: 150, result: MAV_RESULT.FAILED } }, MAV_RESULT.FAILED],
  ]) {
    it(`${what}: answered only once done, and a second start meanwhile is refused as busy`, async () => {
      const s = await session('arducopter', options)
      const start = Date.now()
      s.command(PREFLIGHT_CALIBRATION, params)
      await sleep(40)
      s.command(PREFLIGHT_CALIBRATION, params)
      assert.equal((await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)).fields.result, MAV_RESULT.TEMPORARILY_REJECTED)
      const final = await s.gcs.waitForFrame((r) => r.name === 'COMMAND_ACK' && r.fields.result !== MAV_RESULT.TEMPORARILY_REJECTED)
      assert.equal(final.fields.result, result)
      assert.ok(final.time - start >= 140, `answered after ${final.time - start} ms`)
      await sleep(50)
      assert.deepEqual(acks(s.gcs, PREFLIGHT_CALIBRATION), [MAV_RESULT.TEMPORARILY_REJECTED, result])
      assert.equal(s.cal.commands.filter((c) => c.command === PREFLIGHT_CALIBRATION).length, 2)
    })
  }

  it('a silenced start is recorded but never answered; a late answer comes after the run', async () => {
    const s = await session('arducopter')
    s.vehicle.answer(PREFLIGHT_CALIBRATION, ['silence', { delayMs: 200 }])
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 2])
    await sleep(250)
    assert.deepEqual([acks(s.gcs, PREFLIGHT_CALIBRATION), s.cal.runs.length, s.cal.commands.length], [[], 0, 1])
    const start = Date.now()
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 2])
    const ack = await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)
    assert.ok(ack.time - start >= 340, `answered after ${ack.time - start} ms`)
    assert.equal(s.cal.last('level').outcome, 'success')
  })
})

describe('ArduPilot compass calibration', { timeout: 30000 }, () => {
  // Runs a calibration to its end (or until waitMs) and returns what the program saw.
  async function magCal(s, params = [0, 1, 1], waitMs = 3000) {
    const since = s.gcs.mark()
    s.command(DO_START_MAG_CAL, params)
    const started = await ackOf(s.gcs, DO_START_MAG_CAL, since)
    if (started.fields.result === MAV_RESULT.ACCEPTED) {
      const deadline = Date.now() + waitMs
      while (s.cal.current('compass') && Date.now() < deadline) await sleep(10)
      await sleep(20)
    }
    const seen = s.gcs.frames((r) => r.name === 'MAG_CAL_PROGRESS' || r.name === 'MAG_CAL_REPORT', { since })
    return {
      result: started.fields.result,
      reports: seen.filter((r) => r.name === 'MAG_CAL_REPORT').map((r) => [r.fields.compassId, r.fields.calStatus, r.fields.autosaved]),
      order: seen.map((r) => `${r.name === 'MAG_CAL_REPORT' ? 'report' : 'progress'} ${r.fields.compassId}`).filter((e, i, all) => e !== all[i - 1]),
      lastPercent: (id) => seen.filter((r) => r.name === 'MAG_CAL_PROGRESS' && r.fields.compassId === id).at(-1)?.fields.completionPct,
    }
  }

  const CASES = [
    { what: 'one compass, saved by itself', compasses: 1, reports: [[0, MAG_CAL_SUCCESS, 1]], outcome: 'success' },
    {
      what: 'three compasses, the second one failing',
      compasses: [{ speed: 20 }, { speed: 10, status: 'failed' }, { speed: 25 }],
      reports: [[2, MAG_CAL_SUCCESS, 1], [0, MAG_CAL_SUCCESS, 1], [1, MAG_CAL_FAILED, 0]],
      outcome: 'failed',
    },
    {
      what: 'two compasses, the first reporting before the second shows progress',
      compasses: [{ speed: 25 }, { speed: 25, startMs: 300 }],
      reports: [[0, MAG_CAL_SUCCESS, 1], [1, MAG_CAL_SUCCESS, 1]],
      order: ['progress 0', 'report 0', 'progress 1', 'report 1'],
      outcome: 'success',
    },
    { what: 'compass 2 alone, by mask', compasses: 2, params: [2, 1, 1], reports: [[1, MAG_CAL_SUCCESS, 1]], outcome: 'success' },
    { what: 'a mask naming a compass the vehicle lacks', compasses: 2, params: [4, 1, 1], result: MAV_RESULT.FAILED, reports: [] },
  ]
  for (const c of CASES) {
    it(`${c.what}`, async () => {
      const s = await session('arducopter', { compasses: c.compasses })
      const seen = await magCal(s, c.params)
      assert.equal(seen.result, c.result ?? MAV_RESULT.ACCEPTED)
      assert.deepEqual(seen.reports, c.reports)
      for (const [id] of c.reports) assert.equal(seen.lastPercent(id), 100, `compass ${id} reached 100 % first`)
      if (c.order) assert.deepEqual(seen.order, c.order)
      if (c.outcome) assert.equal(s.cal.last('compass').outcome, c.outcome)
    })
  }

  it('without autosave it waits for Accept; Accept of a failed run is refused', async () => {
    const s = await session('arducopter', { compasses: [{ speed: 25 }, { speed: 25 }] })
    const seen = await magCal(s, [0, 1, 0])
    assert.deepEqual(seen.reports, [[0, MAG_CAL_SUCCESS, 0], [1, MAG_CAL_SUCCESS, 0]])
    assert.equal(s.cal.state.awaitingAccept, true)
    let mark = s.gcs.mark()
    s.command(DO_ACCEPT_MAG_CAL)
    assert.equal((await ackOf(s.gcs, DO_ACCEPT_MAG_CAL, mark)).fields.result, MAV_RESULT.ACCEPTED)
    assert.deepEqual([s.cal.state.awaitingAccept, s.cal.last('compass').accepted], [false, true])

    s.cal.setOptions({ compasses: [{ speed: 50, status: 'failed' }] })
    await magCal(s, [0, 1, 0])
    mark = s.gcs.mark()
    s.command(DO_ACCEPT_MAG_CAL)
    assert.equal((await ackOf(s.gcs, DO_ACCEPT_MAG_CAL, mark)).fields.result, MAV_RESULT.FAILED)
  })

  it('Cancel ends a running calibration: no progress after its answer', async () => {
    const s = await session('arducopter', { compasses: [{ speed: 1 }, { speed: 1 }] })
    s.command(DO_START_MAG_CAL, [0, 1, 1])
    await s.gcs.waitForFrame('MAG_CAL_PROGRESS')
    s.command(DO_CANCEL_MAG_CAL)
    const cancelled = await ackOf(s.gcs, DO_CANCEL_MAG_CAL, 0)
    assert.equal(cancelled.fields.result, MAV_RESULT.ACCEPTED)
    await sleep(60)
    assert.deepEqual(s.gcs.frames((r) => r.name.startsWith('MAG_CAL'), { since: cancelled.index + 1 }), [])
    assert.equal(s.cal.last('compass').outcome, 'cancelled')
  })

  for (const [what, option, gpsFix, result] of [
    ['accepted with a 3D fix', undefined, 3, MAV_RESULT.ACCEPTED],
    ['refused without one', undefined, 1, MAV_RESULT.FAILED],
    ['refused when told, whatever the fix', 'no-gps', 3, MAV_RESULT.FAILED],
  ]) {
    it(`fixed-yaw calibration: ${what}`, async () => {
      const s = await session('arducopter', { fixedYaw: option }, { state: { gpsFix } })
      s.command(FIXED_MAG_CAL_YAW, [270])
      assert.equal((await ackOf(s.gcs, FIXED_MAG_CAL_YAW, 0)).fields.result, result)
      assert.equal(s.cal.last('fixedYaw').yaw, 270)
    })
  }
})

describe('ArduPilot CompassMot', { timeout: 30000 }, () => {
  const statuses = (gcs, since = 0) => gcs.frames('COMPASSMOT_STATUS', { since })

  it('streams rising throttle, current and interference until our acknowledgement, then closes and answers the start', async () => {
    const s = await session('arducopter')
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 1])
    await s.gcs.waitForFrame((r) => r.name === 'COMPASSMOT_STATUS' && r.fields.throttle >= 1000)
    assert.deepEqual(acks(s.gcs, PREFLIGHT_CALIBRATION), [], 'no answer while it runs')
    const stream = statuses(s.gcs)
    for (const field of ['throttle', 'current', 'interference']) {
      const values = stream.map((r) => r.fields[field])
      assert.ok(values.every((v, i) => i === 0 || v >= values[i - 1]) && values.at(-1) > values[0], `${field} rises`)
    }
    // An acknowledgement of another command does not end it.
    s.gcs.send('COMMAND_ACK', { command: DO_START_MAG_CAL, result: 0, targetSystem: 1, targetComponent: 1 })
    await sleep(60)
    assert.equal(s.cal.state.running.includes('compassMot'), true)

    s.gcs.send('COMMAND_ACK', { command: PREFLIGHT_CALIBRATION, result: 0, targetSystem: 1, targetComponent: 1 })
    const answer = await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)
    assert.equal(answer.fields.result, MAV_RESULT.ACCEPTED)
    const closing = s.gcs.frames('STATUSTEXT').at(-1)
    assert.ok(closing.index < answer.index && /compassmot/i.test(closing.fields.text), 'the closing text comes before the answer')
    await sleep(80)
    assert.deepEqual(statuses(s.gcs, closing.index), [])
    const run = s.cal.last('compassMot')
    assert.deepEqual([run.outcome, run.finish.result, run.samples], ['success', 0, statuses(s.gcs).length])
  })

  it('with no ending acknowledgement it stops at its cap and answers FAILED', async () => {
    const s = await session('arducopter', { compassMot: { ...QUICK.compassMot, capMs: 200 } })
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 1])
    const answer = await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)
    assert.equal(answer.fields.result, MAV_RESULT.FAILED)
    assert.ok(statuses(s.gcs).length >= 3)
    await sleep(60)
    assert.deepEqual(statuses(s.gcs, answer.index), [])
    assert.equal(s.cal.last('compassMot').outcome, 'capped')
  })
})

// What the program's parsers take from PX4's "[cal]" texts, read here on their own terms.
function px4Events(lines) {
  return lines.flatMap((line) => {
    const l = line.toLowerCase()
    if (!l.startsWith('[cal]')) return []
    let m
    if ((m = /^\[cal\]\s+(down|up|left|right|front|back)\s+orientation detected/.exec(l))) return [`detected ${m[1]}`]
    if ((m = /^\[cal\]\s+(down|up|left|right|front|back)\s+side done/.exec(l))) return [`done ${m[1]}`]
    if (/^\[cal\] calibration done/.test(l)) return ['done']
    if (/^\[cal\] calibration failed/.test(l)) return ['failed']
    if (/^\[cal\] calibration cancel+ed/.test(l)) return ['cancelled']
    if (/connect battery now/.test(l)) return ['connect battery']
    if (/battery connected/.test(l)) return ['battery connected']
    if ((m = /progress\s*<?\s*(\d+)/.exec(l))) return [`progress ${m[1]}`]
    if (/calibration started/.test(l)) return ['started']
    return [`other: ${line}`]
  })
}

const progressFree = (events) => events.filter((e) => !e.startsWith('progress'))
const sides = (order) => order.flatMap((side) => [`detected ${side}`, `done ${side}`])
const ALL_SIDES = ['down', 'up', 'left', 'right', 'front', 'back']

describe('PX4 calibrations', { timeout: 30000 }, () => {
  const CASES = [
    { what: 'accelerometer', params: [0, 0, 0, 0, 1], events: ['started', ...sides(ALL_SIDES), 'done'] },
    { what: 'accelerometer failing after two sides', params: [0, 0, 0, 0, 1], options: { accel: { failAfter: 2 } }, events: ['started', ...sides(['down', 'up']), 'failed'] },
    { what: 'compass', params: [0, 1], events: ['started', 'done'], progress: true },
    { what: 'compass failing at 60 %', params: [0, 1], options: { compass: { step: 20, failAt: 60 } }, events: ['started', 'failed'] },
    { what: 'ESC', params: [0, 0, 0, 0, 0, 0, 1], events: ['started', 'connect battery', 'battery connected', 'done'] },
    { what: 'ESC without a battery', params: [0, 0, 0, 0, 0, 0, 1], options: { esc: { battery: 'never', timeoutMs: 100 } }, events: ['started', 'connect battery', 'failed'] },
    { what: 'airspeed', params: [0, 0, 0, 0, 0, 1], events: ['started', 'done'], progress: true },
    { what: 'airspeed failing', params: [0, 0, 0, 0, 0, 2], options: { airspeed: { fail: true } }, events: ['started', 'failed'] },
    { what: 'level', params: [0, 0, 0, 0, 2], events: ['started', 'done'], progress: true },
  ]
  for (const c of CASES) {
    it(`${c.what}: accepted at once, then its texts in order`, async () => {
      const s = await session('px4', c.options)
      s.command(PREFLIGHT_CALIBRATION, c.params)
      const ack = await ackOf(s.gcs, PREFLIGHT_CALIBRATION, 0)
      assert.equal(ack.fields.result, MAV_RESULT.ACCEPTED)
      const verdict = await textMatching(s.gcs, /^\[cal\] calibration (done|failed)/)
      assert.ok(ack.index < s.gcs.frames('STATUSTEXT')[0].index, 'the answer comes first')
      const events = px4Events(texts(s.gcs))
      assert.deepEqual(progressFree(events), c.events)
      const percents = events.filter((e) => e.startsWith('progress')).map((e) => Number(e.split(' ')[1]))
      assert.ok(percents.every((p, i) => p <= 100 && (i === 0 || p >= percents[i - 1])), `progress ${percents}`)
      if (c.progress) assert.equal(percents.at(-1), 100)
      await sleep(30)
      assert.equal(s.gcs.frames('STATUSTEXT').at(-1).index, verdict.index, 'nothing after the verdict')
    })
  }

  it('ESC with the battery plugged in by hand waits for it', async () => {
    const s = await session('px4', { esc: { battery: 'manual', timeoutMs: 5000 } })
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 0, 1])
    await textMatching(s.gcs, /connect battery now/i)
    await sleep(100)
    assert.deepEqual(progressFree(px4Events(texts(s.gcs))), ['started', 'connect battery'])
    assert.equal(s.cal.connectBattery(), true)
    await textMatching(s.gcs, /^\[cal\] calibration done/)
    assert.deepEqual(progressFree(px4Events(texts(s.gcs))), ['started', 'connect battery', 'battery connected', 'done'])
  })

  it('all seven params 0 cancel a running calibration; another start meanwhile is refused as busy', async () => {
    const s = await session('px4', { compass: { step: 1 } })
    s.command(PREFLIGHT_CALIBRATION, [0, 1])
    await textMatching(s.gcs, /progress/)
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 1])
    s.command(PREFLIGHT_CALIBRATION, [0, 0, 0, 0, 0, 0, 0])
    const cancelled = await textMatching(s.gcs, /cancel/)
    await sleep(50)
    assert.deepEqual(acks(s.gcs, PREFLIGHT_CALIBRATION), [MAV_RESULT.ACCEPTED, MAV_RESULT.TEMPORARILY_REJECTED, MAV_RESULT.ACCEPTED])
    assert.deepEqual(s.gcs.frames('STATUSTEXT', { since: cancelled.index + 1 }), [])
    assert.deepEqual([s.cal.last('compass').outcome, s.cal.state.running], ['cancelled', []])
  })

  it('has none of ArduPilot\'s compass or position commands', async () => {
    const s = await session('px4')
    for (const command of [DO_START_MAG_CAL, ACCELCAL_VEHICLE_POS, FIXED_MAG_CAL_YAW]) s.command(command)
    await s.gcs.waitForFrame(() => s.gcs.frames('COMMAND_ACK').length === 3)
    assert.deepEqual(s.gcs.frames('COMMAND_ACK').map((r) => r.fields.result), [MAV_RESULT.UNSUPPORTED, MAV_RESULT.UNSUPPORTED, MAV_RESULT.UNSUPPORTED])
  })
})

describe('calibration senders and records', { timeout: 30000 }, () => {
  it('answers only what is addressed to its vehicle; a second vehicle keeps its own record', async () => {
    const s = await session('arducopter', { compasses: [{ speed: 50 }] })
    const other = s.link.addVehicle({ systemId: 2, identity: 'arducopter' })
    const otherCal = addCalibration(other, { ...QUICK, compasses: [{ speed: 50 }] })
    s.command(DO_START_MAG_CAL, [0, 1, 1], 2)
    await s.gcs.waitForFrame({ name: 'MAG_CAL_REPORT', sysid: 2 })
    assert.deepEqual([s.cal.commands, s.cal.runs], [[], []])
    assert.deepEqual(otherCal.commands.map((c) => [c.command, c.sysid, c.compid]), [[DO_START_MAG_CAL, 255, 190]])
    assert.equal(s.gcs.frames((r) => r.name.startsWith('MAG_CAL') && r.sysid === 1).length, 0)
  })

  it('once removed, the vehicle no longer knows the commands', async () => {
    const s = await session('arducopter')
    s.cal.remove()
    s.command(DO_START_MAG_CAL, [0, 1, 1])
    assert.equal((await ackOf(s.gcs, DO_START_MAG_CAL, 0)).fields.result, MAV_RESULT.UNSUPPORTED)
  })
})

describe('the vehicle program', { timeout: 30000 }, () => {
  it('attaches the calibrations on request and reports their runs', async () => {
    const input = new PassThrough()
    const output = new PassThrough()
    const running = runCli(['--transport', 'udp', '--max-lifetime-ms', '20000'], { input, output })
    const lines = createInterface({ input: output })
    const answers = []
    lines.on('line', (line) => answers.push(JSON.parse(line)))
    const answer = async (request) => {
      input.write(`${JSON.stringify(request)}\n`)
      while (!answers.some((a) => a.id === request.id)) await once(lines, 'line')
      return answers.find((a) => a.id === request.id)
    }
    while (!answers.some((a) => a.event === 'ready')) await once(lines, 'line')
    const gcs = await connectGcs({ transport: 'udp', port: answers[0].address.port })
    try {
      assert.deepEqual((await answer({ id: 1, op: 'calibration', options: QUICK })).value.runs, [])
      gcs.send('COMMAND_LONG', { command: FIXED_MAG_CAL_YAW, param1: 90, targetSystem: 1, targetComponent: 1 })
      assert.equal((await ackOf(gcs, FIXED_MAG_CAL_YAW, 0)).fields.result, MAV_RESULT.ACCEPTED)
      const { value } = await answer({ id: 2, op: 'calibration' })
      assert.deepEqual(value.runs.map((run) => [run.kind, run.yaw, run.outcome]), [['fixedYaw', 90, 'success']])
      assert.equal(value.commands.length, 1)
    } finally {
      await gcs.close()
      input.end()
      await running
    }
  })
})
