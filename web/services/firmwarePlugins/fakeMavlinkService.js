// A stand-in for the MAVLink service in the plugin tests: frames go through the real codec and come
// back decoded, and every other operation a plugin calls is recorded in one ordered log.
import { vi } from 'vitest'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from '../mavlink/codec.js'
import { installFirmwarePlugins } from './index.js'

const RECORDED = ['requestAutopilotVersion', 'requestParamList', 'requestHomePosition', 'sendParamSet', '_sendCommand']
const TRACKED = ['_sendCommandAck', 'sendSetHome']

// result: what tracked operations resolve with.
export function fakeMavlinkService({ target = { target_system: 7, target_component: 1 }, result = 0 } = {}) {
  const encoder = createMavlinkCodec({ table })
  const decoder = createMavlinkCodec({ table })
  const log = []
  const sent = []
  const service = {
    log,
    sent,
    _target: () => ({ ...target }),
    _send({ name, ...fields }) {
      const [msg] = decoder.parse(encoder.encode(name, fields))
      const decoded = Object.fromEntries([['name', msg.name], ...msg.fieldNames.map((key) => [key, msg[key]])])
      sent.push(decoded)
      log.push(name)
    },
  }
  for (const name of RECORDED) service[name] = vi.fn(() => log.push(name))
  for (const name of TRACKED) {
    service[name] = vi.fn(() => {
      log.push(name)
      return Promise.resolve(result)
    })
  }
  return installFirmwarePlugins({ service })
}

// Sent messages reduced to the fields a test names, e.g. pick(sent, 'req_stream_id', 'req_message_rate').
export const pick = (messages, ...keys) => messages.map((m) => Object.fromEntries(keys.map((k) => [k, m[k]])))
