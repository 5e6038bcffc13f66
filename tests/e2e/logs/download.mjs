// The Data Logs page in the real window, by clicks: a vehicle's list (and an empty one), a download
// through the save dialog's stand-in that equals the vehicle's bytes (also through a relay that
// loses 5 % of what the vehicle sends), a cancelled download whose file is gone, the question asked
// while the vehicle is armed, and Analyze into the analysis page. After each the vehicle logs again
// (it heard LOG_REQUEST_END). looks(): the page unlinked, listed, downloading and incomplete.

import assert from 'node:assert/strict'
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'

import { startRelay } from '../../peers/relay/relay.mjs'
import { dataflashBytes } from '../../peers/vehicle/dataflash.mjs'
import { addLogServer } from '../../peers/vehicle/logs.mjs'
import { addParamServer } from '../../peers/vehicle/params.mjs'
import { openLink } from '../../peers/vehicle/vehicle.mjs'
import { answerDialog, dialogMessage, noOverlay, until } from '../webdriver.mjs'

const DOWNLOAD_MS = 30000
// A LOG_DATA pace near a 921,600-baud radio's.
const RADIO_PACE = 800

let folder = null
const savedPath = (name) => {
  folder ??= mkdtempSync(join(tmpdir(), 'pellan-logs-'))
  return join(folder, name)
}

// Logs 1 and 2 of a copter: small generated DataFlash files, the same on every run.
const LOGS = [
  { id: 1, bytes: dataflashBytes({ size: 120_000, seed: 11 }).bytes, timeUtc: 1717400000 },
  { id: 2, bytes: dataflashBytes({ size: 60_000, seed: 12 }).bytes, timeUtc: 1717403600 },
]

// A vehicle with a small parameter set and the log server; through a relay with `relay` impairments.
async function vehicleWith(ctx, { logs = LOGS, relay, packetsPerSecond = RADIO_PACE, faults } = {}) {
  const link = await openLink({ transport: 'tcp' })
  ctx.peers.push(() => link.close())
  const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' })
  addParamServer(vehicle, { count: 40 })
  const server = addLogServer(vehicle, { logs, packetsPerSecond, faults })
  let port = link.address.port
  if (relay) {
    const proxy = await startRelay({ transport: 'tcp', target: { port }, seed: 'logs-e2e', toProgram: relay })
    ctx.peers.push(() => proxy.close())
    port = proxy.port
  }
  return { link, vehicle, server, port }
}

const page = (s) => ({
  text: (css) => s.value((c) => window.__e2ePage.text(c), css),
  rows: () => s.value(() => window.__e2ePage.all('[data-test=logs-table] .lg-row', 'data-log')),
  route: () => s.value(() => window.__e2eStores.router.currentRoute.value.name),
})

async function openLogsPage(ctx, { port }) {
  const s = ctx.session
  assert.equal(await s.value((p) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port: p }), port), 'connected')
  await until('the vehicle known as ArduPilot', () => s.value(() => window.__e2eStores.store('vehicles').activeFirmwarePlugin?.id === 'ardupilot'), 10000)
  await s.value(async () => { await window.__e2eStores.router.push({ name: 'utilities' }); return null })
  await s.clickOn('[data-tool=logs]')
  await s.waitFor('[data-test=logs-page]')
  await noOverlay(s)
}

async function refreshed(ctx, want) {
  await ctx.session.clickOn('[data-test=logs-refresh]')
  await until(`the rows ${want.join(', ')}`, async () => JSON.stringify(await page(ctx.session).rows()) === JSON.stringify(want), 10000)
}

// Clicks the row's button and waits for the store to be idle again.
async function downloadRow(ctx, name, { path }) {
  ctx.app.saveDialog.answer(path)
  await ctx.session.clickOn(`[data-log="${name}"] .lg-download`)
  await until(`${name} on disk`, async () => existsSync(path) && !(await ctx.session.value(() => window.__e2eStores.store('logs').downloading)), DOWNLOAD_MS)
}

const sessionEnded = (server) => until('LOG_REQUEST_END at the vehicle', () => !server.loggingStopped, 5000)

