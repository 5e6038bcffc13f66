// MSP in the real window: in the application mode "inav" the page's connection store links over TCP
// to the test flight controller, whose framing and payloads are written apart from the program's;
// the MSP service identifies it, polls its live status into the store "inavFc", saves, reboots and
// turns away firmware outside its window. Every request the program sends must be one the
// controller understands, and every reply must parse in the program.

import assert from 'node:assert/strict'
import { after, afterEach, before, describe, it } from 'node:test'

import { startFc } from '../peers/fc/fc.mjs'
import { ARMED, SENSOR } from '../peers/fc/state.mjs'
import { STORE_HELPERS, launch, savingArtifacts, sleep, until } from './webdriver.mjs'

const TEST_TIMEOUT_MS = 30000
const PEER_LIFETIME_MS = 3 * 60 * 1000

// Up to a valid connection, in this order.
const HANDSHAKE = ['MSP_API_VERSION', 'MSP_FC_VARIANT', 'MSP_FC_VERSION', 'MSP_BUILD_INFO', 'MSP_BOARD_INFO', 'MSP_BOXIDS']
const SLOW_POLLS = ['MSPV2_INAV_STATUS', 'MSPV2_INAV_ANALOG', 'MSP_SENSOR_STATUS', 'MSP_ACTIVEBOXES', 'MSP_RAW_GPS', 'MSP_ALTITUDE']
const FIRMWARE_WINDOW = { min: '8.0.0', max: '10.0.0' }

// A controller unlike the peer's defaults wherever the program could get away with a constant.
const DISTINCT = {
  identity: {
    apiVersion: '2.5.0', variant: 'INAV', version: '9.0.1', boardIdentifier: 'PLN7', boardVersion: 3, target: 'PELLAN_TESTH7',
    buildDate: 'Mar 14 2025', buildTime: '08:30:15', gitRevision: 'f00dcaf',
  },
  boxIds: [0, 1, 3, 5, 11, 27],
  status: { cycleTime: 500, cpuLoad: 23, activeSensors: SENSOR.ACC | SENSOR.BARO | SENSOR.GPS, armingFlags: ARMED, activeModes: [0, 3] },
  sensorStatus: { isHardwareHealthy: 1, gyroHwStatus: 1, accHwStatus: 1, magHwStatus: 0, baroHwStatus: 1, gpsHwStatus: 2 },
  attitude: { roll: -123, pitch: 456, yaw: 271 },
  analog: { cellCount: 3, voltage: 1187, amperage: -250, percentage: 64, rssi: 512, mAhDrawn: 777 },
  altitude: { altitude: 4321, vario: 0, baroAltitude: 4400 },
}

