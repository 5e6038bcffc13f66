// The quick setup wizard by clicks: a copter fresh from the box (FRAME_CLASS 0, no motor parameters
// until a frame is set) prompts for setup and "Open wizard" opens step 1; a frame is picked, written
// after the confirmation list, rebooted when asked and read again, after which the motors step shows
// the parameters the new frame brought; a rover walks its 13 steps to the calibration hints; a
// submarine gets the page that says the wizard does not serve it.

import assert from 'node:assert/strict'

import { addParamServer } from '../../peers/vehicle/params.mjs'
import { unsetCopter } from '../../peers/vehicle/setupRules.mjs'
import { openLink } from '../../peers/vehicle/vehicle.mjs'
import { clickOnPage, KEYS, noOverlay, sleep, until } from '../webdriver.mjs'
import { connectToVehicle } from '../walks.mjs'

const PEER_LIFETIME_MS = 10 * 60 * 1000
const MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN = 246
const ROVER_STEPS = ['Mounting', 'Serial Ports', 'RC Protocol', 'GPS & EKF', 'Compass', 'Flight Modes', 'Failsafe',
  'Safety Checks', 'Battery Monitor', 'Cruise & Navigation', 'Geofence', 'Logging', 'Calibration']

const MAV_TYPE_SUBMARINE = 12
const SUB_SET = [{ name: 'SYSID_THISMAV', type: 4, value: 1 }, { name: 'FRAME_CONFIG', type: 2, value: 1 }]

const vehicles = {}

const state = (s) => s.value(() => {
  const { store, router } = window.__e2eStores
  const p = store('parameters')
  return {
    status: store('connection').status,
    route: router.currentRoute.value.name,
    complete: p.isComplete && !p.loading,
    count: p.params.length,
    staged: Object.keys(p.modifiedParams),
    names: p.params.filter((r) => r.name.startsWith('MOT_PWM')).map((r) => r.name),
    vehicleType: store('telemetry').vehicleType,
  }
})
const text = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const all = (s, css, attribute) => s.value((c, a) => window.__e2ePage.all(c, a), css, attribute)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => {
  const got = await text(s, css)
  return got?.includes(want) ? got : null
}, ms)

async function startVehicle(name, { identity, type, params }) {
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
  // Down long enough after a reboot for the program to see the link go quiet.
  const vehicle = link.addVehicle({ systemId: 1, identity, type, rebootDownMs: 4000 })
  const server = addParamServer(vehicle, params)
  vehicles[name] = { link, vehicle, server, stop: () => link.close() }
  return vehicles[name]
}

const connect = (s, vehicle) => connectToVehicle(s, vehicle)

// The picker of a row's enum, and the card of one of its values.
async function pick(s, param, value) {
  await noOverlay(s)
  await s.clickOn(`[data-field=${param}] .qf-pick`)
  await s.waitFor('[data-test=qs-picker]')
  await s.clickOn(`[data-test=qs-picker] [data-value="${value}"]`)
  await noOverlay(s)
}

const stepTitle = (s) => text(s, '[data-test=qs-step-title]')
async function next(s) {
  const before = await stepTitle(s)
  await clickOnPage(s, '[data-test=qs-main][data-action=next]')
  return until('the next step', async () => {
    const now = await stepTitle(s)
    return now !== before ? now : null
  })
}

// The navigation has no entry of its own for the wizard: Basic configuration leads to it.
async function openWizard(s) {
  if ((await state(s)).route !== 'basicConfig') await clickOnPage(s, '[data-nav=basicConfig]')
  await clickOnPage(s, '[data-test=basic-goto-quick]')
  await until('the wizard', async () => (await state(s)).route === 'quickSetup')
  await s.waitFor('[data-test=qs-step-title]', { ms: 15000 })
}

// By the sidebar when the step was reached before, else by Next until it is there.
async function jumpTo(s, stepId) {
  for (let guard = 0; guard < 20; guard++) {
    const at = await s.value(() => document.querySelector('.qs-step-body')?.dataset.step ?? null)
    if (at === stepId) return
    const reachable = await s.value((id) => document.querySelector(`[data-test=qs-sidebar] [data-step=${id}]`)?.disabled === false, stepId)
    if (reachable) await clickOnPage(s, `[data-test=qs-sidebar] [data-step=${stepId}]`)
    else await next(s)
    await sleep(50)
  }
  throw new Error(`no way to the ${stepId} step`)
}

