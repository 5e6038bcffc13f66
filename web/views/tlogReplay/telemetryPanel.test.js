import { describe, expect, it } from 'vitest'
import { headingOf, hudSource, panelSections } from './telemetryPanel.js'

const rowsOf = (snapshot, titleKey) => {
  const section = panelSections(snapshot).find((s) => s.titleKey === titleKey)
  return section && Object.fromEntries(section.rows.map((r) => [r.labelKey ?? r.label, r.text]))
}

describe('replay telemetry panel', () => {
  it.each([
    [{ GLOBAL_POSITION_INT: { hdg: 27000 }, VFR_HUD: { heading: 10 } }, 270],
    [{ GLOBAL_POSITION_INT: { hdg: 65535 }, VFR_HUD: { heading: 10 } }, 0],
    [{ VFR_HUD: { heading: 123 } }, 123],
    [{}, 0],
  ])('cursor heading of %o is %s', (snapshot, heading) => expect(headingOf(snapshot)).toBe(heading))

  it('shows HDOP as eph / 100 and the fix as its number', () => {
    expect(rowsOf({ GPS_RAW_INT: { eph: 121, fix_type: 3, satellites_visible: 11 } }, 'flightTelemetry.panel.gps')).toEqual({
      'flightTelemetry.panel.fixType': '3',
      'flightTelemetry.panel.satellites': '11',
      'flightTelemetry.panel.hdop': '1.21',
    })
  })

  it('converts speeds to km/h and radians to degrees, and shows a dash for what the log lacks', () => {
    const snapshot = { VFR_HUD: { groundspeed: 10, alt: 12.345, climb: -1, heading: 90 }, ATTITUDE: { roll: Math.PI / 6 } }
    expect(rowsOf(snapshot, 'flightTelemetry.panel.speedAlt')).toEqual({
      'flightTelemetry.groundSpeed': '36.00 km/h',
      'flightTelemetry.airSpeed': '—',
      'flightTelemetry.altRel': '12.35 m',
      'flightTelemetry.climbRate': '-3.60 km/h',
      'flightTelemetry.panel.heading': '90.00 °',
    })
    expect(rowsOf(snapshot, 'flightTelemetry.attitude')['flightTelemetry.panel.roll']).toBe('30.00 °')
  })

  it.each([
    [{ voltage_battery: 12587, current_battery: 1234, battery_remaining: 77 }, { v: '12.59 V', a: '12.34 A', rem: '77 %' }],
    [{ voltage_battery: 12000, current_battery: -1, battery_remaining: -1 }, { v: '12.00 V', a: '-0.01 A', rem: undefined }],
  ])('battery of %o', (sys, { v, a, rem }) => {
    const rows = rowsOf({ SYS_STATUS: sys }, 'flightTelemetry.battery')
    expect(rows['flightTelemetry.panel.voltage']).toBe(v)
    expect(rows['flightTelemetry.panel.current']).toBe(a)
    expect(rows['flightTelemetry.panel.remaining']).toBe(rem)
  })

  it('leaves out the sections of messages the log lacks', () => {
    const titles = panelSections({ VFR_HUD: {} }).map((s) => s.titleKey)
    expect(titles).not.toContain('flightTelemetry.panel.position')
    expect(titles).not.toContain('flightTelemetry.panel.gps')
    expect(titles).not.toContain('flightTelemetry.battery')
    expect(titles).not.toContain('flightTelemetry.panel.signal')
  })

  it.each([[0, '0 %'], [127, '50 %'], [254, '100 %'], [255, '0 %']])('RC rssi %s reads %s', (rssi, text) => {
    expect(rowsOf({ RC_CHANNELS: { rssi } }, 'flightTelemetry.panel.signal')['flightTelemetry.panel.rssi']).toBe(text)
  })

  it('feeds the indicator degrees, the fix name and zeros for what is missing', () => {
    const snapshot = { ATTITUDE: { roll: -Math.PI / 2, pitch: 0.1 }, GPS_RAW_INT: { fix_type: 6, satellites_visible: 20 }, _armed: true }
    expect(hudSource(snapshot)).toMatchObject({ roll: -90, armed: true, gpsFix: 'RTK Fix', sats: 20, speed: 0, alt: 0 })
    expect(hudSource({})).toMatchObject({ roll: 0, pitch: 0, armed: false, gpsFix: 'No GPS', sats: 0, rssi: 0 })
  })
})
