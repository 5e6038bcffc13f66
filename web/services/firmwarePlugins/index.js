// The firmware-plugin registry: MAVLink autopilot number -> the plugin that knows that firmware.
//
//   const plugin = getFirmwarePlugin(heartbeat.autopilot)   // null for other autopilots
//   installFirmwarePlugins({ service: mavlinkService, setPluginLookup: setFirmwarePluginLookup })
import { createArduPilotPlugin } from './ardupilot.js'
import { createPx4Plugin } from './px4.js'
import { createStreamOperations } from './streams.js'

// deps: {calibrationTables} for the ArduPilot calibration adapter, {getCommandDef} for PX4 missions.
export function createFirmwarePlugins({ calibrationTables, getCommandDef } = {}) {
  const plugins = [createArduPilotPlugin({ calibrationTables }), createPx4Plugin({ getCommandDef })]
  const byAutopilot = new Map(plugins.map((p) => [p.autopilotType, p]))
  const byId = new Map(plugins.map((p) => [p.id, p]))
  return {
    plugins,
    getFirmwarePlugin: (autopilot) => byAutopilot.get(autopilot) ?? null,
    getFirmwarePluginById: (id) => byId.get(id) ?? null,
  }
}

const registry = createFirmwarePlugins()

export const getFirmwarePlugin = registry.getFirmwarePlugin
export const getFirmwarePluginById = registry.getFirmwarePluginById

// Gives the service the stream operations the plugins call (keeping any it already has) and the
// vehicles store its plugin lookup. Returns the service.
export function installFirmwarePlugins({ service = null, setPluginLookup = null } = {}) {
  if (service) {
    for (const [name, operation] of Object.entries(createStreamOperations(service))) service[name] ??= operation
  }
  setPluginLookup?.(getFirmwarePlugin)
  return service
}

export { ARDUPILOT_DATA_STREAMS, PX4_MESSAGE_INTERVALS, createStreamOperations } from './streams.js'
