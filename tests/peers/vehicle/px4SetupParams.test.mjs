import assert from 'node:assert/strict'
import { describe, it } from 'node:test'

import px4Meta from '../../../web/services/paramMeta/params-PX4.js'
import { PX4_TABS } from '../../../web/views/px4Setup/px4Setup.js'
import { addParamServer, MAV_PARAM_TYPE } from './params.mjs'
import { px4QuadParams } from './px4SetupParams.mjs'

const fakeVehicle = { handle() {}, send() {}, later() {} }
const setOf = (set) => new Map(addParamServer(fakeVehicle, { set }).params().map((p) => [p.name, p]))

describe('the px4-quad set', () => {
  const quad = setOf('px4-quad')

  it('is a whole PX4 list that keeps the px4-setup battery and adds every form parameter of the PX4 setup page', () => {
    assert.equal(quad.size, 1000)
    const setup = setOf('px4-setup')
    for (const name of ['BAT1_N_CELLS', 'BAT_LOW_THR', 'COM_ARM_BAT_MIN']) assert.equal(quad.get(name).value, setup.get(name).value, name)
    const pageParams = PX4_TABS.flatMap((t) => t.sections.flatMap((s) => s.fields.map((f) => f.param)))
    assert.deepEqual(pageParams.filter((name) => !quad.has(name)), [])
  })

  it('holds a quad X: airframe 4001, four rotors, the mode switch on channel 5', () => {
    assert.deepEqual(['SYS_AUTOSTART', 'CA_ROTOR_COUNT', 'RC_MAP_FLTMODE'].map((name) => quad.get(name).value), [4001, 4, 5])
  })

  it('holds its named values as PX4 stores them, within the ranges the pages know', () => {
    const problems = []
    for (const { name } of px4QuadParams()) {
      const p = quad.get(name)
      if (p.type !== MAV_PARAM_TYPE.INT32 && p.type !== MAV_PARAM_TYPE.REAL32) problems.push(`${name} type ${p.type}`)
      const range = px4Meta[name]?.r
      if (range && (p.value < range[0] || p.value > range[1])) problems.push(`${name} ${p.value} outside ${range}`)
    }
    assert.deepEqual(problems, [])
  })
})
