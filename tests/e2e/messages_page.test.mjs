// The message inspector in the real window against the test vehicle: the list of types with their
// rates, the filter, the detail that follows the stream until paused, Copy and Clear; a second
// sender on the program's own system id; the page looked at in both languages.

import assert from 'node:assert/strict'
import { after, before, describe, it } from 'node:test'

import { addParamServer } from '../peers/vehicle/params.mjs'
import { MAV_RESULT, openLink } from '../peers/vehicle/vehicle.mjs'
import {
  LOOK_SIZES, STORE_HELPERS, launch, lookAtSizes, reloadInLocale, savingArtifacts, sleep, until,
} from './webdriver.mjs'

const TEST_TIMEOUT_MS = 60000
const PEER_LIFETIME_MS = 5 * 60 * 1000
const STREAMS = { ATTITUDE: 10, VFR_HUD: 4, SYS_STATUS: 2, GPS_RAW_INT: 2 }
// A sender on the program's own system id, with a message nobody else sends.
const OWN_SYSTEM = { systemId: 255, componentId: 190, streams: { BATTERY_STATUS: 2 } }
const PARAMS = 40
const SET_MESSAGE_INTERVAL = 511

const PAGE_HELPERS = `${STORE_HELPERS}
if (!window.__e2eMessagesPage) {
  const { shown, textOf } = window.__e2ePage
  window.__e2eMessagesPage = {
    route: () => window.__e2eStores.router.currentRoute.value.name,
    text: window.__e2ePage.text,
    rows() {
      return [...document.querySelectorAll('[data-test=msg-list] .ml-row')].filter(shown).map((row) => ({
        name: row.dataset.name,
        id: textOf(row.querySelector('.ml-id')),
        rate: textOf(row.querySelector('.ml-rate')),
        live: row.querySelector('.ml-rate').classList.contains('ml-rate-live'),
        count: Number(textOf(row.querySelector('.ml-count'))),
        selected: row.classList.contains('ml-row-on'),
      }))
    },
    // Pairs, not an object: the driver's answer need not keep an object's key order.
    fields() {
      return [...document.querySelectorAll('[data-test=msg-fields] tbody tr')]
        .map((tr) => [tr.dataset.field, textOf(tr.querySelector('.md-field-value'))])
    },
    async clipboard() {
      // The web view may keep the clipboard from the page: null then.
      const timeout = new Promise((resolve) => setTimeout(() => resolve(null), 1000))
      return Promise.race([Promise.resolve().then(() => navigator.clipboard.readText()).catch(() => null), timeout])
    },
  }
}
`

const text = (s, css) => s.value((c) => window.__e2eMessagesPage.text(c), css)
const rows = (s) => s.value(() => window.__e2eMessagesPage.rows())
const fieldPairs = (s) => s.value(() => window.__e2eMessagesPage.fields())
const fields = async (s) => Object.fromEntries(await fieldPairs(s))
const row = async (s, name) => (await rows(s)).find((r) => r.name === name) ?? null
const waitText = (s, css, want, ms = 10000) => until(`${css} to read ${want}`, async () => {
  const got = await text(s, css)
  return got === want ? got : null
}, ms)

// Rows move as their rates change: a click that met another row is tried again.
async function selectRow(s, name) {
  await until(`the detail of ${name}`, async () => {
    await s.clickOn(`[data-test=msg-list] .ml-row[data-name=${name}]`)
    await sleep(300)
    return (await text(s, '[data-test=msg-detail-name]')) === name
  }, 15000)
}

async function typeFilter(s, value) {
  const field = await s.waitFor('[data-test=msg-filter] input')
  await s.clear(field)
  // Clearing fires no input event: an empty field is typed as a blank and a backspace.
  await s.sendKeys(field, value || ' ')
  if (!value) await s.sendKeys(field, '\uE003')
}

