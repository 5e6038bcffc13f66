// The telemetry recorder in the real window: connected to the test vehicle, the program records the
// link into a .tlog in its data folder. The file is read back record by record and every frame is
// decoded with node-mavlink; together they must be exactly the frames the vehicle sent and received
// while the recorder was on, with noise on the link left out, and their time stamps in order.

import assert from 'node:assert/strict'
import { readFileSync } from 'node:fs'
import { basename, dirname, join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { FrameDecoder, encodeFrame, makeMessage } from '../peers/vehicle/mavlink.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import { STORE_HELPERS, launch, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 40000
const PEER_LIFETIME_MS = 2 * 60 * 1000
const APP_ID = 'com.orvane.pellan'
const GCS_SYSID = 255
const RECORDING_MS = 3000
// Both ends read the same wall clock, the page perhaps a little coarser.
const CLOCK_SLACK_MS = 2

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eTlog) {
  const { store } = window.__e2eStores
  window.__e2eTlog = {
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    recorder() {
      const { recording, filePath, bytesWritten, bytesDropped } = store('connection').tlog
      return { recording, filePath, bytesWritten, bytesDropped }
    },
  }
}
`

const connect = (session, type, config) => session.value((t, c) => window.__e2eTlog.connect(t, c), type, config)
const disconnect = (session) => session.value(() => window.__e2eTlog.disconnect())
const recorder = (session) => session.value(() => window.__e2eTlog.recorder())

// The records of a .tlog, strictly: an 8-byte big-endian microsecond stamp, then one frame whose
// length its header gives, and nothing else in the file.
function readTlog(bytes) {
  const records = []
  let pos = 0
  while (pos < bytes.length) {
    assert.ok(pos + 8 + 3 <= bytes.length, `a record cut short at ${pos}`)
    const micros = bytes.readBigUInt64BE(pos)
    const start = pos + 8
    const stx = bytes[start]
    assert.ok(stx === 0xfd || stx === 0xfe, `no frame start after the stamp at ${pos} (0x${stx.toString(16)})`)
    const length = stx === 0xfd ? 12 + bytes[start + 1] + (bytes[start + 2] & 1 ? 13 : 0) : 8 + bytes[start + 1]
    assert.ok(start + length <= bytes.length, `the frame at ${start} runs past the end`)
    records.push({ micros, frame: bytes.subarray(start, start + length) })
    pos = start + length
  }
  return records
}

// node-mavlink's reading of one frame, or a failure when it is not exactly one good frame.
function decode(frame) {
  const decoded = []
  const decoder = new FrameDecoder((record) => decoded.push(record))
  decoder.push(frame)
  const { badCrc, unknown } = decoder.stats
  decoder.close()
  assert.deepEqual({ frames: decoded.length, badCrc, unknown }, { frames: 1, badCrc: 0, unknown: 0 },
    `not one good frame: ${Buffer.from(frame).toString('hex')}`)
  return decoded[0]
}

// The index from which `got` runs on as the same frames as `all`, or -1.
function runStart(all, got, latest) {
  for (let k = 0; k <= latest; k++) {
    if (got.every((hex, i) => k + i >= all.length || all[k + i] === hex)) return k
  }
  return -1
}

const hex = (bytes) => Buffer.from(bytes).toString('hex')

describe('telemetry recorder in the real window', { timeout: TEST_TIMEOUT_MS * 2 }, () => {
  let app
  let link
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
  })
  after(async () => {
    await link?.close()
    await app?.close()
  })

  it('records what the vehicle sent and received into a log in the data folder, noise left out', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    // Every frame the vehicle handed to a connected program, with the time it was handed over: read
    // before the write, since the program may receive and stamp the frame before send() returns.
    const sent = []
    const send = link._send.bind(link)
    link._send = (frame) => {
      const before = link.stats().bytesSent
      const time = Date.now()
      send(frame)
      if (link.stats().bytesSent > before) sent.push({ hex: hex(frame), time })
    }
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })

    const connectedAt = Date.now()
    assert.equal(await connect(app.session, 'tcp', { host: '127.0.0.1', port: link.address.port }), 'connected')
    const { filePath } = await until('the recorder on', async () => {
      const r = await recorder(app.session)
      return r.recording && r.filePath ? r : null
    })
    const folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs')
    assert.equal(dirname(filePath), folder)
    assert.match(basename(filePath), /^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.tlog$/)
    await until('telemetry streams requested', () => vehicle.dataStreamRate(10) > 0, 5000)

    const sentMark = sent.length
    const receivedMark = link.mark()
    // A frame with a broken checksum behind bytes without a start byte: the program must skip both.
    const broken = encodeFrame(makeMessage('HEARTBEAT', { type: 2, autopilot: 3, mavlinkVersion: 3 }), { seq: 9, systemId: 1, componentId: 1 })
    broken[12] ^= 0x01
    assert.ok(![...broken.subarray(1)].some((b) => b === 0xfd || b === 0xfe), 'the noise holds no further start byte')
    const noise = Buffer.concat([Buffer.from([0x00, 0x55, 0x7f]), broken])
    for (let i = 0; i < 3; i++) {
      await sleep(RECORDING_MS / 3)
      send(noise)
    }
    const sentEnd = sent.length
    // Room for the last frames on their way to arrive before the link goes.
    await sleep(500)
    assert.equal(await disconnect(app.session), 'disconnected')
    const stoppedAt = Date.now()
    const off = await until('the recorder off', async () => {
      const r = await recorder(app.session)
      return r.recording ? null : r
    })
    assert.deepEqual([off.filePath, off.bytesDropped], [null, 0])

    // The back end runs its telemetry-log commands in order: this answer comes after the last append.
    const listed = await app.session.invoke('tlog_list')
    assert.ok(listed.ok, `tlog_list failed: ${JSON.stringify(listed.error)}`)
    const file = readFileSync(filePath)
    assert.deepEqual(listed.value.map((f) => [f.name, f.path, f.size]), [[basename(filePath), filePath, file.length]])

    const records = readTlog(file)
    const decoded = records.map((r) => decode(r.frame))
    const times = records.map((r) => r.micros)
    for (let i = 0; i < times.length; i++) {
      assert.equal(times[i] % 1000n, 0n, `record ${i}: not whole milliseconds`)
      if (i > 0) assert.ok(times[i] >= times[i - 1], `record ${i} is older than the one before`)
    }
    const ms = (i) => Number(times[i] / 1000n)
    assert.ok(ms(0) >= connectedAt - CLOCK_SLACK_MS && ms(times.length - 1) <= stoppedAt + CLOCK_SLACK_MS,
      'time stamps outside the connection')

    const fromVehicle = records.map((r, i) => i).filter((i) => decoded[i].sysid !== GCS_SYSID)
    const fromProgram = records.map((r, i) => i).filter((i) => decoded[i].sysid === GCS_SYSID)

    // What the vehicle sent: one unbroken run of its frames, covering the time of the marks.
    const sentHex = sent.map((s) => s.hex)
    const vehicleHex = fromVehicle.map((i) => hex(records[i].frame))
    const k = runStart(sentHex, vehicleHex, sentMark)
    assert.ok(k >= 0, 'the recorded vehicle frames are not one run of the frames it sent')
    assert.ok(k + vehicleHex.length >= sentEnd && k + vehicleHex.length <= sentHex.length,
      `recorded vehicle frames ${k}..${k + vehicleHex.length} of ${sentHex.length}, ${sentMark}..${sentEnd} expected`)
    assert.ok(sentEnd - sentMark > 10, `only ${sentEnd - sentMark} vehicle frames while recording`)
    fromVehicle.forEach((i, n) => assert.ok(ms(i) >= sent[k + n].time - CLOCK_SLACK_MS, `vehicle frame ${k + n} recorded before it was sent`))

    // What the program sent: every frame the vehicle received from the recorder's start on. One last
    // frame may have been handed to a link that was closing.
    const received = link.frames()
    const receivedHex = received.map((r) => hex(r.bytes))
    const programHex = fromProgram.map((i) => hex(records[i].frame))
    const j = runStart(receivedHex, programHex, receivedMark)
    assert.ok(j >= 0, 'the recorded program frames are not one run of the frames the vehicle received')
    assert.ok(programHex.length >= receivedHex.length - j && programHex.length <= receivedHex.length - j + 1,
      `recorded program frames ${j}..${j + programHex.length} of ${receivedHex.length}`)
    assert.ok(receivedHex.length - receivedMark >= 2, 'the program sent too little while recording')
    fromProgram.forEach((i, n) => {
      if (j + n < received.length) assert.ok(received[j + n].time >= ms(i) - CLOCK_SLACK_MS, `program frame ${j + n} received before it was recorded`)
    })
  }))

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
