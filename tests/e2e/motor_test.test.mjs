// The ArduPilot motor test in the real window, by clicks and keys against a quad X copter whose motor
// peer runs one test at a time and reports itself armed while it does, as ArduPilot does: a motor
// confirmed, spun for its duration on the vehicle's timeline and answered; a sequence stopped
// halfway; a test left mid-spin; the link cut mid-spin and nothing resent after it came back; an
// armed vehicle refused; an unanswered start. Each state looked at, with the Frame tab's drawing.

import assert from 'node:assert/strict'

import { addMotors } from '../peers/vehicle/motors.mjs'
import { addParamServer } from '../peers/vehicle/params.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import { answerDialog, clickOnPage, dialogMessage, noOverlay, sleep, typeInto, until } from './webdriver.mjs'
import { connectToVehicle, describeWalks } from './walks.mjs'

const PEER_LIFETIME_MS = 10 * 60 * 1000
const DO_MOTOR_TEST = 209
// A quad X: instance (place in the test order) -> the numbered motor it spins.
const QUAD_X_ORDER = { 1: 1, 2: 4, 3: 2, 4: 3 }
const MOTORS = ['1', '2', '3', '4']
const TAB = { en: 'Motor Test', 'zh-CN': '电机测试' }
const FRAME_TAB = { en: 'Frame Type', 'zh-CN': '机架类型' }
const HEARTBEAT_MS = 1100

let link = null
let vehicle = null
let server = null
let motors = null

const read = (s) => s.value(() => {
  const { store, router } = window.__e2eStores
  return {
    status: store('connection').status,
    route: router.currentRoute.value.name,
    armed: Boolean(store('telemetry').armed),
    staged: Object.fromEntries(store('parameters').modifiedList.map((row) => [row.name, row.newValue])),
    activeTab: document.querySelector('[data-test=basic-config-page] [role=tab][aria-selected=true]')?.innerText.trim() ?? null,
  }
})
const textOf = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const waitText = (s, css, want, ms = 10000) => until(`${css} to read "${want}"`, async () => ((await textOf(s, css))?.includes(want) ? true : null), ms)
const disabled = (s, css) => s.value((c) => Boolean(document.querySelector(c)?.disabled), css)
const numbersSpinning = () => motors.spinning().map((m) => m.number)
const startsSince = (at) => motors.commands.filter((c) => c.at >= at && c.throttle > 0)

async function startVehicle(ctx) {
  link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
  ctx.peers.push(() => link.close())
  vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
  server = addParamServer(vehicle, { set: 'copter' })
  motors = addMotors(vehicle, { motors: 4, order: QUAD_X_ORDER, replaceRunning: true, armsWhileTesting: true })
}

async function openMotorTest(ctx) {
  const s = ctx.session
  await connectToVehicle(s, { link, server })
  await noOverlay(s)
  if ((await read(s)).route !== 'basicConfig') await clickOnPage(s, '[data-nav=basicConfig]')
  await openTab(s, TAB[ctx.locale])
}

async function openTab(s, label) {
  await clickOnPage(s, "button[@role='tab']", { text: label })
  await until(`the ${label} tab`, async () => (await read(s)).activeTab === label)
}

// The vehicle disarmed again after its last test, as the page sees it: an armed heartbeat sent
// during the test may still reach the page after the stop, so past one heartbeat period.
async function disarmed(s) {
  await until('the vehicle disarmed', () => !vehicle.state.armed, 5000)
  const since = Date.now()
  await until('a later heartbeat on the page', async () => Date.now() - since > HEARTBEAT_MS && !(await read(s)).armed, 5000)
}

async function setValues(s, { throttle, duration }) {
  await typeInto(s, '[data-test=motor-test-throttle]', String(throttle), { commit: false })
  await typeInto(s, '[data-test=motor-test-duration]', String(duration), { commit: false })
}

// Presses a test button and answers its question with the propellers tick; gives the question.
async function confirmFrom(s, css) {
  await clickOnPage(s, css)
  await s.waitFor('[data-test=motor-test-confirm]')
  const question = await textOf(s, '[data-test=motor-test-question]')
  await s.clickOn('[data-test=motor-test-props-off]')
  await s.clickOn('[data-test=motor-test-spin]')
  await until('the question closed', () => s.value(() => !document.querySelector('[data-test=motor-test-confirm]')))
  return question
}

