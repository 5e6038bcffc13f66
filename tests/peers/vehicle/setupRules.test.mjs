import assert from 'node:assert/strict'
import { EventEmitter } from 'node:events'
import { describe, it } from 'node:test'

import { addParamServer } from './params.mjs'
import { quadPlaneAfterReboot, unsetCopter } from './setupRules.mjs'

// Enough of a vehicle for the server: what it was sent is dropped, a reboot is its event.
function fakeVehicle() {
  const vehicle = new EventEmitter()
  Object.assign(vehicle, { handle() {}, send() {}, later() {}, command() {}, state: { armed: false } })
  return vehicle
}
const names = (server) => server.params().map((p) => p.name)
const motorNames = (server) => names(server).filter((n) => n.startsWith('MOT_'))

describe('setup sets that change at a reboot', () => {
  it('a fresh copter has FRAME_CLASS 0 and no motor parameters until a frame is written and it reboots', () => {
    const vehicle = fakeVehicle()
    const server = addParamServer(vehicle, unsetCopter())
    assert.equal(server.get('FRAME_CLASS').value, 0)
    assert.deepEqual(motorNames(server), [])
    const before = server.params().length

    server.setValue('FRAME_CLASS', 1)
    assert.deepEqual(motorNames(server), [], 'a written frame class takes effect at the next boot')
    vehicle.emit('rebooting')
    assert.ok(motorNames(server).includes('MOT_PWM_TYPE'))
    assert.equal(server.get('MOT_PWM_MIN').value, 1000)
    assert.equal(server.params().length, before + motorNames(server).length)
    // Every index is the parameter's place in the new list.
    assert.deepEqual(server.params().map((p) => p.index), server.params().map((_, i) => i))
  })

  for (const [enable, expected] of [[0, false], [1, true], [2, true]]) {
    it(`a plane rebooted with Q_ENABLE ${enable} ${expected ? 'has' : 'lacks'} the QuadPlane set`, () => {
      const vehicle = fakeVehicle()
      const server = addParamServer(vehicle, { set: 'plane', extraAfterReboot: quadPlaneAfterReboot() })
      assert.equal(server.get('Q_ASSIST_SPEED'), null)
      server.setValue('Q_ENABLE', enable)
      vehicle.emit('rebooting')
      assert.equal(server.get('Q_ASSIST_SPEED') !== null, expected)
      assert.equal(server.get('Q_RTL_ALT')?.value ?? null, expected ? 15 : null)
    })
  }
})
