import { describe, expect, it } from 'vitest'
import { compassMotFigures, compassMotLines, reportBadge, ringDash, visibleTabs } from './sensorsDisplay.js'

const adapter = (capabilities) => ({ capabilities })

describe('the tabs a vehicle gets', () => {
  it.each([
    ['an ArduPilot copter', 'copter', adapter({ compassMot: true, esc: true, airspeed: true }), 'accel level compass baro battery compassMot esc'],
    ['an ArduPilot plane', 'plane', adapter({ compassMot: true, esc: true, airspeed: true }), 'accel level compass baro battery airspeed'],
    ['a rover', 'rover', null, 'accel level compass baro battery'],
    ['a PX4 copter, which has no CompassMot', 'copter', adapter({ compassMot: false, esc: true }), 'accel level compass baro battery esc'],
    ['an unknown type counts as a copter', '', null, 'accel level compass baro battery compassMot esc'],
  ])('%s', (_, type, plugin, want) => {
    expect(visibleTabs(type, plugin).join(' ')).toBe(want)
  })
})

describe('compass report badges', () => {
  it.each([[4, 'SUCCESS', 'success'], [5, 'FAILED', 'danger'], [2, 'STEP 1', 'danger'], [3, 'STEP 2', 'danger'], [7, 'STATUS_7', 'danger']])('%s', (status, text, variant) => {
    expect(reportBadge(status)).toEqual({ text, variant })
  })
})

describe('the progress ring', () => {
  it.each([[0, 1], [50, 0.5], [100, 0], [150, 0]])('%s %% leaves %s of the ring undrawn', (percent, share) => {
    const { circumference, offset } = ringDash(percent)
    expect(circumference).toBeCloseTo(2 * Math.PI * 42)
    expect(offset).toBeCloseTo(circumference * share)
  })
})

describe('the motor-interference plot', () => {
  it('draws nothing from one sample', () => {
    expect(compassMotLines([{ throttle: 10, interference: 5, current: 1 }])).toBeNull()
  })
  it('scales throttle to 280, interference to 180 and current to the largest current', () => {
    const lines = compassMotLines([{ throttle: 0, interference: 0, current: 0 }, { throttle: 50, interference: 25, current: 4 }, { throttle: 100, interference: 50, current: 8 }])
    expect(lines.interference).toBe('0,180 140,135 280,90')
    expect(lines.current).toBe('0,180 140,90 280,0')
  })
  it('shows the last sample with its decimals, and dashes before any', () => {
    expect(compassMotFigures([{ throttle: 42.4, interference: 12.345, current: 3.456, compX: 1.25, compY: -2, compZ: null }]))
      .toEqual({ throttle: '42%', interference: '12.3%', current: '3.46 A', compensation: 'X=1.3 Y=-2.0 Z=—' })
    expect(compassMotFigures([]).throttle).toBe('—')
  })
})
