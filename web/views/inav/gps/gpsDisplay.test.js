import { describe, expect, it } from 'vitest'
import { adsbMarkers, emitterOf, fixPosition, gpsReadouts, gpsStatistics } from './gpsDisplay.js'

// Keys and their values as text, so a row shows what it was given.
const t = (key, params) => (params ? `${key}(${Object.values(params).join(',')})` : key)
const rows = (list) => Object.fromEntries(list.map((r) => [r.key, r.value]))

const GPS = {
  fix: 2, numSat: 12, lat: 473977418, lon: -85455938, alt: -12, speed: 520, ground_course: 3599, distanceToHome: 35,
  hdop: 95, eph: 120, epv: 1805, messageDt: 200, errors: 3, timeouts: 1, packetCount: 4200,
}

describe('the readouts', () => {
  it('show the position with its units', () => {
    expect(rows(gpsReadouts(GPS, t))).toEqual({
      fixType: 'inav.gps.fix3D', altitude: '-12 m', latitude: '47.3977 deg', longitude: '-8.5456 deg', speed: '520 cm/s',
      sats: '12', distToHome: '35 m',
    })
  })

  it.each([[0, 'fixNone'], [1, 'fix2D'], [2, 'fix3D'], [3, 'fix3D']])('fix %i reads %s', (fix, key) => {
    expect(rows(gpsReadouts({ ...GPS, fix }, t)).fixType).toBe(`inav.gps.${key}`)
  })

  it.each([
    ['a 200 ms interval', 200, '5.0 Hz'],
    ['a 70 ms interval', 70, '14.3 Hz'],
    ['no interval yet', 0, '0 Hz'],
  ])('the update time for %s', (_, messageDt, shown) => {
    expect(rows(gpsStatistics({ ...GPS, messageDt })).updateTime).toBe(shown)
  })

  it('show the statistics in metres and hundredths', () => {
    expect(rows(gpsStatistics(GPS))).toEqual({
      hdop: '0.95', eph: '1.20 m', epv: '18.05 m', updateTime: '5.0 Hz', totalMessages: '4200', errors: '3', timeouts: '1',
    })
  })
})

describe('the craft on the map', () => {
  it.each([
    ['a 3-D fix', { fix: 2 }, { lat: 47.3977418, lon: -8.5455938, course: 359.9 }],
    ['a 2-D fix', { fix: 1 }, null],
    ['a 3-D fix at 0, 0', { fix: 2, lat: 0, lon: 0 }, null],
    ['a 3-D fix on the equator', { fix: 2, lat: 0 }, { lat: 0, lon: -8.5455938, course: 359.9 }],
  ])('%s', (_, fields, expected) => {
    const at = fixPosition({ ...GPS, ...fields })
    if (expected === null) expect(at).toBeNull()
    else for (const [key, value] of Object.entries(expected)) expect(at[key]).toBeCloseTo(value, 7)
  })
})

describe('ADS-B vehicles', () => {
  const vehicle = (fields) => ({
    callsign: 'DLH4AB', icao: 1, lat: 474000000, lon: 85500000, altCM: 304560, headingDegrees: 270, tslc: 1, emitterType: 5, ttl: 10, ...fields,
  })

  it('become markers with their icon, label and tooltip', () => {
    expect(adsbMarkers([vehicle()], t)).toEqual([{
      lat: 47.4, lon: 8.55, heading: 270, icon: 5, label: 'DLH4AB',
      lines: [
        'DLH4AB', 'inav.gps.adsbTip.lat(47.400000)', 'inav.gps.adsbTip.lon(8.550000)', 'inav.gps.adsbTip.asl(3045.6)',
        'inav.gps.adsbTip.heading(270)', 'inav.gps.adsbTip.type(inav.gps.emitter.5)',
      ],
    }])
  })

  it('leave out vehicles without a position or whose time is up', () => {
    const shown = adsbMarkers([vehicle({ lat: 0, lon: 0 }), vehicle({ ttl: 0, callsign: 'GONE' }), vehicle({ callsign: 'KEPT' })], t)
    expect(shown.map((m) => m.label)).toEqual(['KEPT'])
  })

  it('mark a vehicle without a callsign with a dash', () => {
    expect(adsbMarkers([vehicle({ callsign: '' })], t)[0].lines[0]).toBe('—')
  })

  it.each([
    [0, 0, 14], [3, 3, 2], [7, 7, 13], [14, 14, 8], [19, 19, 12], [20, 0, 14], [255, 0, 14],
  ])('emitter type %i is shown as type %i with icon %i', (given, type, icon) => {
    expect(emitterOf(given)).toEqual({ type, icon })
  })
})
