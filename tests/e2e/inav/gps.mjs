// The GPS page's user paths for inav_controls.test.mjs. Each path gets ctx = { app, session, fc, tiles,
// looks }: as in ports.mjs, and the map tile stand-in the window draws its maps from.
import assert from 'node:assert/strict'

import { defaultState, settingValue } from '../../peers/fc/fc.mjs'
import { parseTileRequest } from '../../peers/maps/tiles.mjs'
import { clickOnPage, scrollTo, sleep, typeInto, until } from '../webdriver.mjs'
import { openPage, saveAndReload } from './pageSteps.mjs'

const PAGE = '[data-test="inav-gps"]'
// A reload keeps the cards on the page: the page says when it has its values.
const READY = `${PAGE}:not([data-loading]) [data-test="gps-receiver"]`
const MAP = `${PAGE} [data-test="gps-map"]`
const CALLSIGN = '<b>X&Y</b>'
// Function bits and baud-rate indices as the controller keeps them.
const BIT = { MSP: 1 << 0, GPS: 1 << 1, TELEMETRY_MAVLINK: 1 << 8 }
const BAUD_115200 = 8
const GPS_FEATURE = 1 << 7

const field = (name) => `${PAGE} [data-field="${name}"]`
const valueOf = (session, css) => session.value((c) => document.querySelector(c).value, css)
const checkedOf = (session, name) => session.value((c) => document.querySelector(c).checked, field(name))
const readout = (session, key) => session.value((c) => document.querySelector(c)?.textContent ?? null, `${PAGE} [data-readout="${key}"] dd`)

// The map's tiles: all drawn, and each from the stand-in.
const tilesDrawn = (session) => until('the map tiles drawn', () => session.value((css) => {
  const images = [...document.querySelectorAll(`${css} .leaflet-tile-pane img.leaflet-tile`)]
  return images.length > 0 && images.every((img) => img.complete && img.naturalWidth === 256)
}, MAP), 20000)