export const paths = {
  'a motor confirmed spins on the vehicle for its duration, by its instance, and is answered': async (ctx) => {
    const s = ctx.session
    await startVehicle(ctx)
    await openMotorTest(ctx)
    assert.deepEqual(await s.value(() => window.__e2ePage.all('[data-motor]', 'data-motor')), MOTORS)
    await waitText(s, '[data-test=motor-test-class]', 'QUAD')
    await waitText(s, '[data-test=motor-test-type]', 'X')
    // Long enough that the marks and the answer are still shown when a busy machine looks late.
    await setValues(s, { throttle: 12, duration: 3 })

    const since = Date.now()
    const question = await confirmFrom(s, '[data-motor="3"]')
    assert.match(question, /M3 at 12% for 3s/)
    await until('the start at the vehicle', () => startsSince(since).length > 0, 10000)
    assert.deepEqual(startsSince(since).map((c) => [c.motor, c.throttle, c.duration]), [[4, 12, 3]], 'motor 3 is instance 4')
    await waitText(s, '[data-motor-result="3"]', 'Accepted')
    await waitText(s, '[data-motor="3"]', 'Testing...')
    assert.equal(await s.value(() => document.querySelector('[data-layout-motor="3"]').dataset.state), 'testing')
    // One test at a time: the other buttons wait, Stop never does.
    assert.deepEqual(await Promise.all(['[data-motor="1"]', '[data-test=motor-test-sequence]', '[data-test=motor-test-stop-all]'].map((c) => disabled(s, c))), [true, true, false])

    // The spin runs its duration, then the page's zero commands follow. The vehicle's clock starts
    // when the start arrives and the page's when it sent it, so on a busy machine the page's zero
    // may reach the vehicle a little before the vehicle's own end: either ends the spin.
    await until('the duration over and every motor zeroed', () => numbersSpinning().length === 0 && motors.zeroed({ since }).join() === MOTORS.join(), 10000)
    const four = motors.events(4).filter((e) => e.at >= since)
    assert.equal(four[0].event, 'start')
    assert.ok(['end duration', 'stop'].includes(`${four[1].event}${four[1].reason ? ` ${four[1].reason}` : ''}`), JSON.stringify(four[1]))
    assert.deepEqual(motors.timeline.filter((e) => e.at >= since && e.event === 'start').map((e) => e.number), [3], 'motor 3 alone spun')
    assert.ok(four[1].at >= four[0].at + 2000, 'the spin lasted its duration')
    assert.ok(four.find((e) => e.event === 'stop').at >= four[0].at + 2000, 'the zero came after the duration')
    await until('the result cleared', async () => (await textOf(s, '[data-motor-result="3"]')) === '', 5000)
    await disarmed(s)

    // Spin arm from the throttle: at 20 % refused, at 19 % staged as 0.19.
    await typeInto(s, '[data-test=motor-test-throttle]', '20', { commit: false })
    assert.equal(await disabled(s, '[data-test=motor-test-spin-arm]'), true)
    await typeInto(s, '[data-test=motor-test-throttle]', '19', { commit: false })
    await clickOnPage(s, '[data-test=motor-test-spin-arm]')
    await until('MOT_SPIN_ARM staged', async () => Math.abs(Number((await read(s)).staged.MOT_SPIN_ARM) - 0.19) < 1e-6)
    await clickOnPage(s, '[data-test=param-write-reset]')
  },

  'a sequence stopped halfway starts nothing more': async (ctx) => {
    const s = ctx.session
    await setValues(s, { throttle: 10, duration: 1 })
    const since = Date.now()
    const question = await confirmFrom(s, '[data-test=motor-test-sequence]')
    assert.match(question, /1, 4, 2, 3/)
    await until('the second step (motor 4) spinning', () => numbersSpinning().join() === '4', 5000)
    await waitText(s, '[data-motor="4"]', 'Testing...')
    await clickOnPage(s, '[data-test=motor-test-stop-all]')
    await until('every motor stopped', () => numbersSpinning().length === 0, 2000)
    // Step 3 was due 3 s after the start.
    await until('past the third step\'s time', () => Date.now() - since > 3800, 5000)
    assert.deepEqual(startsSince(since).map((c) => c.motor), [1, 2])
    assert.equal(await disabled(s, '[data-test=motor-test-all]'), false)
    await disarmed(s)
  },

  'a test left mid-spin by going to another page stops every motor': async (ctx) => {
    const s = ctx.session
    await setValues(s, { throttle: 10, duration: 8 })
    await confirmFrom(s, '[data-motor="1"]')
    await until('motor 1 spinning', () => numbersSpinning().join() === '1', 5000)
    const since = Date.now()
    await clickOnPage(s, '[data-nav=parameters]')
    await until('every motor stopped by a zero command', () => numbersSpinning().length === 0 && motors.zeroed({ since }).join() === MOTORS.join(), 3000)
    assert.equal(motors.events(1).at(-1).event, 'stop', 'stopped by the page, long before its duration')
    await disarmed(s)
  },

  'the link cut mid-spin: the page says the vehicle ends it, and nothing is resent once back': async (ctx) => {
    const s = ctx.session
    await openMotorTest(ctx)
    await setValues(s, { throttle: 10, duration: 3 })
    // Lost answers: the start stays pending, so a resend is what a careless page would send.
    motors.loseAnswers(true)
    const since = Date.now()
    await confirmFrom(s, '[data-motor="2"]')
    await until('motor 2 spinning', () => numbersSpinning().join() === '2', 5000)
    link.dropClients()
    assert.match(await until('the frame\'s notice', () => dialogMessage(s), 5000), /ends the spin itself once its duration is over/)
    await until('the duration over on the vehicle', () => numbersSpinning().length === 0, 5000)
    await until('the link back', async () => (await read(s)).status === 'connected', 15000)
    const back = Date.now()
    await until('3 s after the link came back', () => Date.now() - back > 3000, 5000)
    assert.deepEqual(startsSince(since).map((c) => c.motor), [3], 'the start went out once')
    motors.loseAnswers(false)
    await answerDialog(s)
    await noOverlay(s)
    await disarmed(s)
  },

  'an armed vehicle is refused before any question': async (ctx) => {
    const s = ctx.session
    await openMotorTest(ctx)
    vehicle.setState({ armed: true })
    await until('the page sees it armed', async () => (await read(s)).armed, 5000)
    const since = Date.now()
    await clickOnPage(s, '[data-motor="1"]')
    await waitText(s, '[data-test=motor-test-notice]', 'reports armed')
    assert.equal(await s.value(() => Boolean(document.querySelector('[data-test=motor-test-confirm]'))), false)
    assert.deepEqual(startsSince(since), [])
    vehicle.setState({ armed: false })
    await disarmed(s)
  },

  'an unanswered start shows "No answer"': async (ctx) => {
    const s = ctx.session
    await setValues(s, { throttle: 10, duration: 1 })
    vehicle.answer(DO_MOTOR_TEST, 'silence')
    await confirmFrom(s, '[data-motor="2"]')
    await waitText(s, '[data-motor-result="2"]', 'No answer', 5000)
    assert.deepEqual(motors.spinning(), [])
    vehicle.answer(DO_MOTOR_TEST, null)
  },
}

