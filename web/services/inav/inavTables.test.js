import { describe, expect, it } from 'vitest'
import {
  ADVANCED_TUNING_GROUPS, ADVANCED_TUNING_SETTING_KEYS, FLIGHT_MODES, flightModeName, serialFunction,
  serialFunctionMask, serialFunctionNames, serialPortName,
} from './inavTables.js'

describe('serial functions', () => {
  it.each([
    [0b1000001, ['MSP', 'RX_SERIAL']],
    [(1 << 15) | (1 << 27), ['LOG', 'HEADTRACKER']],
    [(1 << 4) | (1 << 5), ['TELEMETRY_LTM', 'TELEMETRY_SMARTPORT']], // bit order, not list order
    [0x80000000, []],
  ])('mask %i reads back as %j', (mask, names) => {
    expect(serialFunctionNames(mask)).toEqual(names)
  })

  it('builds a mask from known names only', () => {
    expect(serialFunctionMask(['GPS', 'NOT_A_FUNCTION'])).toBe(2)
    expect(serialFunctionMask(['HEADTRACKER', 'LOG'])).toBe((1 << 27) | (1 << 15))
  })

  it('finds a function entry by name', () => {
    expect(serialFunction('FRSKY_OSD')).toMatchObject({ bit: 20, group: 'peripherals', defaultBaud: '250000', onePortOnly: true })
    expect(serialFunction('LOG')).toBeUndefined()
  })

  it.each([[0, 'UART1'], [7, 'UART8'], [8, 'UART8'], [9, 'UART9'], [20, 'USB VCP'], [30, 'SOFTSERIAL1'], [31, 'SOFTSERIAL2']])(
    'names port %i %s', (id, name) => expect(serialPortName(id)).toBe(name),
  )
})

describe('flight modes and tuning groups', () => {
  it('names 60 modes by distinct permanent identifiers', () => {
    expect(new Set(FLIGHT_MODES.map((m) => m.permanentId)).size).toBe(60)
    expect([flightModeName(0), flightModeName(57), flightModeName(99)]).toEqual(['ARM', 'USER3', undefined])
  })

  it('holds 11 advanced-tuning groups with 101 distinct settings', () => {
    expect(ADVANCED_TUNING_GROUPS).toHaveLength(11)
    expect(new Set(ADVANCED_TUNING_SETTING_KEYS).size).toBe(101)
  })
})
