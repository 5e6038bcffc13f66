// The radio page in the real window, by clicks: a calibration against the test vehicle's scripted
// sweep (Calibrate Radio, the sweep, Click When Done, Capture Mid, Save, Write from the bar) that
// leaves the sweep's ranges and centres on the vehicle, the RC stream raised while recording and
// back after; a receiver preset staged on a port and written. looks(): the page idle and while
// calibrating, each calibration dialog, the receiver dialog's steps and the RC protocol dialog.

import assert from 'node:assert/strict'

import { addParamServer } from '../../peers/vehicle/params.mjs'
import { addRcTrace, sweepTrace } from '../../peers/vehicle/rc.mjs'
import { openLink } from '../../peers/vehicle/vehicle.mjs'
import { answerDialog, clickOnPage, KEYS, noOverlay, until, writeFromBar } from '../webdriver.mjs'
import { connectToVehicle } from '../walks.mjs'

const PEER_LIFETIME_MS = 10 * 60 * 1000
const STREAM_RC_CHANNELS = 3
// SERIAL4 of the vehicle's copter set has no protocol: where the receiver goes.
const RX_PORT = 4
const ELRS = { protocol: 23, baud: 460 }

let link = null
let vehicle = null
let server = null
let rc = null
// The looks' sweep: the same ends in a fifth of the samples (0.4 s at 50 Hz rather than 2 s).
let lookSweep = false
const LOOK_LEG = 5

const read = (s) => s.value(() => {
  const { store } = window.__e2eStores
  const p = store('parameters')
  const root = document.querySelector('[data-test=radio-page]')
  return {
    status: store('connection').status,
    route: window.__e2eStores.router.currentRoute.value.name,
    complete: p.isComplete && !p.loading,
    count: p.params.length,
    staged: { ...p.modifiedParams },
    calState: root?.dataset.calState ?? null,
  }
})
const textOf = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const rangeShown = (s, expected) => until('channel 1\'s range on the page', async () => (await textOf(s, '[data-channel="1"] .cm-range')) === `${expected[0].min}–${expected[0].max}`)
const calState = async (s, want) => until(`the calibration ${want}`, async () => (await read(s)).calState === want)

async function startVehicle(ctx) {
  link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
  ctx.peers.push(() => link.close())
  vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
  server = addParamServer(vehicle, { set: 'copter' })
  rc = addRcTrace(vehicle, { hz: 50 })
  ctx.peers.push(() => rc.stop())
}

// Connects (again, after the reload into Chinese); the set-up prompt is not what this walk is about.
const connect = (ctx) => connectToVehicle(ctx.session, { link, server, laterOnPrompt: true })

async function openPage(ctx) {
  const s = ctx.session
  await clickOnPage(s, '[data-nav=radio]')
  await until('the radio page', async () => (await read(s)).route === 'radio')
  await s.waitFor('[data-test=radio-page]')
}

// Writes what is staged; a write that needs a reboot (a serial port's protocol) is answered "Later".
async function write(s, { reboot = false } = {}) {
  await until('no earlier toast', async () => (await textOf(s, '[data-test=param-write-ok]')) === null)
  await writeFromBar(s)
  if (reboot) {
    await s.waitFor('[data-test=param-write-reboot]', { ms: 15000 })
    await s.clickOn('[data-test=param-write-later]')
  } else {
    await s.waitFor('[data-test=param-write-ok]', { ms: 15000 })
  }
  await until('nothing staged', async () => Object.keys((await read(s)).staged).length === 0, 15000)
}

// From idle to recording through the prompt.
async function startRecording(s) {
  await clickOnPage(s, '[data-test=radio-calibrate]')
  await answerDialog(s)
  await calState(s, 'recording')
}