export const paths = {
  'a copter without a frame prompts for setup and "Open wizard" opens the wizard at step 1': async ({ session: s, peers }) => {
    const copter = await startVehicle('copter', { identity: 'arducopter', params: unsetCopter() })
    peers.push(copter.stop)
    await connect(s, copter)
    await s.waitFor('[data-test=setup-prompt]', { ms: 15000 })
    await s.clickOn('[data-test=sp-open]')
    await until('the wizard', async () => (await state(s)).route === 'quickSetup')
    await waitText(s, '[data-test=qs-step-title]', 'Frame', 15000)
    assert.equal(await text(s, '[data-test=qs-count]'), 'Step 1 of 15')
    assert.equal((await all(s, '[data-test=qs-sidebar] [data-step]')).length, 15)
  },

  'the copter\'s frame is picked, written after the list, rebooted when asked and read again, then Next': async ({ session: s }) => {
    const { link, server } = vehicles.copter
    assert.deepEqual((await state(s)).names, [], 'no motor parameters before a frame is set')
    await pick(s, 'FRAME_CLASS', 2)
    // A hexa takes Plus or X only.
    await s.clickOn('[data-field=FRAME_TYPE] .qf-pick')
    assert.deepEqual(await all(s, '[data-test=qs-picker] [data-value]', 'data-value'), ['0', '1'])
    await s.clickOn('[data-test=qs-picker] [data-value="0"]')
    await noOverlay(s)
    assert.deepEqual((await state(s)).staged.sort(), ['FRAME_CLASS', 'FRAME_TYPE'])

    await clickOnPage(s, '[data-test=qs-main][data-action=write]')
    await s.waitFor('[data-test=param-write-confirm]')
    assert.deepEqual(await all(s, '[data-test=param-write-confirm] tr[data-name]', 'data-name'), ['FRAME_CLASS', 'FRAME_TYPE'])
    assert.equal(server.get('FRAME_CLASS').value, 0, 'nothing is written before the list is confirmed')
    const since = link.mark()
    await s.clickOn('[data-test=param-write-confirm-ok]')

    await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
    assert.equal(link.frames({ command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since }).length, 0, 'no reboot before it is asked for')
    assert.deepEqual([server.get('FRAME_CLASS').value, server.get('FRAME_TYPE').value], [2, 0])
    await s.clickOn('[data-test=param-write-reboot-now]')

    await until('the reboot command', () => link.frames({ command: MAV_CMD_PREFLIGHT_REBOOT_SHUTDOWN }, { since }).length > 0)
    // The re-read after the reboot brings the hexa's motor parameters.
    await until('the list read again with the motor parameters', async () => {
      const st = await state(s)
      return st.complete && st.names.includes('MOT_PWM_TYPE') && st.count === server.params().length
    }, 45000)
    await until('the wizard no longer busy', () => s.value(() => !document.querySelector('.bm-overlay')), 15000)
    await waitText(s, '[data-test=qs-main]', 'Next')
    assert.equal(await text(s, '[data-test=qs-step-title]'), 'Frame', 'a write never advances the step by itself')
    assert.equal(await next(s), 'Motors / ESC')
    await s.waitFor('[data-row=MOT_PWM_TYPE]')
  },

  'a rover walks its 13 steps to the calibration hints': async ({ session: s, peers }) => {
    const rover = await startVehicle('rover', { identity: 'ardurover', params: { set: 'rover' } })
    peers.push(rover.stop)
    await connect(s, rover)
    await waitText(s, '[data-test=qs-step-title]', 'Mounting', 15000)
    assert.equal(await text(s, '[data-test=qs-count]'), 'Step 1 of 13')
    const seen = [await stepTitle(s)]
    for (let i = 1; i < ROVER_STEPS.length; i++) seen.push(await next(s))
    assert.deepEqual(seen, ROVER_STEPS)
    assert.deepEqual(await all(s, '[data-test=qs-step-hint] li'), [
      'RC channel endpoint calibration', 'Accelerometer 6-orientation calibration', 'Level calibration (vehicle sitting level)',
      'Compass calibration (away from magnetic interference)',
    ])
    await waitText(s, '[data-test=qs-main]', 'Back to start')
    await clickOnPage(s, '[data-test=qs-main]')
    await waitText(s, '[data-test=qs-step-title]', 'Mounting')
  },
}

export async function looks(ctx) {
  const { session: s, look } = ctx
  const rover = vehicles.rover
  const now = await state(s)
  if (now.status !== 'connected' || now.vehicleType !== 'rover') await connect(s, rover)
  if ((await state(s)).route !== 'quickSetup') await openWizard(s)

  await jumpTo(s, 'orientation')
  await look('wizard-table', {})
  await jumpTo(s, 'compass')
  await look('wizard-picker', {
    open: () => s.clickOn('[data-field=COMPASS_USE] .qf-pick').then(() => s.waitFor('[data-test=qs-picker]')),
    close: async () => {
      await s.pressKeys(KEYS.Escape)
      await noOverlay(s)
    },
  })
  await jumpTo(s, 'serial')
  await look('wizard-serial', {})
  await jumpTo(s, 'modes')
  await look('wizard-modes', {})
  await jumpTo(s, 'safety')
  await look('wizard-bits', {})
  await jumpTo(s, 'calibration')
  await look('wizard-hint', {})

  // A change for the confirmation list (dismissed), then one that needs a reboot for the question
  // (answered Later); each flips the vehicle's value, so the Chinese looks change it back.
  await jumpTo(s, 'compass')
  await pick(s, 'COMPASS_AUTODEC', rover.server.get('COMPASS_AUTODEC').value === 1 ? 0 : 1)
  await look('wizard-confirm', {
    open: () => s.clickOn('[data-test=qs-main][data-action=write]').then(() => s.waitFor('[data-test=param-write-confirm]')),
    close: async () => {
      await s.pressKeys(KEYS.Escape)
      await noOverlay(s)
    },
  })
  await jumpTo(s, 'fence')
  await pick(s, 'FENCE_ENABLE', rover.server.get('FENCE_ENABLE').value === 1 ? 0 : 1)
  await clickOnPage(s, '[data-test=qs-main][data-action=write]')
  await s.clickOn('[data-test=param-write-confirm-ok]')
  await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
  await look('wizard-reboot-question', {})
  await s.clickOn('[data-test=param-write-later]')
  await noOverlay(s)

  // A submarine is not served: the page says so and points to Basic Config.
  const sub = vehicles.sub ?? await startVehicle('sub', { identity: 'arducopter', type: MAV_TYPE_SUBMARINE, params: { set: SUB_SET } })
  if (!ctx.peers.includes(sub.stop)) ctx.peers.push(sub.stop)
  await connect(s, sub)
  await s.waitFor('[data-test=qs-unsupported]')
  await look('wizard-unsupported', {})
}
