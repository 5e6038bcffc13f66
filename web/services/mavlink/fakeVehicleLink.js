// For tests: a link that records what the service writes and lets vehicles answer, each vehicle
// (system and component id) with its own codec and sequence.
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from './codec.js'

export function fakeVehicleLink({ sys: defaultSys = 1, comp: defaultComp = 1 } = {}) {
  const handlers = new Set()
  const codecs = new Map()
  const link = {
    connected: true,
    sent: [],
    send: (bytes) => {
      link.sent.push(bytes)
      return Promise.resolve()
    },
    onData: (h) => handlers.add(h),
    offData: (h) => handlers.delete(h),
    feed(name, fields = {}, { sys = defaultSys, comp = defaultComp } = {}) {
      const key = `${sys}:${comp}`
      if (!codecs.has(key)) codecs.set(key, createMavlinkCodec({ systemId: sys, componentId: comp, table }))
      const bytes = codecs.get(key).encode(name, fields)
      handlers.forEach((h) => h(bytes))
    },
    // What the program sent, its own heartbeats left out.
    messages: () => link.sent.flatMap((b) => createMavlinkCodec({ table }).parse(b)).filter((m) => m.name !== 'HEARTBEAT'),
  }
  return link
}
