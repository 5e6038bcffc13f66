import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { reactive } from 'vue'
import { loadLocaleMessages, t, te } from '../../../locales/index.js'
import { installCommands } from '../../../services/mavlink/commands.js'
import { getFlightModeKey } from '../../../stores/telemetry.js'
import { doActionsFor, modeNumberName, runControl, waypointOptions } from './flightActions.js'

const ANSWER = { accepted: 0, denied: 2, silent: -1 }
const trimZeros = (values) => {
  const list = [...values]
  while (list.length && list.at(-1) === 0) list.pop()
  return list
}

// The real sends of the MAVLink service over a recorder; tracked sends resolve to the scripted
// answer, and a mode is shown by the heartbeat only when the vehicle accepts.
function fakeWorld({ armed = false, answer = 'accepted', link = 'up', prompts = [], confirm = true } = {}) {
  const wire = []
  const asked = []
  const telemetry = reactive({
    armed, flightMode: 'stabilize', autopilotType: 3, vehicleType: 'copter', gpsFix: '3D Fix',
    position: { lat: 47.1, lng: 8.5 }, gpsAltMsl: 488.26,
  })
  const service = {
    _pendingCommands: new Map(),
    _target: () => ({ target_system: 1, target_component: 1 }),
    notifyCommandAck() {},
    _send(message) {
      if (message.name === 'SET_MODE') {
        wire.push(['SET_MODE', message.custom_mode])
        if (answer === 'accepted') telemetry.flightMode = getFlightModeKey(3, 'copter', message.custom_mode)
      } else if (message.name === 'SET_POSITION_TARGET_GLOBAL_INT') {
        wire.push([message.name, message.coordinate_frame, message.type_mask, message.lat_int, message.lon_int, message.alt])
      } else {
        wire.push([message.name])
      }
    },
  }
  installCommands(service, { activeDevice: () => ({ telemetry }) })
  service._sendCommandAck = (command, ...params) => {
    wire.push(['COMMAND_LONG', command, ...trimZeros(params.slice(0, 7))])
    return Promise.resolve(ANSWER[answer])
  }
  service._sendCommandIntAck = (frame, command, current, autocontinue, ...params) => {
    wire.push(['COMMAND_INT', frame, command, ...params.slice(0, 7)])
    return Promise.resolve(ANSWER[answer])
  }
  const world = {
    wire,
    asked,
    telemetry,
    link,
    mission: reactive({
      homePosition: { lat: 47.1, lng: 8.5, alt: 480 },
      setCurrentOnFC: (seq) => wire.push(['setCurrentOnFC', seq]),
    }),
    dialog: {
      alert: async (message) => { asked.push(['alert', message]) },
      prompt: async (message, initial) => {
        asked.push(['prompt', message, initial])
        return prompts.shift() ?? null
      },
      confirm: async (message, options) => {
        asked.push(['confirm', message, options.variant])
        return typeof confirm === 'function' ? confirm() : confirm
      },
    },
  }
  world.context = { service, mission: world.mission, telemetry, dialog: world.dialog, t, te, canSend: () => world.link === 'up' }
  world.run = (id, arg) => runControl(id, world.context, arg)
  return world
}

// Runs a control while the fake clock moves on, so that a mode wait can end.
async function settle(promise) {
  let outcome
  promise.then((value) => { outcome = { value } })
  for (let i = 0; i < 10 && !outcome; i++) await vi.advanceTimersByTimeAsync(1000)
  return outcome.value
}

const confirmed = (text, variant = 'warning') => ['confirm', text, variant]
const doConfirm = (action, variant) => confirmed(`Confirm executing "${action}"?`, variant)
const refusedArmed = (action) => `Cannot execute "${action}" while the vehicle is armed. Disarm first.`

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => vi.useFakeTimers())
afterEach(() => vi.useRealTimers())

