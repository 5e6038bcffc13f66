// The PX4 setup page in the real window, by clicks and keys against a PX4 quad and its motor peer:
// an airframe picked from the catalogue, written with the bar, Reboot FC confirmed and waited out;
// a motor test confirmed with both ticks and stopped by Stop All; a second one left mid-spin by
// going to another page, the vehicle's motor timeline showing every motor stopped by zero commands.
// looks(): each tab, the motor-test confirmation and the reboot question.

import assert from 'node:assert/strict'

import { addMotors } from '../../peers/vehicle/motors.mjs'
import { addParamServer } from '../../peers/vehicle/params.mjs'
import { openLink } from '../../peers/vehicle/vehicle.mjs'
import { answerDialog, clickOnPage, dialogMessage, noOverlay, typeInto, until, writeFromBar } from '../webdriver.mjs'
import { connectToVehicle } from '../walks.mjs'

const PEER_LIFETIME_MS = 10 * 60 * 1000
const MOTORS = [1, 2, 3, 4]
const TABS = ['Frame', 'Flight Modes', 'Failsafe', 'Mission', 'EKF', 'Telemetry', 'OSD', 'Motor Test']
const REBOOT = 246

let link = null
let vehicle = null
let server = null
let motors = null

const read = (s) => s.value(() => {
  const { store, router } = window.__e2eStores
  const p = store('parameters')
  const c = store('connection')
  return {
    status: c.status,
    port: c.activeConfig?.port,
    route: router.currentRoute.value.name,
    complete: p.isComplete && !p.loading,
    count: p.params.length,
    staged: Object.fromEntries(p.modifiedList.map((row) => [row.name, row.newValue])),
    tabs: [...document.querySelectorAll('[data-test=px4-setup-page] [role=tab]')].map((el) => el.innerText.trim()),
    activeTab: document.querySelector('[data-test=px4-setup-page] [role=tab][aria-selected=true]')?.innerText.trim() ?? null,
  }
})
const textOf = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => ((await textOf(s, css))?.includes(want) ? true : null), ms)

async function startVehicle(ctx) {
  link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
  ctx.peers.push(() => link.close())
  // Down long enough after a reboot for the program to see the heartbeat stop.
  vehicle = link.addVehicle({ systemId: 1, identity: 'px4', rebootDownMs: 4000 })
  server = addParamServer(vehicle, { set: 'px4-quad' })
  motors = addMotors(vehicle, { motors: MOTORS.length })
}

async function connect(ctx) {
  await connectToVehicle(ctx.session, { link, server })
  await noOverlay(ctx.session)
}

async function openPage(ctx) {
  const s = ctx.session
  if ((await read(s)).route !== 'px4Setup') await clickOnPage(s, '[data-nav=px4Setup]')
  await until('the PX4 setup page', async () => (await read(s)).route === 'px4Setup')
  await s.waitFor('[data-test=px4-setup-page]')
}

async function openTab(s, label) {
  await clickOnPage(s, "button[@role='tab']", { text: label })
  await until(`the ${label} tab`, async () => (await read(s)).activeTab === label)
}

// Presses a motor, ticks what the confirmation asks for and spins it.
async function spinFromPage(s, motor, { throttle, duration }) {
  await typeInto(s, '[data-test=motor-test-throttle]', String(throttle), { commit: false })
  await typeInto(s, '[data-test=motor-test-duration]', String(duration), { commit: false })
  await clickOnPage(s, `[data-motor="${motor}"]`)
  await s.waitFor('[data-test=motor-test-confirm]')
  assert.equal(await spinAllowed(s), false, 'Spin waits for the propellers tick')
  await s.clickOn('[data-test=motor-test-props-off]')
  if (throttle > 30) {
    assert.equal(await spinAllowed(s), false, 'above 30 % Spin waits for the second tick')
    await s.clickOn('[data-test=motor-test-high-throttle]')
  }
  await s.clickOn('[data-test=motor-test-spin]')
  await noOverlay(s)
}

const spinAllowed = (s) => s.value(() => !document.querySelector('[data-test=motor-test-spin]').disabled)
const spinningMotors = () => motors.spinning().map((m) => m.motor)

