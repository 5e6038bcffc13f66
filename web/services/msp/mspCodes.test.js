import { describe, expect, it } from 'vitest'
import { ACKNOWLEDGEMENT_CODES, DECODED_REPLY_CODES, MSP_CODES, UNDECODED_REPLY_CODES, mspCodeName } from './mspCodes.js'

describe('MSP_CODES', () => {
  it('holds 202 distinct numbers, v1 names within 1..254 and v2 names in the common and INAV ranges', () => {
    const entries = Object.entries(MSP_CODES)
    expect(entries).toHaveLength(202)
    expect(new Set(entries.map(([, code]) => code)).size).toBe(202)
    const outOfRange = entries.filter(([name, code]) => (name.startsWith('MSP_')
      ? code < 1 || code > 254
      : code < 4096 || (code > 4106 && code < 8192)))
    expect(outOfRange).toEqual([])
    expect(entries.filter(([name]) => name.startsWith('MSP_'))).toHaveLength(119)
    expect(entries.filter(([, code]) => code >= 4096 && code < 8192)).toHaveLength(8)
  })

  it.each([
    ['MSP_API_VERSION', 1], ['MSP_SET_ACC_TRIM', 239], ['MSP_ACC_TRIM', 240], ['MSP_EEPROM_WRITE', 250],
    ['MSPV2_SETTING', 4099], ['MSP2_INAV_MIXER', 8208], ['MSPV2_INAV_OUTPUT_MAPPING_EXT2', 8461],
    ['MSP2_INAV_SET_GEOZONE_VERTICE', 8723],
  ])('%s is %i, and the number names it back', (name, code) => {
    expect(MSP_CODES[name]).toBe(code)
    expect(mspCodeName(code)).toBe(name)
  })

  it('knows no name for a number outside the table', () => {
    expect(mspCodeName(9)).toBeUndefined()
  })

  it('sorts the decoded, acknowledged and plain-reply codes into disjoint groups', () => {
    const groups = [DECODED_REPLY_CODES, ACKNOWLEDGEMENT_CODES, UNDECODED_REPLY_CODES]
    expect(groups.map((g) => g.length)).toEqual([82, 52, 11])
    expect(new Set(groups.flat()).size).toBe(145)
  })
})