describe('the message inspector in the real window', { timeout: TEST_TIMEOUT_MS * 5 }, () => {
  let app
  let link
  let vehicle
  const guarded = (body) => savingArtifacts(() => app, body)

  before(async () => {
    app = await launch()
    await app.session.setWindowRect(LOOK_SIZES[0])
    await app.session.executeScript(PAGE_HELPERS)
    link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS })
    vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter', streams: STREAMS })
    addParamServer(vehicle, { set: 'ardupilot', count: PARAMS })
    const own = link.addVehicle({ identity: 'gimbal', ...OWN_SYSTEM })
    // The streams stay as set here, whatever rates the program asks for.
    for (const sender of [vehicle, own]) {
      sender.handle('REQUEST_DATA_STREAM', () => {})
      sender.answer(SET_MESSAGE_INTERVAL, MAV_RESULT.UNSUPPORTED)
    }
  })
  after(async () => {
    await link?.close()
    await app?.close()
  })

  async function connectAndOpen() {
    const s = app.session
    assert.equal(await s.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port), 'connected')
    // The bars and the sidebar change once the vehicle is known; the click waits for that.
    await until('the vehicle identified', () => s.value(() => Boolean(window.__e2eStores.store('vehicles').activeFirmwarePlugin)))
    await s.clickOn('[data-nav=utilities]')
    await until('the utilities page', async () => (await s.value(() => window.__e2eMessagesPage.route())) === 'utilities')
    // Through the utilities page's card where it has one; until it does, the one step by the router.
    const card = '.ut-card[data-tool=messages]'
    const drawn = await until('the utilities page drawn', () => s.value((css) =>
      (document.querySelector(css) ? 'card' : null) ?? (document.querySelector('.placeholder-view') ? 'placeholder' : null), card))
    if (drawn === 'card') await s.clickOn(card)
    else await s.value(() => window.__e2eStores.router.push('/messages'))
    await until('the inspector page', async () => (await s.value(() => window.__e2eMessagesPage.route())) === 'messages')
    await until('the inspector with the vehicle\'s messages', async () => (await row(s, 'ATTITUDE'))?.live, 30000)
  }

  it('lists the types with their rates and counts and filters them by name or id', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await connectAndOpen()
    await until('a whole second of every stream', async () => {
      const list = await rows(s)
      return Object.keys(STREAMS).every((name) => list.find((r) => r.name === name)?.live)
    })
    // Rates near those the vehicle sends at (10 Hz for ATTITUDE; its timers and ours run on a busy
    // machine, where a late lump of messages lands in one window), and the list sorted by rate.
    const list = await rows(s)
    const attitude = list.find((r) => r.name === 'ATTITUDE')
    assert.equal(attitude.id, '#30')
    assert.ok(list.every((r) => /^\d+(\.\d)? Hz$/.test(r.rate)), JSON.stringify(list))
    const rate = (name) => Number.parseFloat(list.find((r) => r.name === name).rate)
    assert.ok(rate('ATTITUDE') > 5 && rate('ATTITUDE') < 20, `ATTITUDE at ${rate('ATTITUDE')} Hz`)
    assert.ok(rate('ATTITUDE') > rate('SYS_STATUS'), JSON.stringify(list))
    const rates = list.map((r) => Number.parseFloat(r.rate))
    assert.deepEqual(rates, [...rates].sort((a, b) => b - a))
    // A slow stream may add its type between two reads: the count matches the list once both are read at rest.
    await until('the type count of the list', async () => (await text(s, '[data-test=msg-types]')) === `${(await rows(s)).length} types`)
    const total = Number.parseInt(await text(s, '[data-test=msg-total]'), 10)
    assert.ok(total > 0 && total <= 2000, `total ${total}`)
    assert.ok(list.every((r) => r.count > 0))
    assert.equal(await text(s, '[data-test=msg-select-prompt]'), 'Select a message to view details')

    await typeFilter(s, '30')
    await until('the rows of "30"', async () => {
      const shown = await rows(s)
      return shown.length > 0 && shown.every((r) => r.name.includes('30') || r.id.includes('30')) ? shown : null
    })
    const thirty = list.filter((r) => r.name.includes('30') || r.id.includes('30')).map((r) => r.name)
    assert.ok(thirty.includes('ATTITUDE'))
    assert.deepEqual((await rows(s)).map((r) => r.name).sort(), thirty.sort())
    await typeFilter(s, ' vfr_')
    await until('VFR_HUD alone', async () => (await rows(s)).map((r) => r.name).join() === 'VFR_HUD')
    await typeFilter(s, 'NO_SUCH_THING')
    await waitText(s, '[data-test=msg-empty]', 'No messages yet. Connect to flight controller to capture.')
    await typeFilter(s, '')
    // Every type listed before the filter, and any that began to arrive since.
    await until('every type again', async () => {
      const names = new Set((await rows(s)).map((r) => r.name))
      return list.every((r) => names.has(r.name))
    })
  }))

  it('shows the selected message and follows it until paused', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    vehicle.setState({ roll: 10 })
    await selectRow(s, 'ATTITUDE')
    assert.equal((await row(s, 'ATTITUDE')).selected, true)
    assert.equal(await text(s, '[data-test=msg-detail-id]'), 'ID: 30')
    assert.equal(await text(s, '[data-test=msg-source]'), '1:1')
    assert.match(await text(s, '[data-test=msg-last]'), /^\d\d:\d\d:\d\d\.\d{3}$/)
    assert.match(await text(s, '[data-test=msg-rate]'), /^\d+(\.\d)? Hz$/)
    assert.deepEqual((await fieldPairs(s)).map(([name]) => name), ['time_boot_ms', 'roll', 'pitch', 'yaw', 'rollspeed', 'pitchspeed', 'yawspeed'])
    await until('the roll of 10 degrees', async () => (await fields(s)).roll === (10 * Math.PI / 180).toFixed(4))
    const length = await text(s, '[data-test=msg-raw-length]')
    const hex = await text(s, '[data-test=msg-hex]')
    assert.match(hex, /^FD( [0-9A-F]{2})+$/)
    assert.equal(length, `${hex.split(' ').length} bytes`)

    // The detail follows the stream.
    vehicle.setState({ roll: -20 })
    await until('the new roll', async () => (await fields(s)).roll === (-20 * Math.PI / 180).toFixed(4))
    const lastBefore = await text(s, '[data-test=msg-last]')
    await until('a later reception', async () => (await text(s, '[data-test=msg-last]')) !== lastBefore)

    // Paused: the detail stays as it is while recording goes on.
    await s.clickOn('[data-test=msg-pause]')
    await waitText(s, '[data-test=msg-pause]', 'Resume')
    const frozen = { last: await text(s, '[data-test=msg-last]'), count: await text(s, '[data-test=msg-count]'), fields: await fields(s) }
    const listCount = (await row(s, 'ATTITUDE')).count
    vehicle.setState({ roll: 30 })
    await until('the list counting on', async () => (await row(s, 'ATTITUDE')).count >= listCount + 10)
    assert.deepEqual({ last: await text(s, '[data-test=msg-last]'), count: await text(s, '[data-test=msg-count]'), fields: await fields(s) }, frozen)

    await s.clickOn('[data-test=msg-pause]')
    await waitText(s, '[data-test=msg-pause]', 'Pause')
    await until('the detail following again', async () => (await fields(s)).roll === (30 * Math.PI / 180).toFixed(4))
  }))

  it('lists its own system id, shows vehicle texts as text, copies the bytes and clears', { timeout: TEST_TIMEOUT_MS }, guarded(async () => {
    const s = app.session
    await selectRow(s, 'BATTERY_STATUS')
    assert.equal(await text(s, '[data-test=msg-source]'), '255:190')

    const said = '<b>x</b> & <img src=x onerror=alert(1)>'
    vehicle.statusText(4, said)
    await until('the vehicle\'s text row', async () => (await row(s, 'STATUSTEXT')) !== null)
    await selectRow(s, 'STATUSTEXT')
    await until('the vehicle\'s text', async () => (await fields(s)).text === said)
    assert.equal(await s.value(() => document.querySelector('[data-test=msg-fields] img')), null)

    await s.clickOn('[data-test=msg-copy]')
    await waitText(s, '[data-test=msg-copy]', 'Copied')
    const clipboard = await s.value(() => window.__e2eMessagesPage.clipboard())
    if (clipboard !== null) assert.equal(clipboard, await text(s, '[data-test=msg-hex]'))
    await waitText(s, '[data-test=msg-copy]', 'Copy', 4000)

    const before = Number.parseInt(await text(s, '[data-test=msg-total]'), 10)
    await s.clickOn('[data-test=msg-clear]')
    await waitText(s, '[data-test=msg-select-prompt]', 'Select a message to view details')
    const after = Number.parseInt(await text(s, '[data-test=msg-total]'), 10)
    assert.ok(after < before, `${after} records after Clear, ${before} before`)
    assert.equal((await row(s, 'STATUSTEXT')), null)
    // Recording goes on after Clear.
    await until('the list filling again', async () => (await row(s, 'ATTITUDE'))?.count > 5)
  }))

  it('reads well in both languages at both window sizes', { timeout: TEST_TIMEOUT_MS * 2 }, guarded(async () => {
    const s = app.session
    const look = async (locale) => {
      await until('a full list', async () => (await rows(s)).length >= 6)
      await selectRow(s, 'ATTITUDE')
      assert.deepEqual(await lookAtSizes(s, `messages-${locale}`), [])
      await s.setWindowRect(LOOK_SIZES[0])
    }
    await look('en')
    await reloadInLocale(s, 'zh-CN', { readyCss: '#app', pageScripts: [PAGE_HELPERS] })
    await connectAndOpen()
    await waitText(s, '[data-test=msg-pause]', '暂停')
    await look('zh-CN')
    assert.equal(await text(s, '[data-test=msg-copy]'), '复制')
  }))
})