export async function looks(ctx) {
  const s = ctx.session
  await openMotorTest(ctx)
  await ctx.look('motor-test')
  await setValues(s, { throttle: 10, duration: 10 })
  await ctx.look('motor-test-confirm-sequence', {
    open: async () => {
      await clickOnPage(s, '[data-test=motor-test-sequence]')
      await s.waitFor('[data-test=motor-test-confirm]')
    },
    close: async () => {
      await s.clickOn('[data-test=motor-test-cancel]')
      await noOverlay(s)
    },
  })
  await ctx.look('motor-test-testing', {
    open: async () => {
      await confirmFrom(s, '[data-motor="1"]')
      await until('motor 1 spinning', () => numbersSpinning().join() === '1', 5000)
      await s.waitFor('[data-motor-result="1"].mt-accepted')
    },
    close: async () => {
      await clickOnPage(s, '[data-test=motor-test-stop-all]')
      await until('every motor stopped', () => numbersSpinning().length === 0, 3000)
      await disarmed(s)
    },
  })
  await ctx.look('motor-test-denied', {
    open: async () => {
      // Starts refused; zero commands still taken.
      vehicle.answer(DO_MOTOR_TEST, (command) => (command.params[2] > 0 ? MAV_RESULT.DENIED : 'accept'))
      await confirmFrom(s, '[data-motor="4"]')
      await s.waitFor('[data-layout-motor="4"][data-state=denied]')
      // The frame tells of the refusal too; the page's own mark is what is looked at.
      await until('the frame\'s notices answered', async () => {
        if (await dialogMessage(s)) await s.clickOn('.gd-box .gd-confirm').catch(() => {})
        await sleep(300)
        return !(await s.value(() => Boolean(document.querySelector('.bm-overlay, .gd-overlay'))))
      })
    },
    close: () => vehicle.answer(DO_MOTOR_TEST, null),
  })
  vehicle.setState({ armed: true })
  await until('the page sees it armed', async () => (await read(s)).armed, 5000)
  await clickOnPage(s, '[data-motor="1"]')
  await s.waitFor('[data-test=motor-test-notice]')
  await ctx.look('motor-test-armed')
  vehicle.setState({ armed: false })
  await disarmed(s)
  await openTab(s, FRAME_TAB[ctx.locale])
  await s.waitFor('[data-test=basic-frame-preview] [data-test=motor-layout]')
  await ctx.look('frame-drawing')
}

describeWalks('the ArduPilot motor test in the real window', { prefix: 'motor-test', walks: { motors: { paths, looks } } })
