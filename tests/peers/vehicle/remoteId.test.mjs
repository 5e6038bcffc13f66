import assert from 'node:assert/strict'
import { describe, it } from 'node:test'
import { setTimeout as sleep } from 'node:timers/promises'

import { connectGcs } from './gcs.mjs'
import { addParamServer } from './params.mjs'
import { ARM_STATUS_ID, REMOTE_ID_PARAMS, addRemoteId, idBytes } from './remoteId.mjs'
import { openLink } from './vehicle.mjs'

async function session(identity = 'arducopter') {
  const link = await openLink({ transport: 'udp' })
  const vehicle = link.addVehicle({ identity })
  const gcs = await connectGcs({ transport: 'udp', port: link.address.port })
  gcs.send('HEARTBEAT', { type: 6, autopilot: 8, mavlinkVersion: 3 })
  await link.waitForFrame('HEARTBEAT')
  return { link, vehicle, gcs, close: async () => { await gcs.close(); await link.close() } }
}

const text = (bytes) => Buffer.from(bytes.filter((b) => b !== 0)).toString('latin1')

describe('Remote ID on the test vehicle', () => {
  it('sends its own module with a zero id_or_mac and relayed aircraft with theirs', async () => {
    const s = await session()
    try {
      const since = s.gcs.mark()
      addRemoteId(s.vehicle, {
        own: { basicId: { uasId: 'OWN-1' }, location: { latitude: 47.5, longitude: 8.25, direction: NaN, speedVertical: NaN } },
        relayed: [{ idOrMac: 'AA:BB:CC:DD:EE:01', basicId: { uasId: 'NEAR-1' } }],
      })
      const basic = await s.gcs.waitForFrame((r) => r.name === 'OPEN_DRONE_ID_BASIC_ID' && text(r.fields.uasId) === 'NEAR-1', { since })
      assert.deepEqual(basic.fields.idOrMac.slice(0, 7), [0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01, 0])
      const own = s.gcs.frames('OPEN_DRONE_ID_BASIC_ID', { since }).find((r) => text(r.fields.uasId) === 'OWN-1')
      assert.ok(own.fields.idOrMac.every((b) => b === 0))
      const location = await s.gcs.waitForFrame('OPEN_DRONE_ID_LOCATION', { since })
      assert.equal(location.fields.latitude, 475000000)
      assert.equal(location.fields.direction, 36100)
      assert.equal(location.fields.speedVertical, 6300)
    } finally {
      await s.close()
    }
  })

  it('sends ARM_STATUS at 1 Hz only once the program asks for it', async () => {
    const s = await session()
    try {
      addRemoteId(s.vehicle, { own: { armStatus: { status: 1, error: 'GPS <no fix>' } } })
      await sleep(300)
      assert.equal(s.gcs.frames('OPEN_DRONE_ID_ARM_STATUS').length, 0)
      s.gcs.send('COMMAND_LONG', { command: 511, targetSystem: 1, targetComponent: 1, param1: ARM_STATUS_ID, param2: 1_000_000 })
      const status = await s.gcs.waitForFrame('OPEN_DRONE_ID_ARM_STATUS', { timeoutMs: 2500 })
      assert.equal(status.fields.status, 1)
      assert.equal(status.fields.error.replace(/\0/g, ''), 'GPS <no fix>')
      assert.equal(s.vehicle.rateOf('OPEN_DRONE_ID_ARM_STATUS'), 1)
    } finally {
      await s.close()
    }
  })

  it('has the DID_* parameters in the ArduPilot set and none in the PX4 set', () => {
    const fake = { send() {}, handle() {}, command() {}, on() {} }
    const ardupilot = new Map(addParamServer(fake, { set: 'ardupilot' }).params().map((p) => [p.name, p]))
    for (const { name, value } of REMOTE_ID_PARAMS) assert.equal(ardupilot.get(name)?.value, value, name)
    assert.equal(ardupilot.size, 1200)
    const px4 = addParamServer(fake, { set: 'px4' }).params()
    assert.ok(!px4.some((p) => p.name.startsWith('DID_')))
  })

  it('pads ids to 20 bytes and refuses a relayed aircraft without one', () => {
    assert.deepEqual(idBytes('A1'), [0x41, 0x31, ...Array(18).fill(0)])
    assert.throws(() => addRemoteId({ simulate() {}, link: {} }, { relayed: [{ idOrMac: [] }] }), /non-zero idOrMac/)
  })
})