describe('what each control sends and asks', () => {
  // control, its argument, what the user types, refused when the vehicle is (and the alert, or none),
  // what goes out, what the user is asked, what the runner hands back (tracked: the vehicle's answer).
  const CONTROLS = [
    ['arm', undefined, [], null, [['COMMAND_LONG', 400, 1]],
      [confirmed('Confirm arming the vehicle? Ensure the area is clear.')], 'tracked'],
    ['disarm', undefined, [], null, [['COMMAND_LONG', 400]], [confirmed('Confirm disarming the vehicle?')], 'tracked'],
    ['forceDisarm', undefined, [], ['disarmed', null], [['COMMAND_LONG', 400, 0, 21196]],
      [confirmed('Force disarm will immediately stop motors. For emergency use only! Continue?', 'danger')], 'tracked'],
    ['mode', { id: 5, key: 'loiter' }, [], null, [['SET_MODE', 5]], [confirmed('Confirm switching to Loiter mode?')], 'mode'],
    ['setWp', 3, [], null, [['setCurrentOnFC', 3]], [confirmed('Confirm switching to WP 3?')], 'sent'],
    ['restartMission', undefined, [], null, [['setCurrentOnFC', 0]],
      [confirmed('Confirm resetting mission to the first waypoint?')], 'sent'],
    ['changeSpeed', undefined, ['7.5'], null, [['COMMAND_LONG', 178, 0, 7.5, -1]],
      [['prompt', 'Enter target speed (m/s):', '5'], doConfirm('Change Speed')], 'tracked'],
    ['changeAlt', undefined, ['30'], null, [['SET_POSITION_TARGET_GLOBAL_INT', 6, 4088, 471000000, 85000000, 30]],
      [['prompt', 'Enter target altitude (meters):', '50'], doConfirm('Change Alt')], 'sent'],
    ['setHome', undefined, [], null, [['COMMAND_INT', 0, 179, 1, 0, 0, 0, 0, 0, 0]],
      [confirmed('Set current position as Home?')], 'tracked'],
    ['setHomeAlt', undefined, ['500.5'], null, [['COMMAND_INT', 0, 179, 0, 0, 0, 0, 471000000, 85000000, 500.5]],
      [['prompt', 'Enter Home altitude (meters):', '488.3'], doConfirm('Set Home Alt')], 'tracked'],
    ['preflightCal', undefined, [], ['armed', refusedArmed('Preflight Calibration')], [['COMMAND_LONG', 241, 1, 0, 1]],
      [doConfirm('Preflight Calibration')], 'tracked'],
    ['missionStart', undefined, [], null, [['COMMAND_LONG', 300]], [doConfirm('Mission Start')], 'tracked'],
    ['triggerCamera', undefined, [], null, [['COMMAND_LONG', 203, 0, 0, 0, 0, 1]], [], 'tracked'],
    ['setServo', undefined, ['10', '1900'], null, [['COMMAND_LONG', 183, 10, 1900]],
      [['prompt', 'Enter servo channel number:', '9'], ['prompt', 'Enter PWM value:', '1500'], doConfirm('Set Servo')], 'tracked'],
    ['setRelay', undefined, ['2', '0'], null, [['COMMAND_LONG', 181, 2]],
      [['prompt', 'Enter relay number:', '0'], ['prompt', 'Enter state (1=ON, 0=OFF):', '1'], doConfirm('Set Relay')], 'tracked'],
    ['parachute', undefined, [], null, [['COMMAND_LONG', 208, 2]], [doConfirm('Release Parachute')], 'tracked'],
    ['engineStart', undefined, [], null, [['COMMAND_LONG', 223, 1]], [doConfirm('Engine Start')], 'tracked'],
    ['engineStop', undefined, [], null, [['COMMAND_LONG', 223]], [doConfirm('Engine Stop')], 'tracked'],
    ['gripper', undefined, [], null, [['COMMAND_LONG', 211, 1]], [doConfirm('Release Gripper')], 'tracked'],
    ['batteryReset', undefined, [], null, [['COMMAND_LONG', 42651, 255, 100]], [doConfirm('Battery Reset')], 'tracked'],
    ['formatSd', undefined, [], ['armed', refusedArmed('Format SD Card')], [['COMMAND_LONG', 526, 1, 1]],
      [doConfirm('Format SD Card')], 'tracked'],
    ['scriptingStop', undefined, [], null, [['COMMAND_LONG', 42701, 2]], [doConfirm('Stop Scripting')], 'tracked'],
    ['scriptingRestart', undefined, [], null, [['COMMAND_LONG', 42701, 3]], [doConfirm('Restart Scripting')], 'tracked'],
    ['terminate', undefined, [], null, [['COMMAND_LONG', 185, 1]], [doConfirm('Terminate Flight', 'danger')], 'tracked'],
    ['reboot', undefined, [], ['armed', refusedArmed('Reboot FC')], [['COMMAND_LONG', 246, 1]], [doConfirm('Reboot FC')], 'tracked'],
  ]
  const CASES = CONTROLS.flatMap((row) => ['accepted', 'denied', 'silent'].flatMap((answer) =>
    ['up', 'down'].flatMap((link) => ['disarmed', 'armed'].map((armedState) => [row[0], answer, link, armedState, row]))))

  it.each(CASES)('%s, vehicle answer %s, link %s, %s', async (control, answer, link, armedState, row) => {
    const [, arg, typed, refusedWhen, sends, questions, kind] = row
    const world = fakeWorld({ armed: armedState === 'armed', answer, link, prompts: [...typed] })
    const outcome = await settle(world.run(control, arg))
    if (link === 'down') {
      expect([outcome, world.wire, world.asked]).toEqual(['offline', [], []])
    } else if (refusedWhen?.[0] === armedState) {
      expect([outcome, world.wire, world.asked]).toEqual(['refused', [], refusedWhen[1] ? [['alert', refusedWhen[1]]] : []])
    } else {
      // Refusals and silence of tracked commands are the frame's notice; a mode not taken is told here.
      const notTaken = kind === 'mode' && answer !== 'accepted'
        ? [['alert', 'The vehicle did not switch to Loiter mode within 3 s; it still reports Stabilize.']] : []
      // The frame's notice leaves calibrations out, so the panel tells this one itself.
      const calibrationAnswer = control === 'preflightCal' && answer !== 'accepted'
        ? [['alert', `"Preflight Calibration" was not carried out: ${answer === 'denied' ? 'Denied' : 'No response from FC'}`]] : []
      expect(world.wire).toEqual(sends)
      expect(world.asked).toEqual([...questions, ...notTaken, ...calibrationAnswer])
      const expected = { tracked: ANSWER[answer], sent: 'sent', mode: answer === 'accepted' ? 'taken' : 'notTaken' }[kind]
      expect(outcome).toBe(expected)
    }
  })
})

