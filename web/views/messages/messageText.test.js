import { describe, expect, it } from 'vitest'
import { fieldValueText, filterRows, rateText } from './messageText.js'

const range = (n) => Array.from({ length: n }, (_, i) => i)

describe('fieldValueText', () => {
  it.each([
    ['null', null, '---'],
    ['a missing value', undefined, '---'],
    ['an integer', 1234567, '1234567'],
    ['a negative integer', -42, '-42'],
    ['zero', 0, '0'],
    ['a float', 0.123456, '0.1235'],
    ['a float near an integer', 2.00001, '2.0000'],
    ['a 64-bit integer', 18446744073709551615n, '18446744073709551615'],
    ['an array of 16', range(16), `[${range(16).join(', ')}]`],
    ['an array of 18', range(18), `[${range(16).join(', ')}, ...]`],
    ['bytes longer than 16', Uint8Array.from(range(20)), `[${range(16).join(', ')}, ...]`],
    ['a short array', [1.5, 2], '[1.5, 2]'],
    ['an empty array', [], '[]'],
    ['a text with NULs', 'GPS\0 1\0\0\0', 'GPS 1'],
    ['a boolean', true, 'true'],
  ])('%s', (_, value, text) => {
    expect(fieldValueText(value)).toBe(text)
  })
})

describe('filterRows', () => {
  const rows = [
    { name: 'ATTITUDE', msgId: 30 },
    { name: 'HEARTBEAT', msgId: 0 },
    { name: 'DATA_TRANSMISSION_HANDSHAKE', msgId: 130 },
    { name: 'SCALED_PRESSURE3', msgId: 143 },
    { name: 'VENDOR_X30', msgId: 9000 },
    { name: 'MSG_303', msgId: 303 },
  ]

  it.each([
    ['30', ['ATTITUDE', 'DATA_TRANSMISSION_HANDSHAKE', 'VENDOR_X30', 'MSG_303']],
    ['  attitude ', ['ATTITUDE']],
    ['0', ['ATTITUDE', 'HEARTBEAT', 'DATA_TRANSMISSION_HANDSHAKE', 'VENDOR_X30', 'MSG_303']],
    ['   ', rows.map((r) => r.name)],
    ['PRESSURE3', ['SCALED_PRESSURE3']],
    ['nothing', []],
  ])('"%s" keeps %j', (text, names) => {
    expect(filterRows(rows, text).map((r) => r.name)).toEqual(names)
  })
})

describe('rateText', () => {
  it.each([[0, '0'], [10, '10'], [9.96, '10'], [1249.84, '1249.8'], [0.05, '0.1']])('rate %f shows as %s', (rate, text) => {
    expect(rateText(rate)).toBe(text)
  })
})
