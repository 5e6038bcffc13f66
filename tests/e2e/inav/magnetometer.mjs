// The magnetometer page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.

import assert from 'node:assert/strict'

import { settingValue } from '../../peers/fc/fc.mjs'
import { clickOnPage, scrollTo, sleep, typeInto, until } from '../webdriver.mjs'
import { compassRunLeft, lookAt } from './calibration.mjs'
import { openPage, refusedWhileArmed, saveAndReload } from './pageSteps.mjs'

const PAGE = '[data-test="mag-page"]'
const COMPASS_RUN_MS = 31000
const MAG_SETTINGS = ['align_mag_roll', 'align_mag_pitch', 'align_mag_yaw']
const FLYING_WING = 8

let mixerBefore = null

const openMagnetometer = (session) => openPage(session, 'inav.magnetometer', PAGE)

const text = (session, css) => session.value((c) => window.__e2ePage.text(c), css)
const numberOf = (session, row) => session.value((c) => document.querySelector(`[data-test="${c}"] [data-test="isr-number"]`).value, row)
const preview = (session) => session.value(() => ({ ...document.querySelector('[data-test="mag-preview"]').dataset }))
const angles = async (session) => Object.fromEntries(await Promise.all(['roll', 'pitch', 'yaw']
  .map(async (axis) => [axis, Number(await numberOf(session, `mag-angle-${axis}`))])))

// The slider's press at its middle, then a move to `fraction` of its width (beyond 0..1 reaches an end).
async function dragSlider(session, row, fraction) {
  const css = `[data-test="${row}"] [data-test="isr-range"]`
  await session.value((c) => document.querySelector(c).scrollIntoView({ block: 'center' }), css)
  const range = await session.waitFor(css)
  const width = await session.value((c) => document.querySelector(c).getBoundingClientRect().width, css)
  await session.drag(range, { element: range, x: (fraction - 0.5) * width, y: 0 })
}

async function choose(session, picker, label) {
  await scrollTo(session, `[data-test="${picker}"] .bd-button`)
  await clickOnPage(session, `[data-test="${picker}"] .bd-button`)
  await session.clickOn("button[@role='option']", { text: label })
}

// The compass model's turn as the preview must hold it for the angles shown (Euler Y, X, Z, degrees).
const expectedTurn = ({ roll, pitch, yaw }) => [-(pitch - 180), -180 - yaw, roll].map((a) => a + 0).join(',')