export const paths = {
  'lists the vehicle logs, and a vehicle without logs lists none': async (ctx) => {
    const empty = await vehicleWith(ctx, { logs: [] })
    await openLogsPage(ctx, empty)
    await ctx.session.clickOn('[data-test=logs-refresh]')
    await until('the empty list', async () => (await page(ctx.session).text('[data-test=logs-message]')) === 'No log files. Click Refresh to fetch from flight controller.', 10000)
    assert.deepEqual(await page(ctx.session).rows(), [])
    // Leaving the page after a listing lets the vehicle log again.
    await ctx.session.value(async () => { await window.__e2eStores.router.push({ name: 'utilities' }); return null })
    await sessionEnded(empty.server)

    const full = await vehicleWith(ctx)
    await openLogsPage(ctx, full)
    await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
    assert.equal(await page(ctx.session).text('[data-log="LOG_0001.bin"] .lg-size'), `${(LOGS[0].bytes.length / 1024).toFixed(1)} KB`)
    assert.match(await page(ctx.session).text('[data-test=logs-storage]'), /^Used: 0\.2 MB$/)
  },

  'downloads a log through the save dialog, byte for byte, and the vehicle logs again': async (ctx) => {
    const v = await vehicleWith(ctx)
    await openLogsPage(ctx, v)
    await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
    const path = savedPath('LOG_0002.bin')
    await downloadRow(ctx, 'LOG_0002.bin', { path })
    assert.ok(ctx.app.saveDialog.asked().some((arg) => arg.includes('LOG_0002.bin')), 'the dialog proposes the log name')
    assert.ok(readFileSync(path).equals(LOGS[1].bytes), 'the file holds the vehicle bytes')
    await sessionEnded(v.server)
  },

  'downloads a log whole through a link that loses 5 %': async (ctx) => {
    const v = await vehicleWith(ctx, { relay: { drop: 0.05 }, packetsPerSecond: 4000 })
    await openLogsPage(ctx, v)
    await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
    const path = savedPath('lossy LOG_0001.bin')
    await downloadRow(ctx, 'LOG_0001.bin', { path })
    assert.ok(readFileSync(path).equals(LOGS[0].bytes), 'the holes were filled')
    assert.ok(v.server.requests.length > 1, 'the holes were asked for')
    await sessionEnded(v.server)
  },

  'cancels a download: the file is gone and the vehicle logs again': async (ctx) => {
    const v = await vehicleWith(ctx, { packetsPerSecond: 100 })
    await openLogsPage(ctx, v)
    await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
    const path = savedPath('cancelled.bin')
    ctx.app.saveDialog.answer(path)
    await ctx.session.clickOn('[data-log="LOG_0001.bin"] .lg-download')
    await until('bytes coming', async () => Number.parseInt(await page(ctx.session).text('[data-test=logs-percent]'), 10) > 0, 10000)
    await ctx.session.clickOn('[data-test=logs-cancel]')
    await until('the card gone', async () => (await page(ctx.session).text('[data-test=logs-download]')) === null, 5000)
    await sessionEnded(v.server)
    await until('no file left', () => !existsSync(path), 5000)
  },

  'asks before touching the logs of an armed vehicle; No sends nothing': async (ctx) => {
    const v = await vehicleWith(ctx)
    await openLogsPage(ctx, v)
    v.vehicle.setState({ armed: true })
    await until('armed', () => ctx.session.value(() => window.__e2eStores.store('logs').armed), 5000)
    const mark = v.link.mark()
    await ctx.session.clickOn('[data-test=logs-refresh]')
    assert.match(await until('the question', () => dialogMessage(ctx.session)), /stop the vehicle from logging/)
    await answerDialog(ctx.session, { confirm: false })
    await noOverlay(ctx.session)
    assert.deepEqual(v.link.frames({ name: 'LOG_REQUEST_LIST' }, { since: mark }), [])
    await ctx.session.clickOn('[data-test=logs-refresh]')
    await answerDialog(ctx.session, { confirm: true })
    await until('the rows', async () => (await page(ctx.session).rows()).length === 2, 10000)
    v.vehicle.setState({ armed: false })
  },

  'analyzes a log in the analysis page': async (ctx) => {
    const v = await vehicleWith(ctx, { packetsPerSecond: 4000 })
    await openLogsPage(ctx, v)
    await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
    await ctx.session.clickOn('[data-log="LOG_0002.bin"] .lg-analyze')
    await until('the analysis page', async () => (await page(ctx.session).route()) === 'logAnalysis', DOWNLOAD_MS)
    await until('the log opened there', () => ctx.session.value(() => {
      const a = window.__e2eStores.store('logAnalysis')
      return a.fileName === 'LOG_0002.bin' && Boolean(a.parsedLog) && !a.parsing
    }), DOWNLOAD_MS)
    await sessionEnded(v.server)
  },
}

export async function looks(ctx) {
  const s = ctx.session
  await s.value(async () => { await window.__e2eStores.router.push({ name: 'logs' }); return null })
  await s.waitFor('[data-test=logs-page]')
  await ctx.look('unlinked')

  const v = await vehicleWith(ctx, { packetsPerSecond: 60 })
  await openLogsPage(ctx, v)
  await refreshed(ctx, ['LOG_0001.bin', 'LOG_0002.bin'])
  await ctx.look('listed')

  v.vehicle.setState({ armed: true })
  await until('armed', () => s.value(() => window.__e2eStores.store('logs').armed), 5000)
  await ctx.look('armed-question', {
    open: () => s.clickOn('[data-test=logs-refresh]'),
    close: () => answerDialog(s, { confirm: false }),
  })
  v.vehicle.setState({ armed: false })
  await until('disarmed', async () => !(await s.value(() => window.__e2eStores.store('logs').armed)), 5000)

  ctx.app.saveDialog.answer(savedPath(`look-${ctx.locale}.bin`))
  await s.clickOn('[data-log="LOG_0001.bin"] .lg-download')
  await until('bytes coming', async () => Number.parseInt(await page(s).text('[data-test=logs-percent]') ?? '0', 10) > 0, 10000)
  await ctx.look('downloading')
  // The vehicle falls silent: after six checks the card says what is missing.
  v.server.setFaults({ silent: true })
  v.server.stop()
  await until('the incomplete card', async () => (await page(s).text('[data-test=logs-missing]')) !== null, 20000)
  await ctx.look('incomplete')
  await s.clickOn('[data-test=logs-cancel]')
  await until('the card gone', async () => (await page(s).text('[data-test=logs-download]')) === null, 5000)
}

export function removeFiles() {
  if (folder) rmSync(folder, { recursive: true, force: true })
}
