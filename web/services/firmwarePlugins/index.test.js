import { describe, expect, it, vi } from 'vitest'
import { createFirmwarePlugins, getFirmwarePlugin, getFirmwarePluginById, installFirmwarePlugins } from './index.js'
import { fakeMavlinkService, pick } from './fakeMavlinkService.js'

describe('firmware plugin registry', () => {
  it.each([
    [3, 'ardupilot'],
    [12, 'px4'],
    [0, null],
    [8, null],
    [4, null],
    ['3', null],
    [undefined, null],
    [null, null],
  ])('autopilot %s -> %s', (autopilot, id) => {
    const plugin = getFirmwarePlugin(autopilot)
    expect(plugin?.id ?? null).toBe(id)
    if (plugin) expect(plugin.autopilotType).toBe(autopilot)
  })

  it.each([
    ['ardupilot', 3, 'ArduPilot'],
    ['px4', 12, 'PX4'],
  ])('finds %s by id with its autopilot number and display name', (id, autopilotType, displayName) => {
    expect(getFirmwarePluginById(id)).toMatchObject({ id, autopilotType, displayName })
  })

  it('answers null for an unknown id', () => {
    expect(getFirmwarePluginById('inav')).toBeNull()
  })

  it('hands its dependencies to the plugins it builds', () => {
    const compassOrientations = [{ value: 0, label: 'None' }]
    const getCommandDef = vi.fn(() => ({ hasLocation: false }))
    const { getFirmwarePlugin: lookup } = createFirmwarePlugins({ calibrationTables: { compassOrientations }, getCommandDef })
    expect(lookup(3).getCalibrationAdapter().compassOrientations).toBe(compassOrientations)
    const item = { command: 16, frame: 3, autocontinue: 1, param1: 0, param2: 0, param3: 0, param4: 0, lat: 0, lng: 0, alt: 0 }
    expect(lookup(12).missionProtocol.buildUploadItem({ items: [item] }, 0).frame).toBe(2)
    expect(getCommandDef).toHaveBeenCalledWith(16)
  })
})

describe('installFirmwarePlugins', () => {
  it('adds the stream operations a service lacks and keeps those it has', () => {
    const own = vi.fn()
    const service = { _send: vi.fn(), _target: () => ({ target_system: 1, target_component: 1 }), setStreamRate: own }
    expect(installFirmwarePlugins({ service })).toBe(service)
    expect(service.setStreamRate).toBe(own)
    service.requestDataStreams()
    expect(service._send).toHaveBeenCalledTimes(7)
    expect(own).not.toHaveBeenCalled()
    expect(typeof service._setMessageInterval).toBe('function')
  })

  it('gives the vehicles store the registry lookup', () => {
    const setPluginLookup = vi.fn()
    installFirmwarePlugins({ setPluginLookup })
    expect(setPluginLookup).toHaveBeenCalledWith(getFirmwarePlugin)
  })

  it('gives the vehicles store the lookup of a registry built with the calibration tables', () => {
    const setPluginLookup = vi.fn()
    const compassOrientations = [{ value: 0, label: 'None' }]
    const registry = createFirmwarePlugins({ calibrationTables: { compassOrientations } })
    installFirmwarePlugins({ setPluginLookup, registry })
    const [[lookup]] = setPluginLookup.mock.calls
    expect(lookup(3).getCalibrationAdapter().compassOrientations).toBe(compassOrientations)
  })
})

describe('stream operations', () => {
  it('requestDataStreams starts the seven ArduPilot stream groups at their rates, addressed to the target', () => {
    const service = fakeMavlinkService()
    service.requestDataStreams()
    expect(service.sent.every((m) => m.name === 'REQUEST_DATA_STREAM' && m.start_stop === 1)).toBe(true)
    expect(service.sent.every((m) => m.target_system === 7 && m.target_component === 1)).toBe(true)
    expect(pick(service.sent, 'req_stream_id', 'req_message_rate')).toEqual([
      { req_stream_id: 1, req_message_rate: 2 },
      { req_stream_id: 2, req_message_rate: 2 },
      { req_stream_id: 3, req_message_rate: 2 },
      { req_stream_id: 6, req_message_rate: 2 },
      { req_stream_id: 10, req_message_rate: 4 },
      { req_stream_id: 11, req_message_rate: 2 },
      { req_stream_id: 12, req_message_rate: 2 },
    ])
  })

  it('setStreamRate starts one stream group', () => {
    const service = fakeMavlinkService()
    service.setStreamRate(3, 10)
    expect(pick(service.sent, 'name', 'req_stream_id', 'req_message_rate', 'start_stop')).toEqual([
      { name: 'REQUEST_DATA_STREAM', req_stream_id: 3, req_message_rate: 10, start_stop: 1 },
    ])
  })

  it('_setMessageInterval sends an untracked SET_MESSAGE_INTERVAL with the message id and interval', () => {
    const service = fakeMavlinkService()
    service._setMessageInterval(242, 2000000)
    expect(service._sendCommand.mock.calls).toEqual([[511, 242, 2000000, 0, 0, 0, 0, 0]])
    expect(service._sendCommandAck).not.toHaveBeenCalled()
  })
})
