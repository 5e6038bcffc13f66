import { describe, expect, it } from 'vitest'
import { fieldValue, stageField } from './paramStaging.js'

describe('staging a field', () => {
  // A stand-in with the store's own rule: staged unless equal to the current value.
  function store(values) {
    const staged = {}
    return {
      staged,
      has: (name) => name in values,
      applyInlineEdit: (name, text) => { staged[name] = Number(text) },
    }
  }

  it.each([
    ['', null],
    ['   ', null],
    ['abc', null],
    ['1e400', null],
    ['799', null],
    ['2201', null],
    ['800', 800],
    [' 1500 ', 1500],
    [2200, 2200],
  ])('takes %j as %j within 800..2200', (input, value) => {
    expect(fieldValue(input, { min: 800, max: 2200 })).toBe(value)
  })

  it('leaves an empty field, a value outside the range and a missing parameter unstaged', () => {
    const params = store({ SERVO1_MIN: 1000 })
    expect(stageField(params, 'SERVO1_MIN', '', { min: 800, max: 2200 })).toBe(false)
    expect(stageField(params, 'SERVO1_MIN', '5000', { min: 800, max: 2200 })).toBe(false)
    expect(stageField(params, 'SERVO9_MIN', '1100', { min: 800, max: 2200 })).toBe(false)
    expect(params.staged).toEqual({})
    expect(stageField(params, 'SERVO1_MIN', '1100', { min: 800, max: 2200 })).toBe(true)
    expect(params.staged).toEqual({ SERVO1_MIN: 1100 })
  })

  it('takes 0 typed as 0, not as an empty field', () => {
    const params = store({ FS_THR_ENABLE: 1 })
    expect(stageField(params, 'FS_THR_ENABLE', '0')).toBe(true)
    expect(params.staged).toEqual({ FS_THR_ENABLE: 0 })
  })
})