export const paths = {
  'alignment by preset keeps the board\'s tenths, saved and reloaded after the reboot': async ({ session, fc, looks }) => {
    mixerBefore = fc.state.mixer.appliedMixerPreset
    fc.setState({
      boardAlignment: { roll: 15, pitch: 0, yaw: 0 },
      sensorAlignment: { mag: 0 },
      mixer: { appliedMixerPreset: FLYING_WING },
      settings: Object.fromEntries(MAG_SETTINGS.map((name) => [name, { value: 0 }])),
    })
    await openMagnetometer(session)
    // 1.5° shows as 2 on a whole-degree slider; the CLI says what goes back.
    assert.equal(await numberOf(session, 'mag-board-roll'), '2')
    assert.equal(await text(session, '[data-test="mag-board-cli"]'), 'align_board_roll=15 align_board_pitch=0 align_board_yaw=0')
    assert.equal((await preview(session)).craft, 'flying_wing')
    assert.equal(await session.value(() => document.querySelector('[data-test="mag-mode"]').dataset.mode), 'preset')
    looks.note('mag-page', await looks.inLocales('mag-page'))

    await scrollTo(session, '[data-test="mag-preset"] .bd-button')
    await clickOnPage(session, '[data-test="mag-preset"] .bd-button')
    looks.note('mag-preset-menu', await looks.inLocales('mag-preset-menu'))
    await session.clickOn("button[@role='option']", { text: 'CW 90°' })
    await until('the preset chosen', async () => (await text(session, '[data-test="mag-cli-preset"]')) === 'align_mag=CW90')
    assert.equal(await text(session, '[data-test="mag-cli-angles"]'), 'align_mag_roll=0 align_mag_pitch=0 align_mag_yaw=0')
    const derived = await angles(session)
    await until('the preview turned', async () => (await preview(session)).elementRotation === expectedTurn(derived))

    await saveAndReload(session, fc, PAGE)
    assert.equal(fc.saved.boardAlignment.roll, 15)
    assert.equal(fc.saved.sensorAlignment.mag, 2)
    assert.deepEqual(MAG_SETTINGS.map((name) => settingValue(fc.saved, name)), [0, 0, 0])
    assert.equal(await text(session, '[data-test="mag-preset"] .bd-label'), 'CW 90°')
    assert.equal(await numberOf(session, 'mag-board-roll'), '2')
    // The craft's own model is shown (not the fallback), with the board and the compass on it; the
    // page has just loaded again, so the model may still be on its way.
    await until('the craft model shown', async () => (await preview(session)).state !== 'loading', 20000)
    assert.equal((await preview(session)).craftShown, 'flying_wing')
  },

  'alignment by slider drags and typed values, saved and reloaded after the reboot': async ({ session, fc, looks }) => {
    await openMagnetometer(session)
    await dragSlider(session, 'mag-board-yaw', 1.2)
    await until('the board yaw at its end', async () => (await numberOf(session, 'mag-board-yaw')) === '360')
    await dragSlider(session, 'mag-angle-roll', 0.25)
    await until('angle mode', () => session.value(() => document.querySelector('[data-test="mag-mode"]').dataset.mode === 'angles'))
    await typeInto(session, '[data-test="mag-angle-yaw"] [data-test="isr-number"]', '400')
    await typeInto(session, '[data-test="mag-angle-pitch"] [data-test="isr-number"]', '-45')
    await until('the typed values', async () => {
      const shown = await angles(session)
      return shown.yaw === 360 && shown.pitch === -45
    })
    const chosen = await angles(session)
    assert.ok(Number.isInteger(chosen.roll) && chosen.roll >= -180 && chosen.roll <= 360, JSON.stringify(chosen))
    await until('the preview turned', async () => (await preview(session)).elementRotation === expectedTurn(chosen))

    await choose(session, 'mag-element', 'BN-880')
    // Its model in (or its failure logged) and drawn.
    await until('the module shown', async () => {
      const scene = await preview(session)
      return scene.element === 'bn_880' && ['shown', 'failed'].includes(scene.elementState)
    })
    if ((await preview(session)).state === 'ready') {
      // Drawn on demand: nothing changes, nothing is drawn.
      await sleep(300)
      const renders = (await preview(session)).renders
      await sleep(1000)
      assert.equal((await preview(session)).renders, renders)
    }
    looks.note('mag-angles', await looks.inLocales('mag-angles'))
    // The preview sits under the cards in a narrow window.
    await lookAt(session, looks, 'mag-preview', '[data-test="mag-preview"]')

    await saveAndReload(session, fc, PAGE)
    assert.deepEqual(fc.saved.boardAlignment, { roll: 15, pitch: 0, yaw: 3600 })
    assert.deepEqual(MAG_SETTINGS.map((name) => settingValue(fc.saved, name)), [10 * chosen.roll, -450, 3600])
    assert.equal(await session.value(() => document.querySelector('[data-test="mag-mode"]').dataset.mode), 'angles')
    assert.deepEqual(await angles(session), chosen)
  },

  'the save is refused while armed': async ({ session, fc }) => {
    await openMagnetometer(session)
    await dragSlider(session, 'mag-board-pitch', 0.6)
    await until('an edit', async () => (await numberOf(session, 'mag-board-pitch')) !== '0')
    await refusedWhileArmed(session, fc)
    // The edit goes with a reload from the controller.
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await until('the edit dropped', async () => (await numberOf(session, 'mag-board-pitch')) === '0')
    fc.setState({ mixer: { appliedMixerPreset: mixerBefore ?? fc.state.mixer.appliedMixerPreset } })
  },

  'the compass run left on the calibration page read nothing when its time was up': async ({ fc }) => {
    const left = compassRunLeft()
    if (!left) return
    const wait = left.started + COMPASS_RUN_MS + 1000 - Date.now()
    if (wait > 0) await sleep(wait)
    assert.deepEqual(fc.requests({ code: 'MSP_CALIBRATION_DATA', since: left.mark }).map((r) => r.name), [])
  },
}
