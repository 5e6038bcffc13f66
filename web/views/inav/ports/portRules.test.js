import { describe, expect, it } from 'vitest'
import {
  baudChoices, chooseFunction, chosenFunction, functionLabel, listedPorts, mspPortCount, needsMspWarning, setBaud, tickFunction,
} from './portRules.js'

const port = (identifier, functions = [], bauds = {}) => ({
  identifier, functions, msp_baudrate: '115200', sensors_baudrate: '38400', telemetry_baudrate: '9600',
  peripherals_baudrate: '19200', ...bauds,
})
// USB, UART1 with Serial RX and GPS, UART2 empty, UART3 with MSP, SOFTSERIAL1 with LTM telemetry.
const fixture = () => [
  port(20, ['MSP']), port(0, ['RX_SERIAL', 'GPS']), port(1), port(2, ['MSP']), port(30, ['TELEMETRY_LTM']),
]
const functionsOf = (ports) => Object.fromEntries(ports.map((p) => [p.identifier, p.functions]))

describe('ports page: check boxes', () => {
  it.each([
    ['Serial RX on UART2 leaves UART1', 1, 'RX_SERIAL', true, { 0: ['GPS'], 1: ['RX_SERIAL'] }],
    ['MSP may sit on several ports', 1, 'MSP', true, { 1: ['MSP'], 2: ['MSP'], 20: ['MSP'] }],
    ['a box already ticked adds nothing', 0, 'RX_SERIAL', true, { 0: ['RX_SERIAL', 'GPS'] }],
    ['off removes from that port only', 2, 'MSP', false, { 2: [], 20: ['MSP'] }],
  ])('%s', (_, identifier, name, on, expected) => {
    const before = fixture()
    const after = tickFunction(before, identifier, name, on)
    expect(functionsOf(after)).toMatchObject(expected)
    expect(before).toEqual(fixture())
  })
})

describe('ports page: choosers', () => {
  it.each([
    ['FrSky OSD brings its own baud', 'peripherals', 'FRSKY_OSD', 'peripherals_baudrate', '250000'],
    ['Blackbox without a default gets 115200', 'peripherals', 'BLACKBOX', 'peripherals_baudrate', '115200'],
    ['LTM telemetry gets AUTO', 'telemetry', 'TELEMETRY_LTM', 'telemetry_baudrate', 'AUTO'],
    ['SmartPort master brings 57600', 'peripherals', 'SMARTPORT_MASTER', 'peripherals_baudrate', '57600'],
    ['a rangefinder without a default gets 115200', 'sensors', 'RANGEFINDER', 'sensors_baudrate', '115200'],
  ])('%s', (_, group, name, field, baud) => {
    const [uart2] = chooseFunction(fixture(), 1, group, name).filter((p) => p.identifier === 1)
    expect(uart2.functions).toEqual([name])
    expect(uart2[field]).toBe(baud)
  })

  it('replaces the function of the same group and keeps the others', () => {
    const ports = chooseFunction(fixture(), 0, 'sensors', 'OPFLOW')
    expect(functionsOf(ports)[0]).toEqual(['RX_SERIAL', 'OPFLOW'])
  })

  it('"Disabled" in Sensors removes GPS, rangefinder and optical flow and keeps the baud rate', () => {
    const start = [port(0, ['GPS', 'RANGEFINDER', 'OPFLOW', 'MSP'], { sensors_baudrate: '57600' })]
    const [uart1] = chooseFunction(start, 0, 'sensors', null)
    expect(uart1.functions).toEqual(['MSP'])
    expect(uart1.sensors_baudrate).toBe('57600')
  })

  it.each([
    ['a one-port-only function leaves the other ports', 'sensors', 'GPS', { 0: ['RX_SERIAL'], 1: ['GPS'] }],
    ['a shared function stays on the other ports', 'telemetry', 'TELEMETRY_LTM', { 1: ['TELEMETRY_LTM'], 30: ['TELEMETRY_LTM'] }],
  ])('%s', (_, group, name, expected) => {
    expect(functionsOf(chooseFunction(fixture(), 1, group, name))).toMatchObject(expected)
  })

  it('refuses a function of another column', () => {
    expect(() => chooseFunction(fixture(), 1, 'sensors', 'BLACKBOX')).toThrow(/not a sensors function/)
  })

  it.each([
    [['RX_SERIAL', 'GPS'], 'sensors', 'GPS'],
    [['OPFLOW', 'GPS'], 'sensors', 'GPS'],
    [['MSP'], 'telemetry', null],
    [['LOG', 'BLACKBOX'], 'peripherals', 'BLACKBOX'],
  ])('a port with %j shows %s as %s', (functions, group, shown) => {
    expect(chosenFunction(port(0, functions), group)).toBe(shown)
  })
})

describe('ports page: rows and warnings', () => {
  it('never lists the USB port', () => {
    expect(listedPorts(fixture()).map((p) => p.identifier)).toEqual([0, 1, 2, 30])
    expect(listedPorts(undefined)).toEqual([])
  })

  it('counts the USB port among the MSP ports: a third port calls for the warning', () => {
    const two = fixture()
    const three = tickFunction(two, 1, 'MSP', true)
    expect([mspPortCount(two), needsMspWarning(two)]).toEqual([2, false])
    expect([mspPortCount(three), needsMspWarning(three)]).toEqual([3, true])
  })

  it('changes one baud rate of one port', () => {
    const ports = setBaud(fixture(), 2, 'msp_baudrate', '57600')
    expect(ports.map((p) => p.msp_baudrate)).toEqual(['115200', '115200', '115200', '57600', '115200'])
  })

  it('labels a function the catalogue lacks by its name', () => {
    const i18n = { t: (key) => `<${key}>`, te: (key) => key.endsWith('.GPS') }
    expect(functionLabel('GPS', i18n)).toBe('<inav.ports.fn.GPS>')
    expect(functionLabel('SOME_NEW_FUNCTION', i18n)).toBe('SOME NEW FUNCTION')
  })
})

describe('ports page: baud choices', () => {
  it.each([
    ['sensors', '115200', ['9600', '19200', '38400', '57600', '115200', '230400']],
    ['sensors', 'AUTO', ['AUTO', '9600', '19200', '38400', '57600', '115200', '230400']],
  ])('%s holding %s offers %j', (group, current, choices) => {
    expect(baudChoices(group, current)).toEqual(choices)
  })
})
