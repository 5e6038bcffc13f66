import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import arduCopterMeta from '../../../web/services/paramMeta/params-ArduCopter2.js'
import { osdParams } from './osdParams.mjs'
import { addParamServer, storedAs } from './params.mjs'

describe('the osd set', () => {
  const fakeVehicle = { handle() {}, send() {}, later() {} }
  const served = addParamServer(fakeVehicle, { set: 'osd' }).params()

  it('serves its own parameters alone, each within the range, choices and bits the vehicle documents', () => {
    assert.deepEqual(served.map((p) => p.name).sort(), osdParams().map((p) => p.name).sort())
    const problems = []
    for (const p of served) {
      assert.equal(storedAs(p.type, p.value), p.value, `${p.name} holds what its type stores`)
      const { r, v, b } = arduCopterMeta[p.name] ?? {}
      if (r && (p.value < r[0] || p.value > r[1])) problems.push(`${p.name} ${p.value} outside ${r}`)
      if (v && !v.some(([value]) => value === p.value)) problems.push(`${p.name} ${p.value} is none of its choices`)
      if (b && p.value & ~b.reduce((mask, [bit]) => mask | (1 << bit), 0)) problems.push(`${p.name} ${p.value} sets unknown bits`)
    }
    assert.deepEqual(problems, [])
    // Every global the Settings tab shows, and screens 1 to 4 only.
    assert.equal(served.filter((p) => /^OSD_/.test(p.name) && arduCopterMeta[p.name]).length, 20)
    assert.deepEqual([...new Set(served.map((p) => p.name.match(/^OSD(\d)_/)?.[1]).filter(Boolean))].sort(), ['1', '2', '3', '4'])
  })

  it('leaves screen 2 an altitude without its row', () => {
    const names = new Set(served.map((p) => p.name))
    assert.deepEqual(['OSD2_ALTITUDE_EN', 'OSD2_ALTITUDE_X', 'OSD2_ALTITUDE_Y'].map((n) => names.has(n)), [true, true, false])
  })
})
