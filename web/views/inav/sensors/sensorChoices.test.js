import { beforeEach, describe, expect, it } from 'vitest'
import {
  ENABLED_KEY, SETTINGS_KEY, loadEnabled, loadSettings, parseEnabled, parseSettings, saveEnabled, saveSettings,
} from './sensorChoices.js'
import { DEFAULT_RATES, DEFAULT_SCALES, GROUP_IDS } from './sensorGroups.js'

const DEFAULTS = [true, true, true, true, false, false, false, false]
const byGroup = (list) => Object.fromEntries(GROUP_IDS.map((id, i) => [id, list[i]]))

describe('the stored graph toggles', () => {
  it.each([
    ['nothing stored', null, DEFAULTS],
    ['[false]: the later entries take their defaults', '[false]', [false, true, true, true, false, false, false, false]],
    ['all eight', '[false,false,true,false,true,true,true,true]', [false, false, true, false, true, true, true, true]],
    ['entries that are not booleans', '[1,"yes",null,false,true]', [true, true, true, false, true, false, false, false]],
    ['malformed JSON', '[true, false', DEFAULTS],
    ['an object', '{"gyro":false}', DEFAULTS],
    ['a number', '7', DEFAULTS],
  ])('%s', (_, text, shown) => {
    expect(parseEnabled(text)).toEqual(byGroup(shown))
  })
})

describe('the stored periods and scales', () => {
  it.each([
    ['nothing stored', null, {}, {}],
    ['values laid over the defaults', '{"rates":{"gyro":10,"debug":1000},"scales":{"accel":0.5}}', { gyro: 10, debug: 1000 }, { accel: 0.5 }],
    ['values that are not among the choices', '{"rates":{"gyro":0,"accel":7,"mag":"20","baro":-10},"scales":{"gyro":3,"mag":2}}', {}, {}],
    ['malformed JSON', '{"rates":', {}, {}],
    ['records of the wrong kind', '{"rates":[10,10],"scales":"big"}', {}, {}],
    ['an array', '[1,2]', {}, {}],
  ])('%s', (_, text, rates, scales) => {
    expect(parseSettings(text)).toEqual({ rates: { ...DEFAULT_RATES, ...rates }, scales: { ...DEFAULT_SCALES, ...scales } })
  })
})

describe('local storage', () => {
  beforeEach(() => localStorage.clear())

  it('keeps the toggles as eight booleans in group order and reads them back', () => {
    saveEnabled(byGroup([false, true, false, true, true, false, true, false]))
    expect(JSON.parse(localStorage.getItem(ENABLED_KEY))).toEqual([false, true, false, true, true, false, true, false])
    expect(loadEnabled()).toEqual(byGroup([false, true, false, true, true, false, true, false]))
  })

  it('keeps periods and scales and reads them back', () => {
    const settings = { rates: { ...DEFAULT_RATES, gyro: 10 }, scales: { ...DEFAULT_SCALES, mag: 0.5 } }
    saveSettings(settings)
    expect(JSON.parse(localStorage.getItem(SETTINGS_KEY))).toEqual(settings)
    expect(loadSettings()).toEqual(settings)
  })
})