describe('entries, cancels and preconditions', () => {
  it.each([
    ['changeSpeed', ['0']], ['changeSpeed', ['-2']], ['changeSpeed', ['fast']], ['changeSpeed', ['']],
    ['changeAlt', ['']], ['changeAlt', ['12m']], ['setHomeAlt', ['  ']],
    ['setServo', ['9.5']], ['setServo', ['0']], ['setServo', ['9', 'x']], ['setRelay', ['1', '2']], ['setRelay', ['-1']],
  ])('%s with the entries %j sends nothing and asks no more', async (control, typed) => {
    const world = fakeWorld({ prompts: [...typed] })
    expect(await world.run(control)).toBe('invalid')
    expect(world.wire).toEqual([])
    expect(world.asked.map(([kind]) => kind)).toEqual(typed.map(() => 'prompt'))
  })

  it.each([
    ['a cancelled prompt', 'changeSpeed', { prompts: [] }],
    ['a cancelled second prompt', 'setServo', { prompts: ['9'] }],
    ['a declined confirmation', 'arm', { confirm: false }],
    ['a declined confirmation after the prompt', 'changeAlt', { prompts: ['40'], confirm: false }],
  ])('%s ends %s without sending', async (_, control, options) => {
    const world = fakeWorld(options)
    expect(await world.run(control)).toBe('cancelled')
    expect(world.wire).toEqual([])
  })

  it.each([
    ['without a 3-D fix', { gpsFix: '2D Fix' }, {},
      'Cannot execute "Change Alt": GPS 3D fix required (current: 2D Fix). Wait for GPS lock and retry.'],
    ['without a home', {}, { homePosition: { lat: 0, lng: 0, alt: null } },
      'Cannot execute "Change Alt": Home position not set. Arm once with good GPS, or click "Set Home" to establish a Home.'],
    ['without a known position', { position: { lat: null, lng: null } }, {},
      'Cannot execute "Change Alt": the vehicle\'s position is not known yet.'],
  ])('Change Alt %s says why and asks nothing', async (_, telemetry, mission, alert) => {
    const world = fakeWorld({ prompts: ['30'] })
    Object.assign(world.telemetry, telemetry)
    Object.assign(world.mission, mission)
    expect(await world.run('changeAlt')).toBe('refused')
    expect([world.wire, world.asked]).toEqual([[], [['alert', alert]]])
  })

  it('Set Home Alt without a home says so and asks nothing', async () => {
    const world = fakeWorld({ prompts: ['30'] })
    world.mission.homePosition = { lat: 0, lng: 0, alt: null }
    expect(await world.run('setHomeAlt')).toBe('refused')
    expect(world.asked).toEqual([['alert', expect.stringContaining('Cannot execute "Set Home Alt": Home position not set.')]])
  })

  it('offers the GPS altitude 0 as 0 for the home altitude', async () => {
    const world = fakeWorld()
    world.telemetry.gpsAltMsl = 0
    await world.run('setHomeAlt')
    expect(world.asked[0]).toEqual(['prompt', 'Enter Home altitude (meters):', '0'])
  })
})

