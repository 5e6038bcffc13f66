// The PID tuning page in the real window, by clicks and keys against the test vehicle's copter and
// its tuning telemetry: a gain moved by arrow keys on its slider changes the simulated curves and
// chips, Live follows the vehicle's PID_TUNING stream (status chip, term chart), the staged gain is
// written with the bar, and leaving the page gives both streams back to the vehicle's default
// (interval 0, after the 50000 µs requests). looks(): the page in simulation, live, a gain's details
// and the help tabs.

import assert from 'node:assert/strict'

import { addParamServer } from '../../peers/vehicle/params.mjs'
import { addTuning, MSG_ID } from '../../peers/vehicle/tuning.mjs'
import { openLink } from '../../peers/vehicle/vehicle.mjs'
import { clickOnPage, KEYS, scrollTo, until, writeFromBar } from '../webdriver.mjs'
import { connectToVehicle } from '../walks.mjs'

const PEER_LIFETIME_MS = 10 * 60 * 1000
const GAIN = 'ATC_RAT_RLL_P'
const STREAM_INTERVAL_US = 50000

let link = null
let vehicle = null
let server = null
let tuning = null

const read = (s) => s.value((gain) => {
  const { store } = window.__e2eStores
  const p = store('parameters')
  const chart = document.querySelector('[data-test=pid-sim] [data-curves]')
  return {
    status: store('connection').status,
    route: window.__e2eStores.router.currentRoute.value.name,
    complete: p.isComplete && !p.loading,
    count: p.params.length,
    staged: { ...p.modifiedParams },
    gain: p.params.find((r) => r.name === gain)?.value,
    curves: chart?.dataset.curves ?? null,
    mainEnd: chart ? Number(chart.dataset.mainEnd) : null,
  }
}, GAIN)
const textOf = (s, css) => s.value((c) => window.__e2ePage.text(c), css)
const chips = (s) => textOf(s, '[data-test=pid-metrics]')

async function startVehicle(ctx) {
  link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
  ctx.peers.push(() => link.close())
  vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
  server = addParamServer(vehicle, { set: 'copter' })
  tuning = addTuning(vehicle, { axes: ['roll', 'pitch', 'yaw'] })
}

const connect = (ctx) => connectToVehicle(ctx.session, { link, server, laterOnPrompt: true })

async function openRateStage(ctx) {
  const s = ctx.session
  if ((await read(s)).route !== 'pidTuning') await clickOnPage(s, '[data-nav=pidTuning]')
  await until('the PID tuning page', async () => (await read(s)).route === 'pidTuning')
  await s.waitFor('[data-test=pid-tuning-page]')
  await s.clickOn('[data-test=pid-stage-rate]')
  await s.waitFor(`[data-test=pid-slider-${GAIN}]`)
}

const streaming = (s) => until('the status chip saying the vehicle streams', async () => (await textOf(s, '[data-test=pid-status]'))?.includes('20'), 8000)

export const paths = {
  'a gain moved by arrow keys on its slider changes the simulated curves and chips': async (ctx) => {
    const s = ctx.session
    await startVehicle(ctx)
    await connect(ctx)
    await openRateStage(ctx)
    const before = await read(s)
    // The copter's set has FLTD and I: every ablation curve, the main one last.
    assert.equal(before.curves, 'setpoint,pOnly,pi,filtered,main')
    assert.match(await chips(s), /Overshoot \d+\.\d% Rise (\d+ ms|—) Settling \d+ ms/)

    const slider = await s.waitFor(`[data-test=pid-slider-${GAIN}]`)
    await s.sendKeys(slider, KEYS.ArrowRight.repeat(40))
    const moved = await until('the gain staged', async () => {
      const st = await read(s)
      return st.staged[GAIN] !== undefined && Math.abs(st.gain - (before.gain + 0.04)) < 1e-6 ? st : null
    })
    assert.ok(Math.abs(moved.staged[GAIN] - before.gain) < 1e-6, 'the staged edit remembers the vehicle value')
    assert.equal(await s.value((css) => document.querySelector(css).value, `[data-test=pid-field-${GAIN}]`), String(Number(moved.gain.toFixed(6))))
    // More P: the main curve ends nearer the target.
    await until('the curve following the gain', async () => (await read(s)).mainEnd > before.mainEnd + 0.01)
    assert.match(await chips(s), /Overshoot \d+\.\d% Rise (\d+ ms|—) Settling \d+ ms/)

    await s.clickOn('[data-test=pid-ablation]')
    await until('the full run alone', async () => (await read(s)).curves === 'setpoint,main')
    await s.clickOn('[data-test=pid-ablation]')
    await until('the ablation curves back', async () => (await read(s)).curves === before.curves)
  },

  'Live follows the vehicle\'s PID_TUNING stream and shows the controller terms': async (ctx) => {
    const s = ctx.session
    await s.clickOn('[data-test=pid-mode-live]')
    await streaming(s)
    await s.waitFor('[data-test=pid-term-chart]')
    await s.waitFor('[data-test=pid-live-metrics]')
    assert.deepEqual(tuning.intervalRequests().slice(0, 2), [
      { id: MSG_ID.PID_TUNING, interval: STREAM_INTERVAL_US }, { id: MSG_ID.ATTITUDE_TARGET, interval: STREAM_INTERVAL_US },
    ])
    assert.equal(vehicle.rateOf('PID_TUNING'), 20)
  },

  'a staged gain is written with the bar': async (ctx) => {
    const s = ctx.session
    const { gain } = await read(s)
    await writeFromBar(s)
    await until('the gain on the vehicle', () => Math.abs(server.get(GAIN).value - gain) < 1e-6)
    await until('nothing staged', async () => Object.keys((await read(s)).staged).length === 0)
  },

  'leaving the page gives both streams back to the vehicle default': async (ctx) => {
    const s = ctx.session
    await clickOnPage(s, '[data-nav=parameters]')
    await until('the parameters page', async () => (await read(s)).route === 'parameters')
    const last = await until('both default requests', () => {
      const requests = tuning.intervalRequests()
      return requests.length >= 4 ? requests : null
    })
    assert.deepEqual(last.slice(-2), [{ id: MSG_ID.PID_TUNING, interval: 0 }, { id: MSG_ID.ATTITUDE_TARGET, interval: 0 }])
    await until('PID_TUNING off again (the vehicle streams it by default at no rate)', () => vehicle.rateOf('PID_TUNING') === 0)
  },
}

export async function looks(ctx) {
  const s = ctx.session
  await connect(ctx)
  await openRateStage(ctx)
  await ctx.look('pid-sim')

  await s.clickOn('[data-test=pid-mode-live]')
  await streaming(s)
  await s.waitFor('[data-test=pid-term-chart]')
  await ctx.look('pid-live')
  await s.clickOn('[data-test=pid-mode-sim]')

  await s.clickOn(`.pid-item[data-param=${GAIN}] .pi-name`)
  await s.waitFor('[data-test=pid-detail] .pd-name')
  await ctx.look('pid-detail')

  await scrollTo(s, '[data-test=pid-help-toggle]')
  await s.clickOn('[data-test=pid-help-toggle]')
  for (const tab of ['live', 'sim', 'stage']) {
    await scrollTo(s, `[data-test=pid-help-${tab}]`)
    await s.clickOn(`[data-test=pid-help-${tab}]`)
    await ctx.look(`pid-help-${tab}`, { open: () => scrollTo(s, '[data-test=pid-help]', 'end') })
  }
  await s.clickOn('[data-test=pid-help-toggle]')
}