export const paths = {
  'a radio calibration against a sweep leaves the sweep\'s ranges and centres on the vehicle': async (ctx) => {
    const s = ctx.session
    await startVehicle(ctx)
    await connect(ctx)
    await openPage(ctx)
    const before = server.values()

    await startRecording(s)
    await until('the RC stream at 10 Hz', () => vehicle.dataStreamRate(STREAM_RC_CHANNELS) === 10)
    rc.play()
    await rc.finished()
    const expected = rc.expected()
    // The page shows the range it recorded: every message of the sweep went in.
    await rangeShown(s, expected)
    // The sweep is back at rest on the page before the centres are taken.
    await until('the sticks at rest on the page', async () => {
      for (const ch of [1, 2, 3, 4]) if ((await textOf(s, `[data-channel="${ch}"] .cm-value`)) !== String(expected[ch - 1].trim)) return false
      return true
    })
    await s.clickOn('[data-test=radio-cal-done]')
    await s.waitFor('[data-test=radio-center]')
    await s.clickOn('[data-test=radio-capture-mid]')
    await s.waitFor('[data-test=radio-save]')
    assert.equal(await textOf(s, '[data-test=radio-save] tr[data-channel="3"]'), `3 ${expected[2].min} ${expected[2].trim} ${expected[2].max}`)
    await s.clickOn('[data-test=radio-save-confirm]')
    await s.waitFor('[data-test=radio-result]')
    const skipped = await s.value(() => [...document.querySelectorAll('[data-test=radio-result] tr[data-ok="0"]')].map((r) => Number(r.dataset.channel)))
    await s.clickOn('[data-test=radio-result-confirm]')
    await calState(s, 'idle')
    await until('the RC stream back at 2 Hz', () => vehicle.dataStreamRate(STREAM_RC_CHANNELS) === 2)
    await write(s)

    const after = server.values()
    const want = {}
    const kept = {}
    for (let ch = 1; ch <= 16; ch++) {
      const cal = expected[ch - 1]
      for (const [field, value] of Object.entries({ MIN: cal?.min, MAX: cal?.max, TRIM: cal?.trim })) {
        const name = `RC${ch}_${field}`
        if (cal) want[name] = value
        else kept[name] = before[name]
      }
    }
    assert.deepEqual(Object.fromEntries(Object.keys(want).map((n) => [n, after[n]])), want)
    // The held channel and the silent ones keep what the vehicle had.
    assert.deepEqual(Object.fromEntries(Object.keys(kept).map((n) => [n, after[n]])), kept)
    assert.deepEqual(skipped, [6, 8, 9, 10, 11, 12, 13, 14, 15, 16])
  },

  'a receiver preset stages its port\'s protocol and baud, written from the bar': async (ctx) => {
    const s = ctx.session
    await clickOnPage(s, '[data-preset=elrs]')
    await s.waitFor('[data-test=radio-rx-ports]')
    await s.clickOn(`[data-test=radio-rx-ports] [data-port="${RX_PORT}"]`)
    await s.clickOn('[data-test=radio-rx-next]')
    await s.waitFor('[data-test=radio-rx-confirm]')
    assert.match(await textOf(s, `[data-param="SERIAL${RX_PORT}_BAUD"]`), /460 \(460800\)/)
    await s.clickOn('[data-test=radio-rx-apply]')
    await noOverlay(s)
    assert.deepEqual(Object.keys((await read(s)).staged).sort(), [`SERIAL${RX_PORT}_BAUD`, `SERIAL${RX_PORT}_PROTOCOL`])
    await write(s, { reboot: true })
    assert.deepEqual([server.get(`SERIAL${RX_PORT}_PROTOCOL`).value, server.get(`SERIAL${RX_PORT}_BAUD`).value], [ELRS.protocol, ELRS.baud])
  },
}

export async function looks(ctx) {
  const s = ctx.session
  if (!lookSweep) {
    rc.detach()
    rc = addRcTrace(vehicle, { trace: sweepTrace({ leg: LOOK_LEG }), hz: 50 })
    lookSweep = true
  }
  await connect(ctx)
  if ((await read(s)).route !== 'radio') await openPage(ctx)
  await s.waitFor('[data-test=radio-page]')
  await ctx.look('radio-idle')

  // The prompt, then the page recording a sweep.
  await clickOnPage(s, '[data-test=radio-calibrate]')
  await s.waitFor('.gd-box')
  await ctx.look('radio-cal-prompt')
  await answerDialog(s)
  await calState(s, 'recording')
  rc.play()
  await rc.finished()
  await rangeShown(s, rc.expected())
  await ctx.look('radio-recording')
  await s.clickOn('[data-test=radio-cal-done]')
  await s.waitFor('[data-test=radio-center]')
  await ctx.look('radio-cal-center')
  await s.clickOn('[data-test=radio-capture-mid]')
  await s.waitFor('[data-test=radio-save]')
  await ctx.look('radio-cal-save')
  await s.clickOn('[data-test=radio-save-confirm]')
  await s.waitFor('[data-test=radio-result]')
  await ctx.look('radio-cal-result')
  await s.clickOn('[data-test=radio-result-confirm]')
  await calState(s, 'idle')
  // What the looks staged is not the vehicle's: the page is left as found.
  if (await textOf(s, '[data-test=param-write-reset]') !== null) await clickOnPage(s, '[data-test=param-write-reset]')

  // The bad-signal dialog: a recording with no stick moving.
  rc.stop()
  await startRecording(s)
  await s.clickOn('[data-test=radio-cal-done]')
  await s.waitFor('.gd-box')
  await ctx.look('radio-cal-failed')
  await answerDialog(s)
  await calState(s, 'idle')

  // The cancel question while recording.
  await startRecording(s)
  await s.clickOn('[data-test=radio-cal-cancel]')
  await s.waitFor('.gd-box')
  await ctx.look('radio-cal-cancel')
  await answerDialog(s)
  await calState(s, 'idle')

  await clickOnPage(s, '[data-preset=sbus]')
  await s.waitFor('[data-test=radio-rx-ports]')
  await ctx.look('radio-rx-ports')
  await s.clickOn(`[data-test=radio-rx-ports] [data-port="${RX_PORT}"]`)
  await s.clickOn('[data-test=radio-rx-next]')
  await s.waitFor('[data-test=radio-rx-confirm]')
  await ctx.look('radio-rx-confirm')
  await s.clickOn('[data-test=radio-rx-back]')
  await s.pressKeys(KEYS.Escape)
  await noOverlay(s)

  await clickOnPage(s, '[data-test=radio-protocols]')
  await s.waitFor('[data-test=radio-protocol-dialog]')
  await ctx.look('radio-protocols')
  await s.pressKeys(KEYS.Escape)
  await noOverlay(s)
}