// Page helpers over the application's pinia stores and the MSP service, installed once per page.
const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eMsp) {
  const { store, pinia } = window.__e2eStores
  const connection = store('connection')
  const outcome = (promise) => promise.then((value) => ({ ok: true, value: value ?? null }), (e) => ({ ok: false, error: String(e?.message ?? e) }))
  const started = {}
  const pick = (record, keys) => Object.fromEntries(keys.map((k) => [k, record[k]]))
  window.__e2eMsp = {
    async setMode(mode) {
      await store('app').setMode(mode)
      return store('app').mode
    },
    connect: window.__e2eStores.connect,
    disconnect: window.__e2eStores.disconnect,
    // A service operation, its failure as a value.
    call: (name, ...args) => outcome(Promise.resolve().then(() => connection.msp[name](...args))),
    // A long operation left running; its outcome is read with finished(name).
    start(name, ...args) {
      started[name] = null
      outcome(Promise.resolve().then(() => connection.msp[name](...args))).then((o) => { started[name] = o })
      return true
    },
    finished: (name) => started[name],
    snapshot() {
      const fc = pinia._s.get('inavFc')
      const session = pinia._s.get('inavSession')
      const msp = connection.msp
      const running = msp.isRunning === true
      return {
        status: connection.status,
        mode: store('app').mode,
        running,
        packetErrors: running ? msp.packetErrors : null,
        session: session ? pick(session, ['connectionValid', 'rebooting', 'firmwareIncompatible']) : null,
        fc: fc ? {
          config: pick(fc.CONFIG, ['apiVersion', 'flightControllerIdentifier', 'flightControllerVersion', 'boardIdentifier',
            'boardVersion', 'target', 'buildInfo', 'cycleTime', 'cpuload', 'activeSensors', 'armingFlags', 'armed', 'mode']),
          boxIds: [...fc.AUX_CONFIG_IDS],
          kinematics: [...fc.SENSOR_DATA.kinematics],
          altitude: fc.SENSOR_DATA.altitude,
          analog: pick(fc.ANALOG, ['cell_count', 'voltage', 'amperage', 'battery_percentage', 'rssi', 'mAhdrawn']),
          sensorStatus: pick(fc.SENSOR_STATUS, ['isHardwareHealthy', 'magHwStatus', 'gpsHwStatus']),
          gps: pick(fc.GPS_DATA, ['fix', 'numSat', 'lat', 'lon']),
        } : null,
      }
    },
    dialog() {
      const box = document.querySelector('.gd-box')
      if (!box) return null
      return {
        warning: box.classList.contains('gd-warning'),
        title: box.querySelector('.gd-title')?.textContent.trim() ?? '',
        message: box.querySelector('.gd-message')?.textContent.trim() ?? '',
      }
    },
  }
}
`


const snapshot = (session) => session.value(() => window.__e2eMsp.snapshot())
const call = (session, name, ...args) => session.value((n, a) => window.__e2eMsp.call(n, ...a), name, args)
const start = (session, name) => session.value((n) => window.__e2eMsp.start(n), name)
const finished = (session, name) => session.value((n) => window.__e2eMsp.finished(n), name)
const connectTcp = (session, port) => session.value((p) => window.__e2eMsp.connect('tcp', { host: '127.0.0.1', port: p }), port)
const disconnect = (session) => session.value(() => window.__e2eMsp.disconnect())

const names = (entries) => entries.map((e) => e.name)

async function validConnection(session) {
  return until('a valid MSP connection', async () => {
    const s = await snapshot(session)
    return s.status === 'connected' && s.session?.connectionValid === true ? s : null
  })
}

// The first request of each code after `since`, in the order they came: the program's sequence
// without the repeats of polling.
function firstOfEach(fc, since, codes) {
  const seen = new Set()
  return names(fc.requests({ since })).filter((name) => codes.includes(name) && !seen.has(name) && seen.add(name))
}

// Every request was one the controller understood (or one the test refused on purpose), and every
// frame either way parsed.
async function assertCleanLink(session, fc, { refused = [] } = {}) {
  const log = fc.requests()
  assert.ok(log.length > 0, 'the controller heard requests')
  const odd = log.filter((e) => e.fault || (e.answer !== 'reply' && !(e.answer === 'error' && refused.includes(e.name))))
  assert.deepEqual(odd.map((e) => `${e.name} v${e.version} [${[...e.payload]}]: ${e.answer}${e.fault ? ` ${e.fault}` : ''}`), [],
    'requests the controller did not answer normally')
  assert.equal(fc.stats().badChecksum, 0, 'frames from the program with a bad checksum')
  const s = await snapshot(session)
  if (s.running) assert.equal(s.packetErrors, 0, 'frames from the controller the program could not parse')
}

describe('MSP to the test flight controller in the real window', { timeout: TEST_TIMEOUT_MS * 6 }, () => {
  let app
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)

  async function tcpFc(options = {}) {
    const fc = await startFc({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS, ...options })
    peers.push(fc)
    return fc
  }

  before(async () => {
    app = await launch()
    await app.session.executeScript(PAGE_HELPERS)
    assert.equal(await app.session.value(() => window.__e2eMsp.setMode('inav')), 'inav')
  })
  // A test that failed half-way leaves neither its warning nor its link to the next one.
  afterEach(async () => {
    // A warning answered by the test may still be fading out: only one still standing is answered.
    const [standing] = await app.session.findElements('.gd-box .gd-confirm')
    if (standing) await app.session.click(standing).catch(() => {})
    await disconnect(app.session)
  })
  after(async () => {
    for (const peer of peers) await peer.close()
    await app?.close()
  })

  it('identifies the controller in order, keeps its identity and live status in "inavFc" and polls it', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const fc = await tcpFc({ state: DISTINCT })
    assert.equal(await connectTcp(app.session, fc.address.port), 'connected')
    await validConnection(app.session)
    assert.deepEqual(names(fc.requests()).slice(0, HANDSHAKE.length), HANDSHAKE)
    assert.equal(fc.requests({ code: 'MSP_API_VERSION' }).length, 1, 'a prompt controller was asked for its API version again')
    await fc.waitForRequest('MSP2_INAV_MIXER', { timeoutMs: 3000 })

    const polled = [...SLOW_POLLS, 'MSP_ATTITUDE', 'MSP_DATAFLASH_SUMMARY']
    await until('every polled code asked for', () => polled.every((name) => fc.requests({ code: name }).length > 0), 5000)

    const live = await until('the live status in the store', async () => {
      const s = await snapshot(app.session)
      return s.fc.analog.voltage === 11.87 && s.fc.kinematics[2] === 271 && s.fc.altitude === 43.21 ? s : null
    }, 5000)
    assert.deepEqual(live.fc.config, {
      apiVersion: '2.5.0', flightControllerIdentifier: 'INAV', flightControllerVersion: '9.0.1', boardIdentifier: 'PLN7',
      boardVersion: 3, target: 'PELLAN_TESTH7', buildInfo: 'Mar 14 2025 08:30:15',
      cycleTime: 500, cpuload: 23, activeSensors: SENSOR.ACC | SENSOR.BARO | SENSOR.GPS, armingFlags: ARMED, armed: true,
      // Modes by their place in the box list: ids 0 and 3 are its first and third entries.
      mode: [0b101, 0, 0],
    })
    assert.deepEqual(live.fc.boxIds, DISTINCT.boxIds)
    assert.deepEqual(live.fc.kinematics, [-12.3, 45.6, 271])
    assert.deepEqual(live.fc.analog, { cell_count: 3, voltage: 11.87, amperage: -2.5, battery_percentage: 64, rssi: 512, mAhdrawn: 777 })
    assert.deepEqual(live.fc.sensorStatus, { isHardwareHealthy: 1, magHwStatus: 0, gpsHwStatus: 2 })
    assert.deepEqual(live.fc.gps, { fix: 2, numSat: 12, lat: 473977418, lon: 85455938 })

    fc.setState({ status: { armingFlags: 0, activeModes: [] }, attitude: { roll: 55, pitch: -7, yaw: 3 }, analog: { voltage: 1050 } })
    await until('the changed status in the store', async () => {
      const { fc: model } = await snapshot(app.session)
      return model.config.armed === false && model.config.mode[0] === 0 && model.analog.voltage === 10.5
        && model.kinematics.join() === [5.5, -0.7, 3].join()
    }, 5000)

    // Over TCP every slow code comes round once per 300 ms and the attitude every 50 ms; bounds wide
    // enough for a loaded machine, tight enough to catch a poller gone wild or one left out.
    const since = fc.mark()
    await sleep(3000)
    const count = (name) => fc.requests({ code: name, since }).length
    for (const name of SLOW_POLLS) {
      assert.ok(count(name) >= 3 && count(name) <= 12, `${name} asked ${count(name)} times in 3 s`)
    }
    assert.ok(count('MSP_ATTITUDE') >= 15 && count('MSP_ATTITUDE') <= 62, `MSP_ATTITUDE asked ${count('MSP_ATTITUDE')} times in 3 s`)

    await assertCleanLink(app.session, fc)
    assert.equal(await disconnect(app.session), 'disconnected')
    const after = await snapshot(app.session)
    assert.equal(after.running, false)
    assert.equal(after.session.connectionValid, false)
    assert.equal(after.fc.config.flightControllerIdentifier, '', 'the model kept the old controller after the link went down')
  }))

  it('saves to EEPROM, then reboots: the controller drops, comes back, and the program handshakes again', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const fc = await tcpFc()
    assert.equal(await connectTcp(app.session, fc.address.port), 'connected')
    await validConnection(app.session)

    const saved = await call(app.session, 'saveToEeprom')
    assert.equal(saved.ok, true, `the save failed: ${saved.error}`)
    assert.equal(fc.saves, 1)
    assert.equal(fc.requests({ code: 'MSP_EEPROM_WRITE' }).length, 1)

    const since = fc.mark()
    await start(app.session, 'reboot')
    await until('the controller rebooted', () => fc.reboots === 1, 10000)
    const outcome = await until('reboot() settled', () => finished(app.session, 'reboot'), 20000)
    assert.equal(outcome.ok, true, `reboot() failed: ${outcome.error}`)
    const s = await validConnection(app.session)
    assert.equal(s.session.rebooting, false)
    assert.equal(fc.requests({ code: 'MSP_SET_REBOOT', since }).length, 1)

    // The handshake over the new TCP connection, then polling again.
    const rebootAt = fc.requests({ code: 'MSP_SET_REBOOT', since })[0].index
    assert.deepEqual(firstOfEach(fc, rebootAt + 1, HANDSHAKE), HANDSHAKE)
    const boxIds = fc.requests({ code: 'MSP_BOXIDS', since: rebootAt + 1 })[0].index
    await fc.waitForRequest('MSP_ATTITUDE', { since: boxIds + 1, timeoutMs: 3000 })
    await until('the identity again after the reboot', async () => (await snapshot(app.session)).fc.config.flightControllerIdentifier === 'INAV')

    await assertCleanLink(app.session, fc)
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  it('reports an EEPROM write the controller refuses as an error, and saves once it is allowed again', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const fc = await tcpFc()
    assert.equal(await connectTcp(app.session, fc.address.port), 'connected')
    await validConnection(app.session)

    fc.refuse('MSP_EEPROM_WRITE')
    const refused = await call(app.session, 'saveToEeprom')
    assert.equal(refused.ok, false, `a refused save came back as ${JSON.stringify(refused)}`)
    assert.equal(fc.saves, 0)
    assert.deepEqual(fc.requests({ code: 'MSP_EEPROM_WRITE' }).map((e) => e.answer), ['error'])

    fc.refuse('MSP_EEPROM_WRITE', false)
    const saved = await call(app.session, 'saveToEeprom')
    assert.equal(saved.ok, true, `the save failed: ${saved.error}`)
    assert.equal(fc.saves, 1)
    assert.equal((await snapshot(app.session)).session.connectionValid, true)

    await assertCleanLink(app.session, fc, { refused: ['MSP_EEPROM_WRITE'] })
    assert.equal(await disconnect(app.session), 'disconnected')
  }))

  for (const [version, reason] of [['7.1.2', 'tooOld'], ['10.0.0', 'tooNew']]) {
    it(`turns firmware ${version} away as ${reason}: nothing after MSP_FC_VERSION, a warning, then the link closes`, { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
      const fc = await tcpFc({ state: { identity: { version } } })
      assert.equal(await connectTcp(app.session, fc.address.port), 'connected')
      const s = await until('the firmware found incompatible', async () => {
        const now = await snapshot(app.session)
        return now.session?.firmwareIncompatible ? now : null
      })
      assert.deepEqual(s.session.firmwareIncompatible, { reason, version, ...FIRMWARE_WINDOW })
      assert.equal(s.session.connectionValid, false)

      const dialog = await until('the incompatibility warning', () => app.session.value(() => window.__e2eMsp.dialog()), 5000)
      assert.equal(dialog.warning, true)
      // Still up while the user reads: the program sends nothing more meanwhile.
      await sleep(1000)
      assert.equal((await snapshot(app.session)).status, 'connected')
      assert.deepEqual(names(fc.requests()), HANDSHAKE.slice(0, 3))

      await app.session.click(await app.session.findElement('.gd-box .gd-confirm'))
      const closed = await until('the link closed', async () => {
        const now = await snapshot(app.session)
        return now.status === 'disconnected' ? now : null
      }, 5000)
      assert.equal(closed.running, false)
      assert.equal(closed.session.firmwareIncompatible, null)
      await assertCleanLink(app.session, fc)
      // Last, so that a missing text does not hide how the link ended.
      assert.ok(dialog.message.includes(version) && !dialog.title.startsWith('inav.'),
        `the warning shows no readable text naming the firmware: ${JSON.stringify(dialog)}`)
    }))
  }

  it('left nothing on the console worse than a warning', guarded(async () => {
    const log = await app.session.consoleLog()
    const bad = log.filter((e) => ['error', 'uncaught', 'unhandledrejection'].includes(e.level))
    assert.deepEqual(bad, [])
  }))
})
