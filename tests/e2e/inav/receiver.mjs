// The receiver page's user paths for inav_controls.test.mjs (ctx as in ports.mjs): the live channel
// bars, the channel map typed, saved and read back after the reboot, and the control sticks of an MSP
// receiver, confirmed, dragged and closed at rest.
import assert from 'node:assert/strict'

import { RECEIVER_TYPE, defaultState } from '../../peers/fc/fc.mjs'
import { answerDialog, clickOnPage, scrollTo, sleep, typeInto, until } from '../webdriver.mjs'
import { openPage, saveAndReload, waitForLoaded } from './pageSteps.mjs'

const PAGE = '[data-test="inav-receiver"]'
const BARS = `${PAGE} [data-test="receiver-channels"]`
const MAP = `${PAGE} [data-test="receiver-map"]`
const OPEN_STICKS = `${PAGE} [data-test="receiver-open-sticks"]`
const STICKS = '[data-test="control-sticks"]'
const ENABLE = '[data-test="control-sticks-enable"]'
const REST_FRAME = [1500, 1500, 1000, 1500, 1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000]

const barValue = (session, channel) => session.value((css, n) => {
  const text = document.querySelector(`${css} [data-channel="${n}"] [data-test="receiver-bar-value"]`)?.textContent
  return text === undefined ? null : Number(text)
}, BARS, channel)
const channelsOf = (entry) => Array.from({ length: entry.payload.length / 2 }, (_, i) => entry.payload.readUInt16LE(2 * i))
const rawRcFrames = (fc, since) => fc.requests({ code: 'MSP_SET_RAW_RC', since })

export const paths = {
  'the channel bars follow the radio, and a typed channel map is saved and read back after the reboot': async ({ session, fc, looks }) => {
    fc.setState({ rxMap: [0, 1, 3, 2], rxConfig: { receiverType: RECEIVER_TYPE.SERIAL } })
    await openPage(session, 'inav.receiver', BARS)
    assert.equal(await session.value((css) => document.querySelector(css).value, MAP), 'AETR')

    const stop = fc.sweepRc({ hz: 50 })
    const seen = new Set()
    try {
      await until('the roll bar moving with the sticks', async () => {
        seen.add(await barValue(session, 1))
        return seen.size >= 4
      })
    } finally {
      stop()
    }
    await until('the roll bar at the controller\'s value', async () => (await barValue(session, 1)) === fc.state.rc.channels[0])
    assert.deepEqual(await looks.inLocales('receiver-page'), [])
    const lower = () => scrollTo(session, `${PAGE} [data-test="receiver-deadbands"]`)
    assert.deepEqual(await looks.inLocales('receiver-page-lower', { open: lower }), [])

    await typeInto(session, MAP, 'TAER')
    const since = await saveAndReload(session, fc, BARS)
    assert.equal(fc.requests({ code: 'MSP_SET_RX_MAP', since }).length, 1)
    assert.deepEqual(fc.saved.rxMap, [1, 2, 3, 0])
    await until('the map read back', async () => (await session.value((css) => document.querySelector(css).value, MAP)) === 'TAER')
    fc.setState({ rxMap: defaultState().rxMap })
  },

  'the control sticks of an MSP receiver reach the controller once confirmed, and Close leaves it at rest': async ({ session, fc, looks }) => {
    fc.setState({ rxConfig: { receiverType: RECEIVER_TYPE.MSP } })
    await clickOnPage(session, '[data-test="inav-page-reload"]')
    await waitForLoaded(session, OPEN_STICKS)
    try {
      const opened = fc.mark()
      await clickOnPage(session, OPEN_STICKS)
      await session.waitFor(STICKS)
      assert.deepEqual(await looks.inLocales('receiver-sticks'), [])
      assert.deepEqual(rawRcFrames(fc, opened), [], 'nothing is sent before the controls are enabled')

      await session.clickOn(ENABLE)
      await answerDialog(session)
      await until('the controls acknowledged', () => session.value((css) => document.querySelector(css)?.textContent.trim(), ENABLE)
        .then((text) => text === 'Controls enabled'))

      // From the right pad's centre to beyond its top-right corner: roll and pitch full.
      const pad = await session.findElement('[data-test="control-sticks-right"] .sp-pad')
      const half = await session.executeScript('return arguments[0].getBoundingClientRect().width / 2', [pad])
      await session.drag({ element: pad, x: 0, y: 0 }, { element: pad, x: half + 40, y: -half - 40 })
      await until('the controller flying the dragged sticks', () => fc.state.rc.channels[0] === 2000 && fc.state.rc.channels[1] === 2000)
      assert.deepEqual(await looks.inLocales('receiver-sticks-enabled'), [])

      await session.clickOn('[data-test="control-sticks-close"]')
      await until('the panel closed', () => session.value((css) => !document.querySelector(css), STICKS))
      await until('the rest frame', () => {
        const last = rawRcFrames(fc).at(-1)
        return last && channelsOf(last).join() === REST_FRAME.join()
      })
      const closed = fc.mark()
      await sleep(300)
      assert.deepEqual(rawRcFrames(fc, closed), [], 'nothing is sent after the rest frame')
      assert.deepEqual(fc.state.rc.channels.slice(0, REST_FRAME.length), REST_FRAME)
    } finally {
      fc.setState({ rxConfig: { receiverType: RECEIVER_TYPE.SERIAL }, rc: { channels: defaultState().rc.channels } })
    }
  },
}
