import { describe, expect, it } from 'vitest'
import { createI18n } from 'vue-i18n'
import { createLabels, subLabel } from './labels.js'

// A catalogue with a few overlays, and metadata stand-ins: name -> {n, d, v, b}.
function setup({ locale = 'en', zh = {} } = {}) {
  const en = {
    flightModes: { loiter: { name: 'Loiter' }, manual: { name: 'Manual' } },
    basic: { safety: { chkAll: 'All', chkBaro: 'Barometer' } },
    quickSetup: {
      params: { FRAME_CLASS: 'Frame class (overlay)' },
      paramDesc: { FRAME_CLASS: 'Overlay description.' },
      enums: {
        GPS_TYPE: { 1: 'Auto-detect' },
        COMPASS_USE: { 0: 'Ignore it' },
        SERIAL1_PROTOCOL: { '-1': 'Nothing', 2: 'MAVLink 2' },
        FS_EKF_THRESH: { 0.8: 'Default' },
        FS_EKF_ACTION: { 1: 'Land (generic)' },
        rover: { FS_EKF_ACTION: { 1: 'Hold (rover)' } },
      },
      bitmasks: { LOG_BITMASK: { 0: 'Fast attitude' }, plane: { LOG_BITMASK: { 0: 'Attitude (plane)' } } },
    },
  }
  const i18n = createI18n({ legacy: false, locale, fallbackLocale: 'en', missingWarn: false, fallbackWarn: false, messages: { en, 'zh-CN': zh } })
  const records = {
    RTL_ALT: { n: 'Return altitude', d: 'Altitude to return at. More text follows here.' },
    FRAME_CLASS: { n: 'Frame class', d: 'Metadata text.' },
    LOG_BITMASK: { b: [[0, 'ATTITUDE_FAST'], [1, 'ATTITUDE_MED']] },
    ARMING_CHECK: { b: [[0, 'All'], [1, 'Barometer'], [30, 'Thirty']] },
  }
  const meta = {
    getDisplayName: (name) => records[name]?.n ?? '',
    getDescription: (name) => records[name]?.d ?? '',
    getValues: (name) => (records[name]?.v ?? []).map(([value, label]) => ({ value, label })),
    getBitmask: (name) => (records[name]?.b ?? []).map(([bit, label]) => ({ bit, label })),
  }
  const { t, te } = i18n.global
  return { labels: createLabels({ t, te, locale: () => locale, meta }), records }
}

describe('parameter labels and descriptions', () => {
  it.each([
    ['the overlay first', 'FRAME_CLASS', 'Frame class (overlay)'],
    ['then the metadata name', 'RTL_ALT', 'Return altitude'],
    ['then the bare name', 'NOT_DESCRIBED', 'NOT_DESCRIBED'],
  ])('label: %s', (_, param, shown) => {
    expect(setup().labels.paramLabel(param)).toBe(shown)
  })

  it('takes the English overlay in Chinese while the Chinese catalogue lacks it', () => {
    expect(setup({ locale: 'zh-CN', zh: { quickSetup: { params: {} } } }).labels.paramLabel('FRAME_CLASS')).toBe('Frame class (overlay)')
  })

  it.each([
    ['the overlay', 'FRAME_CLASS', null, 'Overlay description.'],
    ['a first sentence of 10 to 120 characters', 'RTL_ALT', null, 'Altitude to return at.'],
    ['a whole text of at most 120 characters without a short first sentence', 'X', 'Short. ' + 'b'.repeat(100), 'Short. ' + 'b'.repeat(100)],
    ['a long text cut at a word before 120 characters', 'X', `${'word '.repeat(30)}end`, `${'word '.repeat(24).trimEnd()}…`],
  ])('description: %s', (_, param, text, shown) => {
    const { labels, records } = setup()
    if (text !== null) records[param] = { d: text }
    expect(labels.paramDescription(param)).toBe(shown)
  })
})

describe('enumLabel, in its order', () => {
  it.each([
    ['a mode slot by the family\'s mode name', 'FLTMODE3', 5, 'copter', 'Metadata', 'Loiter'],
    ['a rover mode slot', 'MODE1', 0, 'rover', 'Metadata', 'Manual'],
    ['a mode the catalogue does not name: the metadata', 'FLTMODE1', 99, 'copter', 'Mode 99', 'Mode 99'],
    ['the family overlay before the generic one', 'FS_EKF_ACTION', 1, 'rover', 'Land', 'Hold (rover)'],
    ['the generic overlay for another family', 'FS_EKF_ACTION', 1, 'copter', 'Land', 'Land (generic)'],
    ['GPS_TYPE2 reads like GPS_TYPE', 'GPS_TYPE2', 1, 'copter', 'AUTO', 'Auto-detect'],
    ['COMPASS_USE3 reads like COMPASS_USE', 'COMPASS_USE3', 0, 'copter', 'Disabled', 'Ignore it'],
    ['SERIAL0 reads like SERIAL1, a negative value too', 'SERIAL0_PROTOCOL', -1, 'copter', 'None', 'Nothing'],
    ['SERIAL7 reads like SERIAL1', 'SERIAL7_PROTOCOL', 2, 'plane', 'MAVLink2', 'MAVLink 2'],
    ['a fractional value', 'FS_EKF_THRESH', 0.8, 'copter', '0.8', 'Default'],
    ['no overlay: the metadata label', 'GPS_TYPE2', 9, 'copter', 'DroneCAN', 'DroneCAN'],
    ['an unaliased parameter does not borrow', 'GPS_AUTO_SWITCH', 1, 'copter', 'UseBest', 'UseBest'],
  ])('%s', (_, param, value, family, metaLabel, shown) => {
    expect(setup().labels.enumLabel(param, value, family, metaLabel)).toBe(shown)
  })
})

describe('bit labels', () => {
  it('names ARMING_CHECK\'s bits from the setup table, and a bit beyond it from the metadata', () => {
    expect(setup().labels.bits('ARMING_CHECK', 'copter').map((b) => b.label)).toEqual(['All', 'Barometer', 'Thirty'])
  })
  it.each([
    ['plane', 'Attitude (plane)'],
    ['copter', 'Fast attitude'],
  ])('%s: LOG_BITMASK bit 0 reads %s, the metadata label under it', (family, shown) => {
    const [first, second] = setup().labels.bits('LOG_BITMASK', family)
    expect(first).toEqual({ bit: 0, label: shown, sublabel: 'ATTITUDE_FAST' })
    expect(second).toEqual({ bit: 1, label: 'ATTITUDE_MED', sublabel: '' })
  })
})

describe('subLabel', () => {
  it.each([
    ['the same as shown', 'DShot600', 'DShot600', ''],
    ['different from what is shown', 'Auto-detect', 'AUTO', 'AUTO'],
    ['a head and a long tail: the head', 'Stop', 'Hold - stop where you are and wait for the pilot', 'Hold'],
    ['a colon separator', 'x', 'SmartRTL: retrace the path flown back home', 'SmartRTL'],
    ['a tail shorter than 20 characters: the whole label', 'x', 'RTL - go home', 'RTL - go home'],
    ['a head of two characters: the whole label', 'x', 'ab - a tail that is long enough here', 'ab - a tail that is long enough here'],
    ['a head of 61 characters: the whole label', 'x', `${'h'.repeat(61)} - a tail that is long enough here`, `${'h'.repeat(61)} - a tail that is long enough here`],
    ['a head that equals the shown label', 'Hold', 'Hold — stop where you are and wait', ''],
  ])('%s', (_, shown, metaLabel, sub) => {
    expect(subLabel(shown, metaLabel)).toBe(sub)
  })
})
