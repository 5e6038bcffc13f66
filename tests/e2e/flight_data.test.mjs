// The flight data page in the real window, by clicks and keys, against the test vehicle's flight, a
// CRSF receiver on a pseudo-terminal the mocked udev lists, and map tiles from the HTTPS stand-in:
// arming asked first, a quick mode that counts once the heartbeat shows it, "Fly to Here" that waits
// for Guided before it moves the vehicle, a denied do action told by the frame's notice, the receiver's
// sticks forwarded and handed back when it falls silent, the keyboard refused while the receiver
// forwards, driven by held keys, let go by Space, by a focus that moves away, by leaving the page, by a
// lost link and by closing the window; on a PX4 vehicle "Set Current WP" in the vehicle's numbering;
// the mission kept across the mission page.
// Every panel, menu and question is looked at in English and Chinese at both sizes.
// e2e: runs alone on two cores (a file beside it there holds up the 50 ms override stream its checks time)

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import enFlight from '../../web/locales/en/flightTelemetry.js'
import enModes from '../../web/locales/en/flightModes.js'
import enKeyboard from '../../web/locales/en/keyboardRc.js'
import enCommandAck from '../../web/locales/en/commandAck.js'
import { startTileServer } from '../peers/maps/tiles.mjs'
import { startReceiver } from '../peers/rc/receiver.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { addFlight } from '../peers/vehicle/flight.mjs'
import { addMissionServer, missionRow } from '../peers/vehicle/missions.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { BUILDERS } from '../peers/vehicle/telemetry.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import {
  KEYS, LOOK_SIZES, STORE_HELPERS, answerDialog, connectByDialog, dialogMessage, focusElsewhere, launch,
  noOverlay, pageLooks, savingArtifacts, scrollTo, sleep, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 6 * 60 * 1000
// ArduCopter's mode numbers and MAVLink's command ids (the public definitions).
const COPTER = { LOITER: 5, GUIDED: 4 }
const CMD = { ARM_DISARM: 400, DO_REPOSITION: 192, DO_PARACHUTE: 208 }
// The receiver's sticks: every channel its own value, so that a shifted or dropped channel shows.
const RECEIVER_US = Array.from({ length: 16 }, (_, i) => 1100 + i * 50)
const e7 = (deg) => Math.round(deg * 1e7)
// A catalogue text with its placeholders filled.
const fill = (text, params = {}) => text.replace(/\{(\w+)\}/g, (_, name) => String(params[name]))
const isRelease = (o) => o.channels.every((c) => c === 0)

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eFlight) {
  const { store } = window.__e2eStores
  const { shown, textOf } = window.__e2ePage
  const markers = () => [...document.querySelectorAll('[data-test=telemetry-map] .leaflet-marker-pane .tm-wp')].filter(shown)
  window.__e2eFlight = {
    text: window.__e2ePage.text,
    dialog: window.__e2ePage.dialog,
    state() {
      const telemetry = store('telemetry')
      const mission = store('mission')
      return {
        route: window.__e2eStores.router.currentRoute.value.name,
        status: store('connection').status,
        plugin: store('vehicles').activeFirmwarePlugin?.id ?? null,
        paramsComplete: Boolean(store('parameters').isComplete),
        armed: telemetry.armed,
        mode: telemetry.flightMode,
        position: { lat: telemetry.position.lat, lng: telemetry.position.lng },
        items: mission.items.map((it) => ({ seq: it.seq, lat: it.lat, lng: it.lng })),
      }
    },
    // The waypoint markers' numbers, each marker tagged with its own for a selector.
    tagMarkers() {
      for (const el of markers()) el.dataset.e2eSeq = textOf(el)
      return markers().map(textOf)
    },
    currentMarker: () => markers().filter((el) => el.classList.contains('tm-wp-current')).map(textOf),
    // Where the waypoint markers are on screen, null while one lies outside the map.
    markerBoxes() {
      const map = document.querySelector('[data-test=telemetry-map] .leaflet-container').getBoundingClientRect()
      const boxes = markers().map((el) => el.getBoundingClientRect())
      if (!boxes.every((r) => r.left >= map.left && r.right <= map.right && r.top >= map.top && r.bottom <= map.bottom)) return null
      return boxes.map((r) => [Math.round(r.x), Math.round(r.y)])
    },
    // An offset from the map's centre where a right click reaches the map itself: no marker within
    // 30 px, nothing of the page over it.
    ground() {
      const map = document.querySelector('[data-test=telemetry-map] .leaflet-container')
      const box = map.getBoundingClientRect()
      const centres = [...map.querySelectorAll('.leaflet-marker-pane > *')].map((el) => {
        const r = el.getBoundingClientRect()
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 }
      })
      const cx = box.x + box.width / 2
      const cy = box.y + box.height / 2
      for (let r = 90; r < 400; r += 20) {
        for (let a = 0; a < 360; a += 20) {
          const x = cx + r * Math.cos((a * Math.PI) / 180)
          const y = cy + r * Math.sin((a * Math.PI) / 180)
          const at = document.elementFromPoint(x, y)
          const onMap = at && map.contains(at) && (at === map || at.matches('.leaflet-tile, .leaflet-pane canvas, .leaflet-pane'))
          if (onMap && centres.every((m) => Math.hypot(m.x - x, m.y - y) > 30)) return { x: Math.round(x - cx), y: Math.round(y - cy) }
        }
      }
      throw new Error('no free ground on the map')
    },
    menu: () => [...document.querySelectorAll('[data-test=context-menu] [data-action]')].map((el) => ({
      action: el.dataset.action, label: textOf(el), disabled: el.disabled,
    })),
    focused: () => document.hasFocus(),
  }
}
`

describe('the flight data page in the real window', { timeout: TEST_TIMEOUT_MS * 12 }, () => {
  let app
  let ca
  let tiles
  let rx
  let looks
  let closed = false
  const peers = []
  const guarded = (body) => savingArtifacts(() => (closed ? null : app), body)
  const s = () => app.session
  const state = () => s().value(() => window.__e2eFlight.state())
  const text = (css) => s().value((c) => window.__e2eFlight.text(c), css)
  const click = async (css, options) => {
    await noOverlay(s())
    await scrollTo(s(), css)
    return s().clickOn(css, options)
  }
  const waitText = (css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => (await text(css)) === want, ms)
  const dialogShown = () => until('a question', () => s().value(() => window.__e2eFlight.dialog()))
  // A question is opened afresh in each language and cancelled again.
  const lookAtQuestion = (name, open) => looks.questionInLocales(name, {
    async open() {
      await open()
      await dialogShown()
    },
    async close() {
      await s().clickOn('.gd-box .gd-cancel')
      await noOverlay(s())
    },
  })

  // The vehicles, each on a TCP link of its own: an ArduPilot copter and a PX4 one.
  let copter
  let px4

  // A vehicle with its flight, a small parameter set and a mission of three waypoints around it (rows of
  // [north, east in degrees, altitude above home]); ArduPilot keeps home in the mission's row 0.
  function vehicleOn(link, identity, set, rows) {
    const vehicle = link.addVehicle({ systemId: 1, identity })
    const { lat, lon } = vehicle.state
    const items = rows.map(([dLat, dLng, z]) => missionRow({ frame: 3, x: e7(lat + dLat), y: e7(lon + dLng), z }))
    const list = (identity === 'px4' ? items : [missionRow(), ...items]).map((row, seq) => ({ ...row, seq }))
    addParamServer(vehicle, { set, count: 40 })
    return { link, vehicle, server: addMissionServer(vehicle, { lists: { 0: list } }), flight: addFlight(vehicle) }
  }

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    rx = await startReceiver({ protocol: 'crsf', channels: RECEIVER_US, maxLifetimeMs: PEER_LIFETIME_MS })
    const hosts = { tianditu: tiles.origin, google: tiles.origin, osm: tiles.origin, esri: tiles.origin }
    app = await launch({
      serialPorts: [{ path: rx.path, vendor: '0483', product: '5740', manufacturer: 'Test Receiver' }],
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: { 'telemetry-map-mode': '2d', 'map-services': JSON.stringify({ hosts }), 'telemetry-map-provider': 'osm' },
      // The mocked udev's preload reaches WebKit's processes and can leave the page's main thread with
      // signals blocked, which hangs its garbage collector; Mesa's cache threads are what trigger it most.
      env: { MESA_SHADER_CACHE_DISABLE: 'true' },
    })
    looks = pageLooks(app.session, 'flight-data')
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
    const copterLink = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(() => copterLink.close())
    copter = vehicleOn(copterLink, 'arducopter', 'ardupilot', [[0.002, 0.001, 30], [0.003, -0.002, 40], [-0.001, -0.003, 35]])
    const px4Link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(() => px4Link.close())
    px4 = vehicleOn(px4Link, 'px4', 'px4', [[0.002, 0.002, 20], [0.003, -0.001, 25], [-0.002, -0.003, 30]])
  })

  after(async () => {
    for (const close of peers.reverse()) await close().catch(() => {})
    if (!closed) await app?.close()
    await rx?.close()
    await tiles?.stop()
    ca?.remove()
  })

  // Connected by the dialog, the vehicle's parameters in and the flight page up with its mission's markers.
  async function connectTo(vehicle, plugin, markerCount) {
    await connectByDialog(s(), { port: vehicle.link.address.port })
    await until(`the ${plugin} vehicle and the flight page`, async () => {
      const now = await state()
      return now.status === 'connected' && now.plugin === plugin && now.paramsComplete && now.route === 'flightData'
    }, 40000)
    await until('the mission on the map', async () => (await s().value(() => window.__e2eFlight.tagMarkers())).length === markerCount, 20000)
  }

  // The top bar's button, through its question while the vehicle is armed.
  async function disconnect() {
    await noOverlay(s())
    const armed = (await state()).armed
    await s().clickOn('[data-test="connect-button"]')
    if (armed) await answerDialog(s())
    await until('disconnected', async () => (await state()).status === 'disconnected')
  }

  // A map that has just come up still jumps to the vehicle and zooms in: a click waits for it to rest.
  const mapAtRest = () => until('the map at rest', async () => {
    const before = await s().value(() => window.__e2eFlight.markerBoxes())
    await sleep(300)
    const now = await s().value(() => window.__e2eFlight.markerBoxes())
    return before?.length > 0 && JSON.stringify(before) === JSON.stringify(now)
  }, 10000)
  // A folding card of the left column opened (or closed), whatever it was.
  const unfold = async (name, open = true) => {
    const header = `[data-test=${name}-header]`
    await scrollTo(s(), header)
    if ((await s().value((c) => document.querySelector(c).getAttribute('aria-expanded'), header)) !== String(open)) await click(header)
  }

  it('opens on the copter with its mission in, and arms only once the arming is confirmed', guarded(async () => {
    await connectTo(copter, 'ardupilot', 3)
    const held = copter.server.list(0).slice(1).map((r) => [r.x, r.y])
    assert.deepEqual((await state()).items.map((it) => [e7(it.lat), e7(it.lng)]), held, 'the page holds another mission than the vehicle')
    await until('the tiles drawn', () => s().value(() => document.querySelectorAll('[data-test=telemetry-map] img.leaflet-tile-loaded').length > 0), 20000)
    assert.deepEqual(await looks.inLocales('disarmed'), [])
    assert.deepEqual(await looks.inLocales('preflight', {
      open: () => s().clickOn('.fa-tabs .fa-tab:nth-child(2)'),
      close: () => s().clickOn('.fa-tabs .fa-tab:nth-child(1)'),
    }), [])

    const arming = () => copter.vehicle.frames({ name: 'COMMAND_LONG', command: CMD.ARM_DISARM })
    await click('.mc-arm-button')
    assert.equal(await dialogMessage(s()), enFlight.armConfirm)
    await answerDialog(s(), { confirm: false })
    assert.deepEqual(await lookAtQuestion('arm-confirm', () => s().clickOn('.mc-arm-button')), [])
    await sleep(300)
    assert.deepEqual(arming(), [], 'an arming went out that nobody confirmed')

    await click('.mc-arm-button')
    await answerDialog(s())
    const sent = await copter.vehicle.waitForFrame({ name: 'COMMAND_LONG', command: CMD.ARM_DISARM })
    assert.equal(sent.fields.param1, 1)
    await waitText('.mc-arm-button', enFlight.disarm)
    assert.equal(await text('.mc-status .base-badge'), enFlight.arm)
    assert.equal(arming().length, 1)
    assert.deepEqual(await looks.inLocales('armed'), [])
  }))

  it('switches to Loiter once confirmed and names it once the heartbeat does', guarded(async () => {
    // Loiter is the copter's second quick mode, in every language.
    const loiter = '.mc-quick .mc-quick-mode:nth-child(2)'
    const name = enModes.loiter.name
    assert.equal(await text(loiter), name)
    assert.deepEqual(await lookAtQuestion('mode-confirm', () => s().clickOn(loiter)), [])
    assert.deepEqual(copter.flight.setModes(), [], 'a mode went out that nobody confirmed')
    await click(loiter)
    assert.equal(await dialogMessage(s()), fill(enFlight.setModeConfirm, { mode: name }))
    await answerDialog(s())
    await until('SET_MODE Loiter', () => copter.flight.setModes().some((m) => m.customMode === COPTER.LOITER && m.taken))
    await waitText('.mc-mode', name, 5000)
  }))

  it('flies to a right-clicked point: Guided first, the reposition once the vehicle shows Guided, and the vehicle moves', guarded(async () => {
    const { vehicle, flight } = copter
    // When the vehicle first said it was in Guided.
    let guidedShownAt = null
    vehicle.simulate('HEARTBEAT', (v) => {
      const fields = BUILDERS.HEARTBEAT(v)
      if (fields.customMode === COPTER.GUIDED && guidedShownAt === null) guidedShownAt = Date.now()
      return fields
    })
    const mapElement = () => s().waitFor('[data-test=telemetry-map] .leaflet-container')
    const ground = async () => ({ element: await mapElement(), ...(await s().value(() => window.__e2eFlight.ground())) })
    const openMenu = async () => {
      await s().rightClick(await ground())
      await s().waitFor('[data-test=context-menu]')
    }
    const flyHere = async () => {
      await openMenu()
      await s().clickOn('[data-test=context-menu] [data-action=fly-here]')
    }
    const closeMenu = async () => {
      await s().pressKeys(KEYS.Escape)
      await until('the menu closed', async () => (await s().findElements('[data-test=context-menu]')).length === 0)
    }
    // The following map keeps moving the vehicle's marker: a point is picked afresh for each click.
    await click('[data-test=map-follow]')
    assert.deepEqual(await looks.inLocales('map-menu', { open: openMenu, close: closeMenu }), [])
    assert.deepEqual(await lookAtQuestion('fly-prompt', flyHere), [])
    assert.deepEqual(await lookAtQuestion('fly-confirm', async () => {
      await flyHere()
      await dialogShown()
      await s().clickOn('.gd-box .gd-confirm')
      await until('the confirmation after the prompt', () => s().value(() => !!window.__e2eFlight.dialog() && !document.querySelector('.gd-input')))
    }), [])
    assert.equal(flight.setModes().filter((m) => m.customMode === COPTER.GUIDED).length, 0, 'Guided asked for before the confirmation')

    await openMenu()
    const head = await text('[data-test=context-menu] [data-action=head-point]')
    const [lat, lng] = head.split(',').map(Number)
    await s().clickOn('[data-test=context-menu] [data-action=fly-here]')
    assert.equal(await dialogMessage(s()), enFlight.flightMap.prompt.targetAlt)
    await s().typeInto('.gd-box .gd-input', '25')
    await answerDialog(s())
    assert.equal(await dialogMessage(s()), enFlight.flightMap.confirm.flyTo)
    const from = (await state()).position
    await answerDialog(s())
    const reposition = await vehicle.waitForFrame({ name: 'COMMAND_INT', command: CMD.DO_REPOSITION }, { timeoutMs: 8000 })
    const guided = flight.setModes().find((m) => m.customMode === COPTER.GUIDED)
    assert.ok(guided && guided.time <= reposition.time, 'the reposition went before SET_MODE Guided')
    assert.ok(guidedShownAt !== null && guidedShownAt <= reposition.time, 'the reposition went before the heartbeat showed Guided')
    assert.equal(reposition.fields.frame, 3)
    assert.equal(reposition.fields.param7, 25)
    // The menu's head gives the clicked point to six decimals.
    assert.ok(Math.abs(reposition.fields.param5 - e7(lat)) <= 10 && Math.abs(reposition.fields.param6 - e7(lng)) <= 10, `target ${head}`)
    assert.ok(flight.target, 'the vehicle did not take the reposition')
    await until('the vehicle moving on the page', async () => {
      const now = (await state()).position
      return Math.abs(now.lat - from.lat) + Math.abs(now.lng - from.lng) > 1e-5
    }, 10000)
    vehicle.simulate('HEARTBEAT', null)
  }))

  it('tells a do action the vehicle denies through the frame\'s notice, after its confirmation', guarded(async () => {
    const { vehicle } = copter
    vehicle.answer(CMD.DO_PARACHUTE, MAV_RESULT.DENIED)
    const label = enFlight.actionsPanel.actParachute
    await noOverlay(s())
    await s().clickOn('.da-select option[value="parachute"]')
    assert.equal(await s().value(() => document.querySelector('.da-select').value), 'parachute')
    assert.deepEqual(await lookAtQuestion('do-action-confirm', () => s().clickOn('.da-run')), [])
    assert.deepEqual(vehicle.frames({ name: 'COMMAND_LONG', command: CMD.DO_PARACHUTE }), [], 'sent before the confirmation')
    await noOverlay(s())
    await s().clickOn('.da-run')
    assert.equal(await dialogMessage(s()), fill(enFlight.actionsPanel.doActionConfirm, { action: label }))
    await answerDialog(s())
    await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: CMD.DO_PARACHUTE })
    const notice = await until('the rejection notice', () => s().value(() => window.__e2eFlight.dialog()))
    assert.deepEqual(notice, {
      title: enCommandAck.title,
      message: fill(enCommandAck.body, { cmd: enCommandAck.cmd.parachute, reason: enCommandAck.result.denied }),
    })
    await answerDialog(s())
    vehicle.answer(CMD.DO_PARACHUTE, null)
  }))

  it('forwards the receiver\'s sticks once confirmed, hands them back once when it falls silent, and locks the keyboard out', guarded(async () => {
    const { flight } = copter
    await unfold('rc-input')
    await s().clickOn(`[data-test=rc-input-port] option[value="${rx.path}"]`)
    await click('[data-test=rc-input-connect]')
    await until('receiver frames in the panel', async () => Number.parseInt((await text('[data-test=rc-input-fps]')) ?? '0', 10) > 0, 10000)
    assert.deepEqual(await lookAtQuestion('override-confirm', () => s().clickOn('[data-test=rc-input-override]')), [])
    assert.equal(flight.overrides().length, 0, 'an override went out that nobody confirmed')

    await click('[data-test=rc-input-override]')
    await answerDialog(s())
    const started = await until('the receiver\'s overrides', () => flight.overrides()[0])
    await sleep(1500)
    // A page held up for longer than a frame's freshness hands the sticks back meanwhile: such releases
    // are left out here.
    const run = flight.overrides().filter((o) => o.time >= started.time && o.time < started.time + 1500 && !isRelease(o))
    assert.ok(run.every((o) => JSON.stringify(o.channels) === JSON.stringify([...RECEIVER_US, 0, 0])), JSON.stringify(run[0]?.channels))
    // The stream goes on, and not faster than its 50 ms timer; how near 20 Hz it stays under load is
    // the benchmark's figure, not this test's.
    assert.ok(run.length >= 5 && run.length <= 40, `${run.length} overrides in 1.5 s`)
    // The column scrolls: each size is shot with the panel's end in view.
    assert.deepEqual(await looks.inLocales('receiver', { open: () => scrollTo(s(), '[data-test=rc-input-channels]', 'end') }), [])

    const silenced = Date.now()
    rx.silence()
    const release = await until('the release', () => flight.overrides().find((o) => o.time >= silenced && isRelease(o)), 3000)
    await sleep(600)
    const afterRelease = flight.overrides().filter((o) => o.time >= release.time)
    assert.deepEqual(afterRelease.map(isRelease), [true], 'more than the one release while the receiver was silent')
    rx.resume()
    await until('the overrides back', () => flight.overrides().some((o) => o.time > release.time && !isRelease(o)), 3000)

    // The keyboard's Enable is refused while the panel forwards.
    await unfold('keyboard-rc')
    const toggle = () => s().value(() => {
      const button = document.querySelector('[data-test=keyboard-rc-toggle]')
      return { disabled: button.disabled, title: button.title }
    })
    assert.deepEqual(await toggle(), { disabled: true, title: enKeyboard.receiverForwarding })
    assert.deepEqual(await looks.inLocales('keyboard-interlocked', { open: () => scrollTo(s(), '[data-test=keyboard-rc-refusal]') }), [])

    const releases = flight.releases().length
    await click('[data-test=rc-input-override]')
    const stopped = await until('the stop\'s release', () => flight.releases()[releases], 3000)
    await sleep(400)
    assert.deepEqual(flight.overrides().filter((o) => o.time >= stopped.time).map(isRelease), [true], 'overrides after Stop Override')
    await until('Enable offered', async () => !(await toggle()).disabled)
    await click('[data-test=rc-input-connect]')
    await unfold('rc-input', false)
  }))

  // Keyboard control as a person starts it: the panel opened, Enable, the armed vehicle's question answered.
  async function enableKeyboard() {
    const before = copter.flight.overrides().length
    await click('[data-test=keyboard-rc-toggle]')
    assert.equal(await dialogMessage(s()), fill(enKeyboard.armedConfirm, { throttle: 1000 }))
    await answerDialog(s())
    await waitText('[data-test=keyboard-rc-live]', enKeyboard.enabled)
    return until('the keyboard\'s overrides', () => copter.flight.overrides()[before], 3000)
  }
  const sticks = (o) => o.channels.slice(0, 4)
  const lastOverride = () => copter.flight.overrides().at(-1)

  it('sends the held keys\' sticks: W raises the throttle from idle and it holds; Space hands everything back once', guarded(async () => {
    const { flight } = copter
    await scrollTo(s(), '[data-test=keyboard-rc-toggle]')
    assert.deepEqual(await lookAtQuestion('keyboard-confirm', () => s().clickOn('[data-test=keyboard-rc-toggle]')), [])
    const first = await enableKeyboard()
    // Roll, pitch, throttle (Hold: from idle), yaw; the other channels are left to the vehicle's radio.
    assert.deepEqual(first.channels, [1500, 1500, 1000, 1500, ...Array(14).fill(0)])
    assert.deepEqual(await looks.inLocales('keyboard', { open: () => scrollTo(s(), '[data-test=keyboard-rc-rate]', 'end') }), [])

    await s().holdKeys(['W'], 300)
    const raised = await until('the throttle raised and held', async () => {
      const a = lastOverride()
      await sleep(150)
      const b = lastOverride()
      return sticks(b)[2] > 1000 && sticks(a)[2] === sticks(b)[2] ? b : null
    }, 3000)
    assert.deepEqual(sticks(raised), [1500, 1500, sticks(raised)[2], 1500])

    const count = flight.overrides().length
    await s().holdKeys(['Space'], 50)
    const release = await until('Space\'s release', () => flight.overrides().slice(count).find(isRelease), 3000)
    await sleep(400)
    assert.deepEqual(flight.overrides().filter((o) => o.time >= release.time).map(isRelease), [true], 'overrides after Space')
    await waitText('[data-test=keyboard-rc-toggle]', enKeyboard.enable)
    assert.equal(await text('[data-test=keyboard-rc-live]'), null)
  }))

  it('lets go of the held keys when the window loses the focus, and keeps sending', guarded(async () => {
    const { flight } = copter
    await enableKeyboard()
    await s().keyDown('W')
    let elsewhere
    try {
      await s().keyDown('ArrowLeft')
      try {
        await until('the sticks moving', () => {
          const [roll, , throttle] = sticks(lastOverride())
          return roll < 1400 && throttle > 1100
        }, 3000)
        elsewhere = await focusElsewhere(app)
        assert.equal(await elsewhere.active(), elsewhere.window, 'the other window did not take the focus')
        await until('the page told of the focus going', async () => !(await s().value(() => window.__e2eFlight.focused())), 3000)
        const letGo = await until('roll back at the centre', () => {
          const last = lastOverride()
          return sticks(last)[0] === 1500 && last
        }, 3000)
        await sleep(400)
        const since = flight.overrides().filter((o) => o.time > letGo.time)
        assert.ok(since.length >= 4, `${since.length} overrides in 400 ms after the focus went`)
        assert.deepEqual(new Set(since.map((o) => JSON.stringify(sticks(o)))), new Set([JSON.stringify([1500, 1500, sticks(letGo)[2], 1500])]),
          'the sticks moved while the focus was away')
      } finally {
        await s().keyUp('ArrowLeft')
      }
    } finally {
      await s().keyUp('W')
      await elsewhere?.restore()
    }
    await until('the page focused again', () => s().value(() => window.__e2eFlight.focused()), 3000)
    const releases = flight.releases().length
    await click('[data-test=keyboard-rc-toggle]')
    await until('Disable\'s release', () => flight.releases().length === releases + 1, 3000)
  }))

  it('hands the sticks back when the page is left, and the mission stays through the mission page', guarded(async () => {
    const { flight, server } = copter
    await enableKeyboard()
    const held = server.list(0).slice(1).map((r) => [r.x, r.y])
    const releases = flight.releases().length
    await click('.sidebar [data-nav="mission"]')
    const release = await until('the release on leaving', () => flight.releases()[releases], 3000)
    await until('the planner\'s rows', async () => (await s().value(() => document.querySelectorAll('[data-test=waypoint-row]').length)) === held.length)
    await sleep(300)
    assert.deepEqual(flight.overrides().filter((o) => o.time >= release.time).map(isRelease), [true], 'overrides after the page was left')
    assert.deepEqual((await state()).items.map((it) => [e7(it.lat), e7(it.lng)]), held)

    await click('.sidebar [data-nav="flightData"]')
    await until('the mission on the map again', async () => (await s().value(() => window.__e2eFlight.tagMarkers())).length === held.length, 10000)
    assert.deepEqual((await state()).items.map((it) => [e7(it.lat), e7(it.lng)]), held)
  }))

  it('on a PX4 vehicle, sends "Set Current WP" from a marker\'s menu once confirmed, in the vehicle\'s numbering', guarded(async () => {
    await disconnect()
    await connectTo(px4, 'px4', 3)
    await mapAtRest()
    await s().value(() => window.__e2eFlight.tagMarkers())
    const marker = await s().waitFor('[data-test=telemetry-map] .tm-wp[data-e2e-seq="2"]')
    await s().settled(marker)
    await s().rightClick(marker)
    await s().waitFor('[data-test=context-menu]')
    const item = (await s().value(() => window.__e2eFlight.menu())).find((m) => m.action === 'set-current')
    assert.deepEqual(item, { action: 'set-current', label: fill(enFlight.flightMap.menu.setCurrentWp, { seq: 2 }), disabled: false })
    await s().clickOn('[data-test=context-menu] [data-action=set-current]')
    await dialogShown()
    assert.deepEqual(px4.vehicle.frames({ name: 'MISSION_SET_CURRENT' }), [], 'sent before the answer')
    await answerDialog(s())
    const sent = await px4.vehicle.waitForFrame({ name: 'MISSION_SET_CURRENT' })
    assert.equal(sent.fields.seq, 1)
    await until('the vehicle at its item 1', () => px4.server.current === 1)
    await until('marker 2 shown current', async () => JSON.stringify(await s().value(() => window.__e2eFlight.currentMarker())) === '["2"]')
    await noOverlay(s())
  }))

  it('stops the keyboard\'s overrides when the link goes', guarded(async () => {
    const { flight } = copter
    await disconnect()
    await connectTo(copter, 'ardupilot', 3)
    await unfold('keyboard-rc')
    const before = flight.overrides().length
    await enableKeyboard()
    await until('the keyboard\'s first override', () => flight.overrides().length > before, 3000)
    await disconnect()
    const count = flight.overrides().length
    await sleep(500)
    assert.equal(flight.overrides().length, count, 'overrides after the link went')
    // The release the lost link could not carry is the first thing the vehicle hears on the next one.
    const mark = copter.vehicle.mark()
    await connectTo(copter, 'ardupilot', 3)
    const first = copter.vehicle.frames((r) => r.name !== 'HEARTBEAT', { since: mark })[0]
    assert.equal(first?.name, 'RC_CHANNELS_OVERRIDE', `first message after the reconnect: ${first?.name}`)
    assert.ok(isRelease(flight.overrides()[count]), 'the zero-channel release')
  }))

  it('shows no catalogue key on any look', () => {
    assert.deepEqual(looks.rawKeys(), [])
  })

  it('hands the sticks back when the window is closed with the keyboard live', guarded(async () => {
    const { flight } = copter
    await unfold('keyboard-rc')
    await enableKeyboard()
    const releases = flight.releases().length
    // The window's own close button, as a person closes it; the program then asks about the armed vehicle.
    await s().clickOn('.wc-close')
    const release = await until('the release at the vehicle', () => flight.releases()[releases], 3000)
    await sleep(300)
    assert.deepEqual(flight.overrides().filter((o) => o.time >= release.time).map(isRelease), [true], 'overrides after the close')
    // blocked: ending the WebDriver session (app.close()) closes the web view, and the program exits on
    // the spot without asking the page, so no release is sent that way.
    closed = true
    await app.close()
  }))
})