export const paths = {
  'the GPS page shows the fix, the map and the traffic; Auto-detect on an M9 is saved and read back after the reboot': async ({ session, fc, tiles, looks }) => {
    // INAV 8 with a MAVLink telemetry port relays ADS-B; the receiver reports an M9.
    fc.setState({
      serialPorts: [
        { identifier: 20, functionMask: BIT.MSP, mspBaud: BAUD_115200, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
        { identifier: 0, functionMask: BIT.TELEMETRY_MAVLINK, mspBaud: BAUD_115200, sensorsBaud: 0, telemetryBaud: 0, peripheralsBaud: 0 },
        { identifier: 1, functionMask: BIT.GPS, mspBaud: BAUD_115200, sensorsBaud: BAUD_115200, telemetryBaud: 0, peripheralsBaud: 0 },
      ],
      gps: { fix: 2, numSat: 14, lat: 223784897, lon: 1135485280, alt: 35, speed: 120, groundCourse: 450 },
      gpsStatistics: { hwVersion: 900 },
      adsb: {
        callsignLength: CALLSIGN.length, vehiclePacketCount: 7, heartbeatPacketCount: 3,
        vehicles: [{ callsign: CALLSIGN, icao: 0x3c6444, lat: 223800000, lon: 1135500000, altCM: 120000, heading: 135, tslc: 1, emitterType: 3, ttl: 10 }],
      },
      settings: {
        gps_ublox_nav_hz: { value: 10 }, gps_ublox_use_galileo: { value: 0 }, gps_ublox_use_beidou: { value: 0 },
        gps_ublox_use_glonass: { value: 1 }, tz_offset: { value: 0 },
      },
    })
    tiles.reset()
    await openPage(session, 'inav.gps', READY)
    assert.equal(await valueOf(session, field('port')), '1')
    assert.equal(await valueOf(session, field('presetMode')), 'manual')
    const detected = await session.value((c) => [...document.querySelector(c).children].map((e) => e.textContent.trim()), `${PAGE} [data-test="gps-detected"]`)
    assert.deepEqual(detected, ['✓', 'u-blox M9 (Precision Mode) detected', '[Use optimal settings]'])
    assert.equal(await readout(session, 'sats'), '14')
    assert.equal(await readout(session, 'vehicleMsgs'), '7')

    // The map: tiles from the stand-in, the craft's arrow, and the vehicle's callsign as its characters.
    await scrollTo(session, MAP)
    await tilesDrawn(session)
    assert.ok(tiles.requests().every(({ url }) => parseTileRequest(url)), 'only tile requests reach the stand-in')
    await session.waitFor(`${MAP} .gps-arrow-icon img`)
    const label = await until('the ADS-B vehicle', () => session.value((css) => document.querySelector(css)?.textContent, `${MAP} .gps-adsb-label`))
    assert.equal(label, CALLSIGN)
    assert.equal(await session.value((css) => document.querySelectorAll(css).length, `${MAP} .gps-adsb b`), 0)
    // The pointer comes over the vehicle from the map's corner, as often as it takes the tooltip to open.
    const tip = await until('the vehicle\'s tooltip', async () => {
      await session.moveTo({ element: await session.findElement(MAP), x: -150, y: -150 })
      await session.moveTo(await session.findElement(`${MAP} .gps-adsb-icon`))
      await sleep(200)
      return session.value(() => document.querySelector('.gps-adsb-tip')?.firstChild?.textContent)
    })
    assert.equal(tip, CALLSIGN)
    assert.deepEqual(await looks.inLocales('gps-loaded'), [])

    // Live: the next poll shows what the receiver says now.
    fc.setState({ gps: { numSat: 9 } })
    await until('the live satellite count', async () => (await readout(session, 'sats')) === '9')

    // Another map source: the menu closes and the new tiles come from the stand-in too.
    await clickOnPage(session, `${PAGE} [data-test="gps-map-source"]`)
    await clickOnPage(session, `${PAGE} [data-test="gps-map-menu"] option[value="osm"]`)
    await until('the map menu closed', () => session.value((c) => !document.querySelector(c), `${PAGE} [data-test="gps-map-menu"]`))
    assert.equal(await session.value(() => localStorage.getItem('inav-gps-map-provider')), 'osm')
    await until('OpenStreetMap tiles asked for', () => tiles.requests().some(({ url }) => parseTileRequest(url)?.service === 'osm'))
    await tilesDrawn(session)

    // Auto-detect on an M9: its precision mode, with the info box.
    await scrollTo(session, field('presetMode'))
    await clickOnPage(session, `${field('presetMode')} option[value="auto"]`)
    await until('the M9 preset chosen', async () => (await valueOf(session, field('presetMode'))) === 'm9-precision')
    assert.deepEqual(
      [await valueOf(session, field('rate')), await checkedOf(session, 'galileo'), await checkedOf(session, 'glonass'), await checkedOf(session, 'beidou')],
      ['5', true, false, true],
    )
    await session.waitFor(`${PAGE} [data-test="gps-preset-info"]`)
    await typeInto(session, field('tzOffset'), '2000')
    assert.equal(await valueOf(session, field('tzOffset')), '1440', 'the offset is held at its largest value')
    await scrollTo(session, `${PAGE} [data-test="gps-preset"]`)
    assert.deepEqual(await looks.inLocales('gps-preset'), [])

    await saveAndReload(session, fc, READY)
    const stored = fc.saved
    assert.deepEqual(
      ['gps_ublox_nav_hz', 'gps_ublox_use_galileo', 'gps_ublox_use_glonass', 'gps_ublox_use_beidou', 'tz_offset'].map((n) => settingValue(stored, n)),
      [5, 1, 0, 1, 1440],
    )
    assert.equal(stored.features & GPS_FEATURE, GPS_FEATURE)
    assert.deepEqual(stored.serialPorts.map((p) => [p.identifier, p.functionMask]), [[20, BIT.MSP], [0, BIT.TELEMETRY_MAVLINK], [1, BIT.GPS]])
    // Read back after the reboot: the stored values, in manual mode.
    assert.deepEqual([await valueOf(session, field('presetMode')), await valueOf(session, field('rate'))], ['manual', '5'])
    assert.deepEqual(await session.value(() => window.__e2eStores.store('inavSession').unsavedPages), [])

    // Later walks get the controller's own ports and no traffic.
    const fresh = defaultState()
    fc.setState({ serialPorts: fresh.serialPorts, adsb: fresh.adsb, gps: fresh.gps, gpsStatistics: fresh.gpsStatistics })
  },
}