describe('what changes while a dialog is open', () => {
  it('sends nothing when the link goes while the confirmation is open', async () => {
    const world = fakeWorld({ confirm: () => { world.link = 'down'; return true } })
    expect(await world.run('arm')).toBe('offline')
    expect(world.wire).toEqual([])
  })

  it('refuses a reboot when the vehicle armed while the confirmation was open', async () => {
    const world = fakeWorld({ confirm: () => { world.telemetry.armed = true; return true } })
    expect(await world.run('reboot')).toBe('refused')
    expect(world.wire).toEqual([])
    expect(world.asked.at(-1)).toEqual(['alert', refusedArmed('Reboot FC')])
  })

  it('drops the force disarm when the vehicle disarmed meanwhile', async () => {
    const world = fakeWorld({ armed: true, confirm: () => { world.telemetry.armed = false; return true } })
    expect(await world.run('forceDisarm')).toBe('refused')
    expect(world.wire).toEqual([])
  })

  it('tells nothing of a mode not taken once the link is gone or the page left', async () => {
    const world = fakeWorld({ answer: 'silent' })
    const outcome = world.run('mode', { id: 6 })
    await vi.advanceTimersByTimeAsync(1000)
    world.link = 'down'
    expect(await settle(outcome)).toBe('notTaken')
    expect(world.wire).toEqual([['SET_MODE', 6]])
    expect(world.asked.map(([kind]) => kind)).toEqual(['confirm'])
  })
})

describe('mode list', () => {
  it.each([
    [6, 'Confirm switching to RTL mode?'],
    [99, 'Confirm switching to Mode 99 mode?'],
  ])('asks for mode number %i by its name', async (id, question) => {
    const world = fakeWorld({ confirm: false })
    await world.run('mode', { id })
    expect(world.asked).toEqual([confirmed(question)])
  })

  it.each([[undefined], [{ id: NaN }], [{ id: 2.5 }], [{ id: -1 }]])('does nothing for the choice %j', async (arg) => {
    const world = fakeWorld()
    expect(await world.run('mode', arg)).toBe('refused')
    expect([world.wire, world.asked]).toEqual([[], []])
  })

  it('names a PX4 mode number through the PX4 table', () => {
    const i18n = { t, te }
    expect(modeNumberName({ autopilotType: 12, vehicleType: 'copter' }, 3 << 16, i18n)).toBe(t('flightModes.posCtl.name'))
  })
})

describe('lists', () => {
  it.each([
    ['px4', ['missionStart', 'triggerCamera', 'setServo', 'parachute', 'gripper', 'formatSd', 'terminate', 'reboot']],
    ['ardupilot', ['preflightCal', 'missionStart', 'triggerCamera', 'setServo', 'setRelay', 'parachute', 'engineStart',
      'engineStop', 'gripper', 'batteryReset', 'formatSd', 'scriptingStop', 'scriptingRestart', 'terminate', 'reboot']],
  ])('the %s plugin offers its do actions', (id, actions) => {
    expect(doActionsFor({ id }).map((action) => action.id)).toEqual(actions)
  })

  it('offers every do action without a plugin', () => {
    expect(doActionsFor(null)).toHaveLength(doActionsFor({ id: 'ardupilot' }).length)
  })

  it('lists waypoints by number, with the altitude where there is one', () => {
    expect(waypointOptions([{ seq: 1, alt: 49.6 }, { seq: 4 }], t)).toEqual([
      { value: 1, text: '1 @ 50m' }, { value: 4, text: '4' },
    ])
  })
})
