import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { createI18n } from 'vue-i18n'
import en from '../../../locales/en.js'
import zh from '../../../locales/zh-CN.js'
import { MODE_WAIT_MS } from '../flightCommands.js'
import {
  ELEVATION_WAIT_MS, circleFence, deleteFence, groundElevation, menuItems, polygonFence, runMapAction,
} from './mapActions.js'

const ARDUPILOT = 3
const M = 'flightTelemetry.flightMap'
const HERE = { lat: 47.3977, lng: 8.5456 }
const HOME = { lat: 47.39, lng: 8.54, alt: 400 }

// Message keys stand for the texts, so rows read as what was said; a key missing from either
// catalogue fails the test.
const catalogue = createI18n({ legacy: false, locale: 'en', messages: { en, 'zh-CN': zh } }).global
function t(key, params) {
  for (const locale of ['en', 'zh-CN']) if (!catalogue.te(key, locale)) throw new Error(`no text ${key} in ${locale}`)
  return params && 'action' in params ? `${key}(${params.action})` : key
}

// A vehicle, the stores and the dialog as the map's actions see them; everything done lands in `log`.
// dialog: { confirm: [answers], prompt: [answers] } in order (none left: dismissed); onConfirm(world)
// runs while a question is open, onSetMode(world) while the mode changes.
function world({
  linkUp = true, armed = false, gpsFix = '3D Fix', home = HOME, mode = 'loiter', pluginId = 'ardupilot', takesGuided = true,
  ack = 0, vehicleType = 'copter', ground = 512, vehicleHomeAlt = null, current = true, dialog = {}, onConfirm = null,
  uploadError = null, clearError = null, clipboardFails = false, onSetMode = null,
} = {}) {
  const log = []
  const alerts = []
  const asked = []
  const link = { up: linkUp, shown: true }
  const telemetry = reactive({ autopilotType: ARDUPILOT, vehicleType, flightMode: mode, armed, altitude: 12.34, gpsFix })
  const answers = { confirm: [...(dialog.confirm ?? [])], prompt: [...(dialog.prompt ?? [])] }
  const sendAck = (name) => async (...args) => {
    log.push([name, ...args])
    return ack
  }
  const w = {
    log, alerts, asked, link, telemetry,
    deps: {
      t,
      dialog: {
        confirm: async (message, options) => {
          asked.push(['confirm', message, options?.variant])
          onConfirm?.(w)
          return answers.confirm.shift() ?? false
        },
        prompt: async (message, value) => {
          asked.push(['prompt', message, value])
          return answers.prompt.length ? answers.prompt.shift() : null
        },
        alert: (message) => alerts.push(message),
      },
      service: {
        sendSetMode: (customMode) => {
          log.push(['SET_MODE', customMode])
          onSetMode?.(w)
          if (takesGuided) telemetry.flightMode = 'guided'
        },
        sendGuidedGoto: sendAck('DO_REPOSITION'),
        sendTakeoff: sendAck('NAV_TAKEOFF'),
        sendSetROI: sendAck('DO_SET_ROI_LOCATION'),
        sendCancelROI: sendAck('DO_SET_ROI_NONE'),
        sendTriggerCamera: sendAck('DO_DIGICAM_CONTROL'),
        sendSetHome: sendAck('DO_SET_HOME'),
        sendMissionClearAll: async (type) => {
          if (clearError) throw new Error(clearError)
          log.push(['MISSION_CLEAR_ALL', type])
        },
      },
      telemetry,
      mission: {
        homePosition: home ?? { lat: 0, lng: 0, alt: null },
        get hasHome() { return Boolean(home) },
        vehicleHome: vehicleHomeAlt === null ? null : { ...HOME, alt: vehicleHomeAlt },
        currentWaypoint: 0,
        addWaypoint: (lat, lng) => log.push(['addWaypoint', lat, lng]),
        setCurrentOnFC: (seq) => log.push(['MISSION_SET_CURRENT', seq]),
        setFenceCircle: (radius) => {
          log.push(['setFenceCircle', radius])
          return Boolean(home)
        },
        clearFence: () => log.push(['clearFence']),
        addFencePoint: (lat, lng) => log.push(['addFencePoint', lat, lng]),
        uploadFence: async () => {
          log.push(['uploadFence'])
          if (uploadError) throw new Error(uploadError)
        },
      },
      plugin: () => ({ id: pluginId }),
      linkUp: () => link.up,
      shown: () => link.shown,
      wpLoiterRad: () => -80,
      groundElevation: async () => ground,
      waitForCurrent: async () => current,
      placeTarget: (target) => log.push(['target', target]),
      moveHome: (lat, lng) => log.push(['home', lat, lng]),
      addPoi: (poi) => log.push(['poi', poi]),
      copyText: async (text) => {
        if (clipboardFails) throw new Error('denied')
        log.push(['copy', text])
      },
    },
  }
  return w
}

