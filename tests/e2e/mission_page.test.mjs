// The mission planning page in the real window, by clicks and keys against the test vehicle, on tiles
// from the HTTPS tile stand-in: waypoints placed by map clicks, one and three pins dragged (each drag
// one undo step, undone and redone by keys), both context menus, a survey drawn, applied and undone at
// once, takeoff and landing added, item and bulk edits, the home editor, Save File, Load File, Export
// and Import through the file dialogs; Upload to FC through its confirmation (blocked without home),
// Download from FC and Clear FC Mission, each checked against the lists the vehicle holds; Delete with
// the upload dialog open removes nothing; a slow download's progress offers Force Close after a while;
// on a PX4 vehicle "Go to this WP" asks first and reaches the item in the vehicle's numbering. Every
// tool panel, menu and dialog is looked at in English and Chinese at both sizes.

import assert from 'node:assert/strict'
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { after, before, describe, it } from 'node:test'

import { startTileServer } from '../peers/maps/tiles.mjs'
import { startRelay } from '../peers/relay/relay.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import { addMissionServer, missionRow } from '../peers/vehicle/missions.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { openLink } from '../peers/vehicle/vehicle.mjs'
import {
  KEYS, LOOK_SIZES, MISSION_HELPERS, answerDialog, connectByDialog, dialogMessage, freeUdpPort, launch, noOverlay, pageLooks,
  savingArtifacts, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 5 * 60 * 1000
const RE_REQUEST_MS = 150
const MAV_CMD = { WAYPOINT: 16, LAND: 21, TAKEOFF: 22 }
const e7 = (deg) => Math.round(deg * 1e7)
const near = (a, b, tolerance) => Math.abs(a - b) <= tolerance

// Page helpers on MISSION_HELPERS: the pins by number, where a map position is on screen, rows.
const PAGE_HELPERS = `${MISSION_HELPERS}
if (!window.__e2ePlan) {
  const pins = () => [...document.querySelectorAll('.leaflet-marker-pane .mm-pin')]
  const pinSeq = (pin) => [...pin.querySelectorAll('text')].pop()?.textContent
  window.__e2ePlan = {
    // Tags the pins with their numbers (the map draws them anew as rows change).
    tagPins() {
      for (const pin of pins()) pin.dataset.e2eSeq = pinSeq(pin)
      return pins().map(pinSeq)
    },
    menu: () => [...document.querySelectorAll('[data-test=context-menu] [data-action]')].map((el) => ({
      action: el.dataset.action, disabled: el.disabled || el.getAttribute('aria-disabled') === 'true',
    })),
    rows: () => [...document.querySelectorAll('[data-test=waypoint-row]')].map((el) => window.__e2ePage.textOf(el)),
    text: window.__e2ePage.text,
    // The free ground nearest to (x, y) from the map's centre: no marker within 30 px, clear of the map's
    // own buttons at its edges. A click there reaches the map, not a pin.
    groundNear(x, y) {
      const map = document.querySelector('[data-test=mission-map] .leaflet-container').getBoundingClientRect()
      const markers = [...document.querySelectorAll('.leaflet-marker-pane > *')].map((el) => {
        const r = el.getBoundingClientRect()
        return { x: r.x + r.width / 2, y: r.y + r.height / 2 }
      })
      const cx = map.x + map.width / 2
      const cy = map.y + map.height / 2
      const free = (px, py) => px > map.x + 40 && px < map.right - 40 && py > map.y + 60 && py < map.bottom - 70 &&
        markers.every((m) => Math.hypot(m.x - px, m.y - py) > 30)
      for (let r = 0; r < 300; r += 6) {
        for (let a = 0; a < 360; a += r ? 15 : 360) {
          const px = cx + x + r * Math.cos((a * Math.PI) / 180)
          const py = cy + y + r * Math.sin((a * Math.PI) / 180)
          if (free(px, py)) return { x: Math.round(px - cx), y: Math.round(py - cy) }
        }
      }
      throw new Error('no free ground on the map')
    },
  }
}
`

describe('the mission planning page in the real window', { timeout: TEST_TIMEOUT_MS * 8 }, () => {
  let app
  let ca
  let tiles
  let looks
  let files
  const peers = []
  const guarded = (body) => savingArtifacts(() => app, body)
  const s = () => app.session
  const state = () => s().value(() => window.__e2eMission.state())
  const plan = (p) => s().value((x) => window.__e2eMission.plan(x), p)
  const click = async (css, options) => {
    await noOverlay(s())
    return s().clickOn(css, options)
  }
  const pin = async (seq) => {
    await s().value(() => window.__e2ePlan.tagPins())
    const found = await s().waitFor(`.mm-pin[data-e2e-seq="${seq}"]`)
    // A fit or a pan may still be moving the map.
    await s().settled(found)
    return found
  }
  const mapElement = () => s().waitFor('[data-test=mission-map] .leaflet-container')
  // A click on the ground near (x, y) from the map's centre.
  const ground = async (x, y) => ({ element: await mapElement(), ...(await s().value((a, b) => window.__e2ePlan.groundNear(a, b), x, y)) })
  const clickMap = async (x, y, options) => s().clickAt(await ground(x, y), options)
  const itemCount = async () => (await state()).items.length

  before(async () => {
    ca = makeTestCa()
    tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    files = mkdtempSync(join(tmpdir(), 'pellan-mission-page-'))
    const origin = tiles.origin
    app = await launch({
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: {
        'map-services': JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin } }),
        'mission-map-provider': 'osm',
      },
      saveDialog: true,
    })
    looks = pageLooks(app.session, 'mission-page')
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
  })

  after(async () => {
    for (const close of peers.reverse()) await close().catch(() => {})
    await app?.close()
    await tiles?.stop()
    ca?.remove()
    if (files) rmSync(files, { recursive: true, force: true })
  })

  // The link up with the vehicle of that firmware and its whole parameter set in.
  const vehicleReady = (plugin, count) => until(`the ${plugin} vehicle and its parameters`, () => s().value((id, n) => {
    const { store } = window.__e2eStores
    const p = store('parameters')
    return store('vehicles').activeFirmwarePlugin?.id === id && p.isComplete && !p.loading && p.params.length === n
  }, plugin, count), 40000)

  // Upload to FC as a person does it: the button, the check passed, Upload, the vehicle's acknowledgement shown.
  async function uploadByDialog() {
    await click('[data-test=upload-fc]')
    await modalOpen('[data-test=upload-confirm]')
    await until('the upload allowed', async () => !(await s().value(() => document.querySelector('[data-test=upload-confirm-go]').disabled)))
    await s().clickOn('[data-test=upload-confirm-go]')
    await toast('Uploaded to FC')
  }

  // Where the map shows the mission: each look and click works on the same view.
  const fitMap = () => click('[data-test=map-fit]')
  const toast = (want) => until(`the toast "${want}"`, () => s().value((w) => window.__e2ePlan.text('[data-test=mission-toast]') === w, want), 20000)
  const modalOpen = (css) => s().waitFor(`.bm-box ${css}`)
  const closeModal = async () => {
    await s().pressKeys(KEYS.Escape)
    await noOverlay(s())
  }
  const positions = async () => (await state()).items.map((it) => [it.lat, it.lng])
  const key = (modifiers, k) => s().keyChord(modifiers, k)
  // A menu is placed for the window it opens in, and its texts are those of the language then: it is
  // opened afresh for each look, and closed again.
  const lookAtMenu = (name, open) => looks.inLocales(name, {
    async open() {
      await open()
      await s().waitFor('[data-test=context-menu]')
    },
    async close() {
      await s().pressKeys(KEYS.Escape)
      await until('the menu closed', async () => (await s().findElements('[data-test=context-menu]')).length === 0)
    },
  })

  let copter
  // The mission's rows as the vehicle holds them after an upload (ArduPilot: row 0 is home).
  const heldRows = () => copter.server.list(0).slice(1).map((r) => [r.command, r.x, r.y])
  const localRows = async () => (await state()).items.map((it) => [it.command, e7(it.lat), e7(it.lng)])

  it('opens once a copter is connected; map clicks place waypoints; upload is refused without home', guarded(async () => {
    const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(() => link.close())
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
    // No GPS home yet: the vehicle reports none.
    vehicle.setState({ home: { lat: 0, lon: 0, altMsl: 0 } })
    const params = addParamServer(vehicle, {})
    const server = addMissionServer(vehicle, { reRequestMs: RE_REQUEST_MS })
    copter = { link, vehicle, server }
    await connectByDialog(s(), { port: link.address.port })
    await vehicleReady('ardupilot', params.params().length)

    await click('.sidebar [data-nav="mission"]')
    await mapElement()
    await until('the tiles drawn', () => s().value(() => document.querySelectorAll('[data-test=mission-map] img.leaflet-tile-loaded').length > 0), 20000)
    assert.equal((await state()).home.lat, 0, 'a home the vehicle never reported')
    assert.equal(await s().value(() => document.querySelector('[data-test=upload-fc]').disabled), true, 'upload offered for an empty mission')

    for (const [x, y] of [[-180, -60], [-60, 70], [60, -70], [180, 60]]) await clickMap(x, y)
    await until('four waypoints', async () => (await itemCount()) === 4)
    const placed = await state()
    assert.deepEqual(placed.items.map((it) => [it.seq, it.command]), [[1, 16], [2, 16], [3, 16], [4, 16]])
    // Left to right on screen is west to east; top to bottom north to south.
    const [a, b, c, d] = placed.items
    assert.ok(a.lng < b.lng && b.lng < c.lng && c.lng < d.lng && c.lat > a.lat && b.lat < a.lat, JSON.stringify(placed.items))
    assert.deepEqual(await s().value(() => window.__e2ePlan.rows().length), 4)

    // The check's no-home error blocks the upload; Delete behind the dialog removes nothing.
    await s().clickAt(await pin(2))
    await until('waypoint 2 selected', () => s().value(() => window.__e2eStores.store('mission').selectedIndex === 1))
    await click('[data-test=upload-fc]')
    await modalOpen('[data-test=upload-blocked]')
    assert.equal(await s().value(() => document.querySelector('[data-test=upload-confirm-go]').disabled), true)
    await s().pressKeys(KEYS.Delete)
    await s().pressKeys(KEYS.Backspace)
    assert.equal(await itemCount(), 4, 'Delete behind the upload dialog removed waypoints')
    assert.deepEqual(await looks.inLocales('upload-blocked'), [])
    await closeModal()
    assert.deepEqual(copter.link.frames({ name: 'MISSION_COUNT' }), [], 'a mission count on the wire')

    // Set Home, then a click on the map: home there, no waypoint.
    await click('[data-test=set-home]')
    await clickMap(0, 110)
    await until('home set', async () => (await state()).home.lat !== 0)
    assert.equal(await itemCount(), 4)
    assert.equal((await state()).home.alt, null, 'a home placed on the map has no altitude yet')
  }))

  it('drags one pin and three selected pins, each drag one undo step, undone and redone by keys', guarded(async () => {
    const before = await positions()
    const dragged = await pin(2)
    await s().drag(dragged, { element: dragged, x: 50, y: 40 })
    const moved = await until('waypoint 2 dropped', async () => {
      const now = await positions()
      return JSON.stringify(now[1]) !== JSON.stringify(before[1]) ? now : null
    })
    assert.deepEqual([moved[0], moved[2], moved[3]], [before[0], before[2], before[3]], 'a waypoint that was not dragged moved')
    await key(['Control'], 'z')
    await until('the drag undone', async () => JSON.stringify(await positions()) === JSON.stringify(before))
    await key(['Control', 'Shift'], 'z')
    await until('the drag redone', async () => JSON.stringify(await positions()) === JSON.stringify(moved))

    // Pins 1, 3 and 4 selected by a click and two Ctrl+clicks, then 3 dragged: all three move alike.
    await s().clickAt(await pin(1))
    await s().clickAt(await pin(3), { modifiers: ['Control'] })
    await s().clickAt(await pin(4), { modifiers: ['Control'] })
    await until('three selected', () => s().value(() => [...window.__e2eStores.store('mission').selectedIndices].sort().join() === '0,2,3'))
    const three = await pin(3)
    await s().drag(three, { element: three, x: -40, y: 50 })
    const together = await until('three dropped', async () => {
      const now = await positions()
      return JSON.stringify(now[2]) !== JSON.stringify(moved[2]) ? now : null
    })
    assert.deepEqual(together[1], moved[1], 'the unselected waypoint moved')
    const offset = (i) => [together[i][0] - moved[i][0], together[i][1] - moved[i][1]]
    for (const i of [0, 3]) for (const k of [0, 1]) assert.ok(near(offset(i)[k], offset(2)[k], 1e-9), `waypoint ${i + 1} moved otherwise`)
    await key(['Control'], 'z')
    await until('the three back', async () => JSON.stringify(await positions()) === JSON.stringify(moved))
    await key(['Control', 'Shift'], 'z')
    await until('the three moved again', async () => JSON.stringify(await positions()) === JSON.stringify(together))
    await fitMap()
    await click('[data-test=map-alt-profile]')
    await s().waitFor('[data-test=altitude-profile] canvas')
    assert.deepEqual(await looks.inLocales('mission'), [])
    await click('[data-test=map-alt-profile]')
  }))

  it('runs both context menus: an insert after a pin, a takeoff placed first from the ground', guarded(async () => {
    assert.deepEqual(await lookAtMenu('pin-menu', async () => s().rightClick(await pin(2))), [])
    await s().rightClick(await pin(2))
    await s().waitFor('[data-test=context-menu]')
    assert.deepEqual((await s().value(() => window.__e2ePlan.menu())).map((m) => m.action), [
      'edit-wp', 'insert-after', 'insert-spline-after', 'add-roi', 'add-loiter', 'set-current-fc', 'copy-wp', 'paste-wp', 'delete-wp',
      'set-home-here', 'center-here',
    ])
    const second = (await state()).items[1]
    await click('[data-test=context-menu] [data-action=insert-after]')
    await until('five waypoints', async () => (await itemCount()) === 5)
    const inserted = (await state()).items[2]
    assert.deepEqual([inserted.seq, inserted.command, inserted.lat, inserted.lng], [3, 16, second.lat, second.lng])

    assert.deepEqual(await lookAtMenu('map-menu', async () => s().rightClick(await ground(-120, 100))), [])
    await s().rightClick(await ground(-120, 100))
    await s().waitFor('[data-test=context-menu]')
    assert.deepEqual((await s().value(() => window.__e2ePlan.menu())).map((m) => m.action), [
      'add-wp', 'add-spline-wp', 'add-takeoff', 'add-land', 'add-roi', 'add-loiter', 'set-home-here', 'center-here',
    ])
    await click('[data-test=context-menu] [data-action=add-takeoff]')
    await until('a takeoff first', async () => (await state()).items[0]?.command === MAV_CMD.TAKEOFF)
    const after = await state()
    assert.deepEqual(after.items.map((it) => it.seq), [1, 2, 3, 4, 5, 6])
    assert.equal(after.items[0].param1, 15)
    // A second takeoff is not offered.
    await s().rightClick(await ground(-120, 100))
    await s().waitFor('[data-test=context-menu]')
    assert.equal((await s().value(() => window.__e2ePlan.menu())).find((m) => m.action === 'add-takeoff').disabled, true)
    await s().pressKeys(KEYS.Escape)
    await until('the menu closed', async () => (await s().findElements('[data-test=context-menu]')).length === 0)
  }))

  it('draws a survey, applies it as one undo step and undoes it; each tool panel opens', guarded(async () => {
    const before = await state()
    await click('[data-tool=survey]')
    await s().waitFor('[data-panel=survey]')
    for (const [x, y] of [[-120, -90], [120, -90], [120, 90], [-120, 90]]) await clickMap(x, y)
    await until('four corners', () => s().value(() => window.__e2ePlan.text('[data-test=drawing-count]')?.startsWith('4')))
    await until('the survey preview', async () => !(await s().value(() => document.querySelector('[data-panel=survey] [data-test=planner-apply]').disabled)))
    assert.equal(await itemCount(), before.items.length, 'drawing the polygon changed the mission')
    assert.deepEqual(await looks.inLocales('survey'), [])
    await click('[data-panel=survey] [data-test=planner-apply]')
    const applied = await until('the survey applied', async () => {
      const now = await state()
      return now.items.length > before.items.length + 3 ? now : null
    })
    assert.ok(applied.items.slice(before.items.length).every((it) => it.command === MAV_CMD.WAYPOINT))
    assert.equal(await s().value(() => document.querySelector('[data-panel=survey]')), null, 'the survey tool stayed open')
    await key(['Control'], 'z')
    await until('the whole survey undone at once', async () => (await itemCount()) === before.items.length)
    assert.deepEqual(await positions(), before.items.map((it) => [it.lat, it.lng]))

    // The other tools, each with something drawn.
    await click('[data-tool=corridor]')
    for (const [x, y] of [[-150, 40], [0, -60], [150, 40]]) await clickMap(x, y)
    await until('the corridor preview', async () => !(await s().value(() => document.querySelector('[data-panel=corridor] [data-test=planner-apply]').disabled)))
    assert.deepEqual(await looks.inLocales('corridor'), [])
    await click('[data-tool=shift]')
    await s().waitFor('[data-test=shift-apply]')
    assert.deepEqual(await looks.inLocales('shift'), [])
    await click('[data-tool=circle]')
    await clickMap(40, 20)
    await until('the circle preview', async () => !(await s().value(() => document.querySelector('[data-panel=circle] [data-test=planner-apply]').disabled)))
    assert.deepEqual(await looks.inLocales('circle'), [])
    await click('[data-tool=circle]')
    assert.equal(await itemCount(), before.items.length, 'a tool closed without applying changed the mission')

    // The geofence tab: map clicks place vertices, not waypoints.
    await click('[data-tab=fence]')
    for (const [x, y] of [[-100, -80], [100, -80], [0, 90]]) await clickMap(x, y)
    await until('three fence vertices', async () => (await state()).fencePoints.length === 3)
    assert.equal(await itemCount(), before.items.length)
    assert.deepEqual(await looks.inLocales('fence'), [])
    await click('[data-test=fence-clear]')
    await click('[data-tab=mission]')
  }))

  it('adds a takeoff and a landing sequence from their panel', guarded(async () => {
    await click('[data-tool=tol]')
    await s().waitFor('[data-test=tol-panel]')
    assert.deepEqual(await looks.inLocales('takeoff-landing'), [])
    // The menu's takeoff is there: the panel replaces it with its own sequence.
    await click('[data-test=tol-remove-takeoff]')
    await until('no takeoff', async () => !(await state()).items.some((it) => it.command === MAV_CMD.TAKEOFF))
    const before = await itemCount()
    await click('[data-test=tol-takeoff]')
    await until('a takeoff sequence first', async () => (await state()).items[0]?.command === MAV_CMD.TAKEOFF)
    await click('[data-test=tol-landing]')
    const done = await until('a landing sequence last', async () => {
      const now = await state()
      return now.items.at(-1)?.command === MAV_CMD.LAND ? now : null
    })
    assert.ok(done.items.length > before + 1)
    assert.deepEqual(done.items.map((it) => it.seq), done.items.map((_, i) => i + 1))
    await click('[data-test=tol-close]')
  }))

  it('edits an item, three items at once and home in their dialogs; shows the findings', guarded(async () => {
    const rows = async () => s().findElements('[data-test=waypoint-row]')
    const third = (await rows())[2]
    await s().doubleClick(third)
    await modalOpen('[data-test=waypoint-editor]')
    assert.deepEqual(await looks.inLocales('item-editor'), [])
    const seq = (await state()).items[2].seq
    await s().typeInto('[data-test=waypoint-editor] [data-field=alt] input', '75')
    await s().clickOn('[data-test=editor-save]')
    await until('the altitude saved', async () => (await state()).items[2].alt === 75)
    assert.equal((await state()).items[2].seq, seq)

    await noOverlay(s())
    const list = await rows()
    await s().clickAt(list[3])
    await s().clickAt(list[4], { modifiers: ['Control'] })
    await s().clickAt(list[5], { modifiers: ['Control'] })
    await s().waitFor('[data-test=selection-bar]')
    await click('[data-test=bulk-edit]')
    await modalOpen('[data-test=bulk-editor]')
    await s().value(() => {
      const mode = document.querySelector('[data-test=bulk-editor] [data-field=altMode]')
      mode.value = 'set'
      mode.dispatchEvent(new Event('change', { bubbles: true }))
    })
    await s().typeInto('[data-test=bulk-editor] [data-field=altValue]', '120')
    assert.deepEqual(await looks.inLocales('bulk-editor'), [])
    await s().clickOn('[data-test=bulk-apply]')
    await until('three altitudes set', async () => (await state()).items.slice(3, 6).every((it) => it.alt === 120))
    assert.notEqual((await state()).items[2].alt, 120)

    await click('[data-test=edit-home]')
    await modalOpen('[data-test=home-editor]')
    await s().typeInto('[data-test=home-editor] [data-field=alt] input', '31')
    assert.deepEqual(await looks.inLocales('home-editor'), [])
    await s().clickOn('[data-test=home-save]')
    await until('home at 31 m', async () => (await state()).home.alt === 31)

    await click('[data-test=side-findings]')
    await modalOpen('[data-test=findings-dialog]')
    assert.deepEqual(await looks.inLocales('findings'), [])
    await closeModal()
  }))

  it('saves, loads, exports and imports files through the dialogs', guarded(async () => {
    const saved = join(files, 'saved.waypoints')
    app.saveDialog.answer(saved)
    await click('[data-test=mission-save]')
    const text = await until('the waypoint file', () => {
      try {
        return readFileSync(saved, 'utf8')
      } catch {
        return null
      }
    })
    const lines = text.trim().split(/\r?\n/)
    const local = await state()
    assert.equal(lines[0], 'QGC WPL 110')
    assert.equal(lines.length, local.items.length + 2, 'header, home row and one row an item')

    const kml = join(files, 'mission.kml')
    app.saveDialog.answer(kml)
    await click('[data-test=mission-export-button]')
    await click('[data-test=mission-export-popover] [data-export=kml]')
    await until('the KML file', () => {
      try {
        return readFileSync(kml, 'utf8').includes('<kml')
      } catch {
        return false
      }
    })

    // A small file of three rows replaces the mission; the saved one brings it back whole.
    const small = join(files, 'small.waypoints')
    const row = (i, cmd, lat, lng, alt) => [i, 0, 3, cmd, 0, 0, 0, 0, lat, lng, alt, 1].join('\t')
    writeFileSync(small, ['QGC WPL 110', row(0, 16, -35.36, 149.16, 0), row(1, 22, -35.361, 149.161, 20),
      row(2, 16, -35.362, 149.162, 30), row(3, 21, -35.363, 149.163, 0), ''].join('\n'))
    await s().sendKeys(await s().findElement('[data-test=mission-load-file]'), small)
    await until('the small mission', async () => JSON.stringify((await state()).items.map((it) => it.command)) === '[22,16,21]')
    await s().sendKeys(await s().findElement('[data-test=mission-load-file]'), saved)
    await until('the saved mission back', async () => (await itemCount()) === local.items.length)
    assert.deepEqual((await state()).items.map((it) => [it.command, it.alt]), local.items.map((it) => [it.command, it.alt]))

    const gpx = join(files, 'points.gpx')
    writeFileSync(gpx, '<?xml version="1.0"?><gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">' +
      `<wpt lat="${local.items[1].lat + 0.001}" lon="${local.items[1].lng}"><ele>40</ele></wpt>` +
      `<wpt lat="${local.items[1].lat + 0.002}" lon="${local.items[1].lng}"><ele>45</ele></wpt></gpx>`)
    await s().sendKeys(await s().findElement('[data-test=mission-import-file]'), gpx)
    await until('two imported points', async () => (await itemCount()) === local.items.length + 2)
  }))

  it('uploads through the confirmation, downloads the vehicle\'s mission and clears it on the vehicle', guarded(async () => {
    await uploadByDialog()
    assert.deepEqual(heldRows(), await localRows())

    const home = copter.vehicle.state.home
    const rows = [[22, 0.0005, 0.0005, 15], [16, 0.001, 0.0015, 40], [16, 0.002, 0.001, 45], [20, 0, 0, 0]]
    copter.server.setList(0, [missionRow(), ...rows.map(([command, dLat, dLng, z], i) => missionRow({
      seq: i + 1, command, frame: 3, x: command === 20 ? 0 : e7(home.lat + dLat), y: command === 20 ? 0 : e7(home.lon + dLng), z,
    }))])
    await click('[data-test=download-fc]')
    await toast('Downloaded from FC')
    assert.deepEqual(await localRows(), heldRows())

    await click('[data-test=clear-fc]')
    await modalOpen('[data-test=clear-confirm]')
    assert.deepEqual(await looks.inLocales('clear'), [])
    await s().clickOn('[data-test=clear-confirm-go]')
    await toast('FC mission cleared')
    assert.equal(copter.server.list(0).length, 1, 'the vehicle still holds mission items')
    assert.equal(await itemCount(), rows.length, 'clearing the vehicle\'s mission cleared the local one')
  }))

  it('on a PX4 vehicle, sends "Go to this WP" only once confirmed, in the vehicle\'s numbering; a slow download offers Force Close', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    await s().value(() => window.__e2eStores.disconnect())
    const link = await openLink({ transport: 'udp', maxLifetimeMs: PEER_LIFETIME_MS })
    // Every answer of the vehicle a quarter of a second late: a long download takes its time.
    const relay = await startRelay({ transport: 'udp', target: { port: link.address.port }, seed: 'mission-page', toProgram: { delayMs: 250 }, maxLifetimeMs: PEER_LIFETIME_MS })
    peers.push(async () => {
      relay.close()
      await link.close()
    })
    const vehicle = link.addVehicle({ systemId: 1, identity: 'px4' })
    const params = addParamServer(vehicle, { set: 'px4' })
    const server = addMissionServer(vehicle, { reRequestMs: 600 })
    const localPort = await freeUdpPort()
    assert.equal(await s().value((port, remotePort) => window.__e2eStores.connect('udp', { localPort: port, remoteHost: '127.0.0.1', remotePort }), localPort, relay.port), 'connected')
    await vehicleReady('px4', params.params().length)
    await s().waitFor('[data-test=firmware-notice]')

    await uploadByDialog()
    assert.equal(server.list(0).length, await itemCount())

    await fitMap()
    await s().rightClick(await pin(3))
    await click('[data-test=context-menu] [data-action=set-current-fc]')
    assert.equal(await until('the question', () => dialogMessage(s())), 'Confirm switching to WP 3?')
    assert.deepEqual(link.frames({ name: 'MISSION_SET_CURRENT' }), [], 'sent before the answer')
    await answerDialog(s())
    await until('the vehicle at its seq 2', () => server.current === 2, 10000)
    assert.ok(link.frames({ name: 'MISSION_SET_CURRENT' }).every((r) => r.fields.seq === 2))
    await until('the item shown current', async () => (await state()).currentWaypoint === 3)

    const kept = await positions()
    server.setList(0, Array.from({ length: 200 }, (_, i) => missionRow({ seq: i, command: 16, frame: 3, x: e7(47.39 + i * 1e-4), y: e7(8.54), z: 30 })))
    await click('[data-test=download-fc]')
    await s().waitFor('[data-test=transfer-force-close]', { ms: 25000 })
    assert.deepEqual(await looks.inLocales('progress'), [])
    await s().clickOn('[data-test=transfer-force-close]')
    await until('the download stopped', async () => {
      const now = await state()
      return !now.loading && !now.uploading
    })
    assert.deepEqual(await positions(), kept, 'a cancelled download changed the mission')
  }))

  it('shows no catalogue key on any look', () => {
    assert.deepEqual(looks.rawKeys(), [])
  })
})