export const paths = {
  'a PX4 quad shows its tabs and its airframe by name': async (ctx) => {
    const s = ctx.session
    await startVehicle(ctx)
    await connect(ctx)
    await openPage(ctx)
    await until('every tab', async () => JSON.stringify((await read(s)).tabs) === JSON.stringify(TABS))
    await waitText(s, '[data-test=px4-airframe-tag]', 'Generic Quadcopter X')
  },

  'an airframe picked from the catalogue is written with the bar and takes effect after Reboot FC': async (ctx) => {
    const s = ctx.session
    await clickOnPage(s, '[data-airframe="4015"]')
    await until('SYS_AUTOSTART staged', async () => Number((await read(s)).staged.SYS_AUTOSTART) === 4015)
    await writeFromBar(s)
    await until('the airframe on the vehicle', () => server.values().SYS_AUTOSTART === 4015)
    await waitText(s, '[data-test=px4-airframe-tag]', 'HolyBro X500 V2')

    const mark = vehicle.mark()
    await clickOnPage(s, '[data-test=px4-reboot]')
    assert.equal(await until('the reboot question', () => dialogMessage(s)), 'Reboot the flight controller now? Connection will be lost.')
    assert.equal(vehicle.frames({ name: 'COMMAND_LONG', command: REBOOT }, { since: mark }).length, 0, 'nothing sent before the answer')
    await answerDialog(s)
    await vehicle.waitForFrame({ name: 'COMMAND_LONG', command: REBOOT }, { since: mark, timeoutMs: 5000 })
    await until('the vehicle rebooting', () => !vehicle.isUp, 5000)
    await until('the reboot waited out and the parameters read again', async () => {
      const open = await s.value(() => window.__e2ePage.modals())
      const st = await read(s)
      return vehicle.isUp && open.length === 0 && st.complete && st.count === server.params().length
    }, 30000)
    await waitText(s, '[data-test=px4-airframe-tag]', 'HolyBro X500 V2')
  },

  'a motor test above 30 % needs both ticks, is accepted, and Stop All stops every motor': async (ctx) => {
    const s = ctx.session
    await openTab(s, 'Motor Test')
    assert.deepEqual(await s.value(() => window.__e2ePage.all('[data-motor]', 'data-motor')), MOTORS.map(String))
    const mark = vehicle.mark()
    await spinFromPage(s, 2, { throttle: 40, duration: 8 })
    await until('motor 2 spinning on the vehicle', () => spinningMotors().join() === '2', 5000)
    assert.deepEqual(motors.commands.filter((c) => c.throttle > 0).map((c) => [c.motor, c.throttle, c.duration]), [[2, 40, 8]])
    await waitText(s, '[data-motor-result="2"]', 'Accepted')
    assert.equal(await s.value(() => document.querySelector('[data-motor="1"]').disabled), true, 'the other motors wait')

    const since = Date.now()
    await clickOnPage(s, '[data-test=motor-test-stop-all]')
    await until('every motor stopped by a zero command', () => spinningMotors().length === 0 && motors.zeroed({ since }).join() === MOTORS.join(), 3000)
    assert.equal(vehicle.frames({ name: 'COMMAND_LONG', command: 209 }, { since: mark }).filter((r) => r.fields.param3 > 0).length, 1, 'the start went out once')
  },

  'a test left mid-spin by going to another page stops, the vehicle\'s timeline showing every motor stopped': async (ctx) => {
    const s = ctx.session
    await spinFromPage(s, 3, { throttle: 10, duration: 8 })
    await until('motor 3 spinning on the vehicle', () => spinningMotors().join() === '3', 5000)
    const since = Date.now()
    await clickOnPage(s, '[data-nav=parameters]')
    await until('every motor stopped by a zero command', () => spinningMotors().length === 0 && motors.zeroed({ since }).join() === MOTORS.join(), 3000)
    const three = motors.events(3)
    const run = three.slice(three.findLastIndex((e) => e.event === 'start')).map((e) => e.event)
    assert.deepEqual([...new Set(run)], ['start', 'stop'], 'stopped by the page, long before its duration')
  },
}

export async function looks(ctx) {
  const s = ctx.session
  await connect(ctx)
  await openPage(ctx)
  const labels = (await read(s)).tabs
  assert.equal(labels.length, TABS.length)
  for (const [i, label] of labels.entries()) {
    await openTab(s, label)
    await ctx.look(`px4-${TABS[i].toLowerCase().replace(/\s+/g, '-')}`)
    if (i === 0) {
      await ctx.look('px4-reboot-question', {
        open: async () => {
          await clickOnPage(s, '[data-test=px4-reboot]')
          await until('the reboot question', () => dialogMessage(s))
        },
        close: () => answerDialog(s, { confirm: false }),
      })
    }
  }
  await ctx.look('px4-motor-confirm', {
    open: async () => {
      await typeInto(s, '[data-test=motor-test-throttle]', '45', { commit: false })
      await clickOnPage(s, '[data-motor="1"]')
      await s.waitFor('[data-test=motor-test-confirm]')
    },
    close: async () => {
      await s.clickOn('[data-test=motor-test-cancel]')
      await noOverlay(s)
    },
  })
  assert.deepEqual(spinningMotors(), [])
}