// Runs the item to its end, the mode wait included.
async function run(action, w, point = { ...HERE, wpSeq: -1, item: null }) {
  const outcome = runMapAction(action, point, w.deps)
  await vi.advanceTimersByTimeAsync(MODE_WAIT_MS + 100)
  return outcome
}

const yes = { confirm: [true] }
const WP = { seq: 3, lat: 47.4, lng: 8.55, alt: 45, frame: 3 }
const onWp = (item) => ({ lat: item.lat, lng: item.lng, wpSeq: item.seq, item })
const reposition = (at, alt) => ['DO_REPOSITION', at.lat, at.lng, alt]
const target = (at, alt, loiterRadius = null) => ['target', { lat: at.lat, lng: at.lng, alt, loiterRadius }]
const linkDrops = (w) => { w.link.up = false }
const pageLeft = (w) => { w.link.shown = false }

describe('the flight map\'s context menu', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  it.each([
    // item, world, point, what was sent and done in order, alerts, outcome
    ['fly here: switches to Guided, then flies; the target shows once accepted',
      'fly-here', { dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], reposition(HERE, 30), target(HERE, 30)], [], 'accepted'],
    ['fly here denied: no target', 'fly-here', { ack: 2, dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], reposition(HERE, 30)], [], 'rejected'],
    ['fly here unanswered: no target', 'fly-here', { ack: -1, dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], reposition(HERE, 30)], [], 'rejected'],
    ['fly here, Guided not taken: nothing after the mode', 'fly-here', { takesGuided: false, dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [['SET_MODE', 4]], [`flightTelemetry.guidedNotTaken(${M}.menu.flyHere)`], 'notTaken'],
    ['fly here in Guided already', 'fly-here', { mode: 'guided', dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [reposition(HERE, 30), target(HERE, 30)], [], 'accepted'],
    ['fly here on PX4: no mode switch', 'fly-here', { pluginId: 'px4', dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [reposition(HERE, 30), target(HERE, 30)], [], 'accepted'],
    ['fly here for a plane: the loiter circle with the target', 'fly-here', { vehicleType: 'plane', dialog: { prompt: ['30'], confirm: [true] } }, undefined,
      [['SET_MODE', 15], reposition(HERE, 30), target(HERE, 30, 80)], [], 'accepted'],
    ['fly here without a 3D fix', 'fly-here', { gpsFix: '2D Fix' }, undefined,
      [], [`flightTelemetry.preflight.needGpsFix(${M}.menu.flyHere)`], 'blocked'],
    ['fly here without home', 'fly-here', { home: null }, undefined,
      [], [`flightTelemetry.preflight.needHome(${M}.menu.flyHere)`], 'blocked'],
    ['fly here with the link down', 'fly-here', { linkUp: false }, undefined, [], [`${M}.offline`], 'offline'],
    ['fly here, altitude dismissed', 'fly-here', {}, undefined, [], [], 'cancelled'],
    ['fly here, altitude 0', 'fly-here', { dialog: { prompt: ['0'] } }, undefined, [], [], 'cancelled'],
    ['fly here, altitude not a number', 'fly-here', { dialog: { prompt: ['high'] } }, undefined, [], [], 'cancelled'],
    ['fly here, not confirmed', 'fly-here', { dialog: { prompt: ['30'], confirm: [false] } }, undefined, [], [], 'cancelled'],
    ['fly here, link lost while asking', 'fly-here', { dialog: { prompt: ['30'], confirm: [true] }, onConfirm: linkDrops }, undefined,
      [], [`${M}.offline`], 'offline'],
    ['fly here, link lost while switching mode', 'fly-here', { dialog: { prompt: ['30'], confirm: [true] }, onSetMode: linkDrops }, undefined,
      [['SET_MODE', 4]], [`${M}.offline`], 'offline'],
    ['fly here, page left while asking', 'fly-here', { dialog: { prompt: ['30'], confirm: [true] }, onConfirm: pageLeft }, undefined,
      [], [], 'left'],
    ['fly here, fix lost while asking', 'fly-here', { dialog: { prompt: ['30'], confirm: [true] }, onConfirm: (w) => { w.telemetry.gpsFix = 'No Fix' } },
      undefined, [], [`flightTelemetry.preflight.needGpsFix(${M}.menu.flyHere)`], 'blocked'],

    ['fly to a waypoint at its own altitude', 'fly-wp', { dialog: yes }, onWp(WP),
      [['SET_MODE', 4], reposition(WP, 45), target(WP, 45)], [], 'accepted'],
    ['fly to a waypoint above sea level: its height over home', 'fly-wp', { dialog: yes }, onWp({ ...WP, frame: 0, alt: 450 }),
      [['SET_MODE', 4], reposition(WP, 50), target(WP, 50)], [], 'accepted'],
    ['fly to a waypoint above terrain: the vehicle\'s altitude', 'fly-wp', { dialog: yes }, onWp({ ...WP, frame: 10 }),
      [['SET_MODE', 4], reposition(WP, 12.34), target(WP, 12.34)], [], 'accepted'],
    ['fly to a waypoint without a fix', 'fly-wp', { gpsFix: '' }, onWp(WP), [], [`flightTelemetry.preflight.needGpsFix(${M}.menu.flyHere)`], 'blocked'],

    ['fly to "47.1 8.5"', 'fly-coords', { dialog: { prompt: ['47.1 8.5', '25'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], reposition({ lat: 47.1, lng: 8.5 }, 25), target({ lat: 47.1, lng: 8.5 }, 25)], [], 'accepted'],
    ['fly to "47.1, 8.5"', 'fly-coords', { dialog: { prompt: ['47.1, 8.5', '25'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], reposition({ lat: 47.1, lng: 8.5 }, 25), target({ lat: 47.1, lng: 8.5 }, 25)], [], 'accepted'],
    ['fly to one number: nothing', 'fly-coords', { dialog: { prompt: ['47.1', '25'], confirm: [true] } }, undefined, [], [], 'cancelled'],

    ['takeoff: Guided first', 'takeoff', { dialog: { prompt: ['15'], confirm: [true] } }, undefined,
      [['SET_MODE', 4], ['NAV_TAKEOFF', 15]], [], 'accepted'],
    ['takeoff, Guided not taken', 'takeoff', { takesGuided: false, dialog: { prompt: ['15'], confirm: [true] } }, undefined,
      [['SET_MODE', 4]], [`flightTelemetry.guidedNotTaken(${M}.menu.takeoff)`], 'notTaken'],
    ['takeoff while armed', 'takeoff', { armed: true }, undefined, [], [`${M}.armedNow(${M}.menu.takeoff)`], 'refused'],
    ['takeoff, armed while asking', 'takeoff', { dialog: { prompt: ['15'], confirm: [true] }, onConfirm: (w) => { w.telemetry.armed = true } }, undefined,
      [], [`${M}.armedNow(${M}.menu.takeoff)`], 'refused'],
    ['takeoff without home', 'takeoff', { home: null }, undefined, [], [`flightTelemetry.preflight.needHome(${M}.menu.takeoff)`], 'blocked'],

    ['point the camera here', 'point-camera', { dialog: yes }, undefined, [['DO_SET_ROI_LOCATION', HERE.lat, HERE.lng, 0]], [], 'accepted'],
    ['point the camera here, not confirmed', 'point-camera', {}, undefined, [], [], 'cancelled'],
    ['point the camera to typed coordinates', 'point-camera-coords', { dialog: { prompt: ['47.2,8.6'], confirm: [true] } }, undefined,
      [['DO_SET_ROI_LOCATION', 47.2, 8.6, 0]], [], 'accepted'],
    ['point the camera to coordinates out of range', 'point-camera-coords', { dialog: { prompt: ['147.2, 8.6'], confirm: [true] } }, undefined,
      [], [], 'cancelled'],
    ['trigger the camera: no question', 'trigger-camera', {}, undefined, [['DO_DIGICAM_CONTROL']], [], 'accepted'],
    ['trigger the camera with the link down', 'trigger-camera', { linkUp: false }, undefined, [], [`${M}.offline`], 'offline'],
    ['cancel the camera aim', 'cancel-aim', { dialog: yes }, undefined, [['DO_SET_ROI_NONE']], [], 'accepted'],

    ['set home at the ground height there; home moves once accepted', 'set-home', { dialog: yes }, undefined,
      [['DO_SET_HOME', false, HERE.lat, HERE.lng, 512], ['home', HERE.lat, HERE.lng]], [], 'accepted'],
    ['set home without a ground height: the reported home altitude', 'set-home', { ground: null, vehicleHomeAlt: 480, dialog: yes }, undefined,
      [['DO_SET_HOME', false, HERE.lat, HERE.lng, 480], ['home', HERE.lat, HERE.lng]], [], 'accepted'],
    ['set home with no altitude known: refused', 'set-home', { ground: null, dialog: yes }, undefined, [], [`${M}.noHomeAltitude`], 'refused'],
    ['set home denied: home stays', 'set-home', { ack: 2, dialog: yes }, undefined, [['DO_SET_HOME', false, HERE.lat, HERE.lng, 512]], [], 'rejected'],
    ['set home, not confirmed', 'set-home', {}, undefined, [], [], 'cancelled'],

    ['set the current waypoint', 'set-current', { dialog: yes }, onWp(WP), [['MISSION_SET_CURRENT', 3]], [], 'done'],
    ['set the current waypoint, not taken up', 'set-current', { current: false, dialog: yes }, onWp(WP),
      [['MISSION_SET_CURRENT', 3]], ['mission.menu.setCurrentNoReply'], 'noReply'],
    ['set the current waypoint, link lost while asking', 'set-current', { dialog: yes, onConfirm: linkDrops }, onWp(WP),
      [], ['mission.menu.setCurrentOffline'], 'offline'],
    ['set the current waypoint, link down', 'set-current', { linkUp: false }, onWp(WP), [], [`${M}.offline`], 'offline'],

    ['add a waypoint, link down', 'add-wp', { linkUp: false }, undefined, [['addWaypoint', HERE.lat, HERE.lng]], [], 'done'],
    ['add a point of interest, trimmed', 'add-poi', { dialog: { prompt: ['  Tower <b>  '] } }, undefined,
      [['poi', { ...HERE, name: 'Tower <b>' }]], [], 'done'],
    ['add a point of interest without a name', 'add-poi', { dialog: { prompt: ['   '] } }, undefined, [], [], 'cancelled'],
    ['copy the coordinates', 'copy', { linkUp: false }, undefined, [['copy', '47.3977000, 8.5456000']], [], 'done'],
    ['copy the coordinates, clipboard refused', 'copy', { clipboardFails: true }, undefined, [], [], 'done'],
  ])('%s', async (_, action, setup, point, log, alerts, outcome) => {
    const w = world(setup)
    expect(await run(action, w, point)).toBe(outcome)
    expect(w.log).toEqual(log)
    expect(w.alerts).toEqual(alerts)
  })

  it.each([
    ['fly here offers the vehicle\'s altitude, then asks a warning', 'fly-here', {},
      [['prompt', `${M}.prompt.targetAlt`, '12.3'], ['confirm', `${M}.confirm.flyTo`, 'warning']]],
    ['fly here on the ground offers 20 m', 'fly-here', { onGround: true },
      [['prompt', `${M}.prompt.targetAlt`, '20'], ['confirm', `${M}.confirm.flyTo`, 'warning']]],
    ['takeoff offers 10 m', 'takeoff', {}, [['prompt', `${M}.prompt.takeoffAlt`, '10'], ['confirm', `${M}.confirm.takeoff`, 'warning']]],
    ['a camera aim asks to confirm the action by name', 'point-camera', {},
      [['confirm', `flightTelemetry.actionsPanel.doActionConfirm(${M}.menu.pointCamera)`, 'warning']]],
    ['set home asks a warning', 'set-home', {}, [['confirm', `${M}.confirm.setHome`, 'warning']]],
  ])('%s', async (_, action, { onGround }, asked) => {
    const w = world({ dialog: { prompt: ['10'], confirm: [true] } })
    if (onGround) w.telemetry.altitude = 0
    await run(action, w)
    expect(w.asked).toEqual(asked)
  })
})

describe('the menu\'s items', () => {
  // "-" disabled, "|" a divider.
  const shape = (items) => items.map((i) => (i.divider ? '|' : `${i.action}${i.disabled ? '-' : ''}`))

  it.each([
    ['the map, linked', { connected: true }, ['add-wp', 'fly-here', 'fly-coords', 'takeoff', '|', 'point-camera', 'point-camera-coords',
      'trigger-camera', 'cancel-aim', '|', 'set-home', 'add-poi', 'copy']],
    ['a waypoint, linked and armed', { wpSeq: 3, connected: true, armed: true }, ['set-current', 'fly-wp', 'fly-here', 'fly-coords', 'takeoff-', '|',
      'point-camera', 'point-camera-coords', 'trigger-camera', 'cancel-aim', '|', 'set-home', 'add-poi', 'copy']],
    ['the map, link down', { connected: false }, ['add-wp', 'fly-here-', 'fly-coords-', 'takeoff-', '|', 'point-camera-', 'point-camera-coords-',
      'trigger-camera-', 'cancel-aim-', '|', 'set-home-', 'add-poi', 'copy']],
  ])('on %s', (_, context, expected) => {
    expect(shape(menuItems({ ...context, t }))).toEqual(expected)
  })

  it('names the waypoint in its items', () => {
    const label = (action) => menuItems({ wpSeq: 7, connected: true, t: catalogue.t }).find((i) => i.action === action).label
    expect([label('set-current'), label('fly-wp')]).toEqual(['Set Current WP 7', 'Fly to WP 7'])
  })
})

describe('the fence tools', () => {
  it.each([
    ['a circle, uploaded', (d) => circleFence(d), { dialog: { prompt: ['150'], confirm: [true] } },
      [['setFenceCircle', 150], ['uploadFence']], [], 'uploaded'],
    ['a circle, upload failing', (d) => circleFence(d), { uploadError: 'no answer', dialog: { prompt: ['150'], confirm: [true] } },
      [['setFenceCircle', 150], ['uploadFence']], [`${M}.fenceUploadFailed`], 'failed'],
    ['a circle kept on the map', (d) => circleFence(d), { dialog: { prompt: ['150'], confirm: [false] } }, [['setFenceCircle', 150]], [], 'kept'],
    ['a circle with no vehicle linked: not offered for upload', (d) => circleFence(d), { linkUp: false, dialog: { prompt: ['150'] } },
      [['setFenceCircle', 150]], [], 'kept'],
    ['a circle without home: refused before asking', (d) => circleFence(d), { home: null, dialog: { prompt: ['150'] } },
      [], [`${M}.circleNeedsHome`], 'refused'],
    ['a circle of no radius', (d) => circleFence(d), { dialog: { prompt: ['-3'] } }, [], [], 'cancelled'],
    ['a polygon replaces the fence in order', (d) => polygonFence([{ lat: 1, lng: 2 }, { lat: 3, lng: 4 }, { lat: 5, lng: 6 }], d), { dialog: { confirm: [true] } },
      [['clearFence'], ['addFencePoint', 1, 2], ['addFencePoint', 3, 4], ['addFencePoint', 5, 6], ['uploadFence']], [], 'uploaded'],
    ['delete, linked', (d) => deleteFence(d), { dialog: { confirm: [true] } }, [['clearFence'], ['MISSION_CLEAR_ALL', 1]], [], 'deleted'],
    ['delete, link down: the plan only', (d) => deleteFence(d), { linkUp: false, dialog: { confirm: [true] } }, [['clearFence']], [], 'deleted'],
    ['delete, clearing failing', (d) => deleteFence(d), { clearError: 'closed', dialog: { confirm: [true] } },
      [['clearFence']], [`${M}.fenceClearFailed`], 'failed'],
    ['delete, not confirmed', (d) => deleteFence(d), {}, [], [], 'cancelled'],
  ])('%s', async (_, act, setup, log, alerts, outcome) => {
    const w = world(setup)
    expect(await act(w.deps)).toBe(outcome)
    expect(w.log).toEqual(log)
    expect(w.alerts).toEqual(alerts)
  })

  it('asks before deleting as a danger', async () => {
    const w = world()
    await deleteFence(w.deps)
    expect(w.asked).toEqual([['confirm', `${M}.confirm.deleteFence`, 'danger']])
  })
})

describe('the ground height for a new home', () => {
  beforeEach(() => vi.useFakeTimers())
  afterEach(() => vi.useRealTimers())

  // A terrain store whose service answers `answer` (a value, or never).
  function terrain(known, answer) {
    const heights = new Map(known === undefined ? [] : [['here', known]])
    return {
      fetches: 0,
      get: () => heights.get('here'),
      fetchFor() {
        this.fetches++
        if (answer === 'never') return new Promise(() => {})
        heights.set('here', answer)
        return Promise.resolve()
      },
    }
  }

  it.each([
    ['known', terrain(431.5), 431.5, 0],
    ['known to be missing', terrain(null), null, 0],
    ['fetched', terrain(undefined, 512), 512, 1],
    ['not answered in time', terrain(undefined, 'never'), null, 1],
  ])('%s', async (_, store, height, fetches) => {
    const found = groundElevation(store, HERE.lat, HERE.lng)
    await vi.advanceTimersByTimeAsync(ELEVATION_WAIT_MS)
    expect(await found).toBe(height)
    expect(store.fetches).toBe(fetches)
  })
})
