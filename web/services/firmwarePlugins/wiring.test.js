// The registry plugged into the real MAVLink service: what a vehicle sees after its first heartbeat.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from '../mavlink/codec.js'
import { createMavlinkService } from '../mavlinkService.js'
import { createTelemetry } from '../telemetryHandler.js'
import { getFirmwarePlugin, installFirmwarePlugins } from './index.js'

let service

beforeEach(() => vi.useFakeTimers())
afterEach(() => {
  service?.stop()
  vi.useRealTimers()
})

// A started service with one vehicle (1, 1); returns the messages sent after a heartbeat with `fields`.
function firstHeartbeat(fields) {
  const paramMetaService = { load: vi.fn() }
  service = installFirmwarePlugins({ service: createMavlinkService({ getFirmwarePlugin, paramMetaService }) })
  service.requestParamList = vi.fn()
  const frames = []
  let deliver = null
  const link = { connected: true, send: (bytes) => frames.push(bytes), onData: (fn) => (deliver = fn), offData: () => {} }
  const device = { sysid: 1, compid: 1, telemetry: createTelemetry() }
  service.start(link, { activeDevice: device, deviceForMessage: () => device }, {})
  const vehicle = createMavlinkCodec({ systemId: 1, componentId: 1, table })
  deliver(vehicle.encode('HEARTBEAT', { base_mode: 81, custom_mode: 0, system_status: 4, mavlink_version: 3, ...fields }))
  const decoder = createMavlinkCodec({ table })
  const sent = frames.flatMap((bytes) => decoder.parse(bytes)).map((m) => (m.name === 'COMMAND_LONG' ? `COMMAND_LONG ${m.command}` : m.name))
  return { sent, paramMetaService }
}

describe('first heartbeat of a vehicle', () => {
  it('an ArduPilot plane loads the ArduPlane metadata, starts the streams, then asks for version, parameters and home', () => {
    const { sent, paramMetaService } = firstHeartbeat({ autopilot: 3, type: 1 })
    expect(paramMetaService.load.mock.calls).toEqual([['ArduPlane']])
    expect(sent).toEqual([...Array(7).fill('REQUEST_DATA_STREAM'), 'COMMAND_LONG 512', 'COMMAND_LONG 410'])
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
  })

  it('a PX4 vehicle gets eleven message intervals and no stream groups', () => {
    const { sent, paramMetaService } = firstHeartbeat({ autopilot: 12, type: 2 })
    expect(paramMetaService.load.mock.calls).toEqual([['PX4']])
    expect(sent).toEqual(['COMMAND_LONG 512', ...Array(11).fill('COMMAND_LONG 511')])
    expect(service.requestParamList).toHaveBeenCalledTimes(1)
  })

  it('a resumed PX4 link gets the intervals again 500 ms later', () => {
    firstHeartbeat({ autopilot: 12, type: 2 })
    const intervals = vi.spyOn(service, '_setMessageInterval')
    service.resume()
    vi.advanceTimersByTime(500)
    expect(intervals).toHaveBeenCalledTimes(11)
  })
})
