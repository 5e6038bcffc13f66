import { describe, expect, it } from 'vitest'
import { createPinia } from 'pinia'
import { INAV_NUMBER_FIELDS, parseInavNumber } from './inavNumber.js'
import { MSP_CODES } from '../services/msp/mspCodes.js'
import { encodeRequest } from '../services/msp/mspEncoder.js'
import { useInavFcStore } from '../stores/inavFc.js'

// Where each box's value travels: the write code, the record member and its bytes in the payload
// (offsets from the message layouts, counted here apart from the encoder).
const WIRE = {
  opflowScale: ['MSP_SET_CALIBRATION_DATA', 'CALIBRATION_DATA.opflow.Scale', 18, 2],
  vbatscale: ['MSPV2_INAV_SET_MISC', 'MISC.vbatscale', 16, 2],
  currentScale: ['MSP_SET_CURRENT_METER_CONFIG', 'CURRENT_METER_CONFIG.scale', 0, 2],
  currentOffset: ['MSP_SET_CURRENT_METER_CONFIG', 'CURRENT_METER_CONFIG.offset', 2, 2],
  cellVoltage: ['MSPV2_INAV_SET_MISC', 'MISC.vbatwarningcellvoltage', 26, 2],
  batteryCapacity: ['MSPV2_INAV_SET_MISC', 'MISC.battery_capacity', 28, 4],
  capacityPercent: ['MSPV2_INAV_SET_MISC', 'MISC.battery_capacity_warning', 32, 4],
}

function sendStored(field, stored) {
  const [code, path, offset, size] = WIRE[field]
  const fc = useInavFcStore(createPinia())
  const keys = path.split('.')
  const last = keys.pop()
  const owner = keys.reduce((record, key) => record[key], fc)
  owner[last] = stored
  return [...encodeRequest(MSP_CODES[code], fc).slice(offset, offset + size)]
}

describe('INAV number boxes', () => {
  // [field, typed, stored, wire bytes (little-endian), context of toStored]
  it.each([
    // A scale above 127.99 used to wrap in the signed 16-bit field.
    ['opflowScale', '300', 32767 / 256, [0xff, 0x7f]],
    ['opflowScale', '10000', 32767 / 256, [0xff, 0x7f]],
    ['opflowScale', '127.99', 127.99, [0xfd, 0x7f]],
    ['opflowScale', '1.75', 1.75, [0xc0, 0x01]],
    ['opflowScale', '-3', 0, [0, 0]],
    ['vbatscale', '1100', 1100, [0x4c, 0x04]],
    ['vbatscale', '70000', 65535, [0xff, 0xff]],
    ['vbatscale', '5', 10, [10, 0]],
    ['vbatscale', '110.7', 110, [110, 0]],
    ['currentScale', '-10001', -10000, [0xf0, 0xd8]],
    ['currentScale', '400', 400, [0x90, 0x01]],
    ['currentOffset', '-1.25', -12, [0xf4, 0xff]],
    ['currentOffset', '5000', 32767, [0xff, 0x7f]],
    ['currentOffset', '-3276.8', -32768, [0x00, 0x80]],
    ['cellVoltage', '3.3', 3.3, [0x4a, 0x01]],
    ['cellVoltage', '0.5', 1, [100, 0]],
    ['cellVoltage', '9', 5, [0xf4, 0x01]],
    ['batteryCapacity', '1500', 1500, [0xdc, 0x05, 0, 0]],
    ['batteryCapacity', '-1', 0, [0, 0, 0, 0]],
    ['capacityPercent', '33', 495, [0xef, 0x01, 0, 0], { capacity: 1500 }],
    ['capacityPercent', '150', 1500, [0xdc, 0x05, 0, 0], { capacity: 1500 }],
    ['capacityPercent', '20', 0, [0, 0, 0, 0], { capacity: 0 }],
  ])('%s typed %j stores %d and sends %j', (field, typed, stored, bytes, context = {}) => {
    const options = INAV_NUMBER_FIELDS[field]
    const parsed = parseInavNumber(typed, options)
    const value = options.toStored ? options.toStored(parsed, context) : parsed
    expect(value).toBe(stored)
    expect(sendStored(field, value)).toEqual(bytes)
  })

  it.each([
    ['', {}, null],
    ['-', { empty: -10 }, -10],
    ['  ', { empty: 0 }, 0],
    ['abc', { empty: 0 }, null],
    ['12abc', {}, null],
    [' 42 ', { min: 0, max: 100 }, 42],
    ['1e3', { min: 0, max: 2000 }, 1000],
    ['300', { min: 0, max: 400, wire: 'u8' }, 255],
    ['-200', { min: -300, max: 300, wire: 'i8' }, -128],
    ['3', { min: 0, max: 10, wire: 'u8', scale: 100 }, 2],
    ['2.6', { min: 0, max: 10, decimal: true, wire: 'u8', scale: 100 }, 2.55],
  ])('%j with %j reads %j', (typed, options, expected) => {
    expect(parseInavNumber(typed, options)).toBe(expected)
  })
})
