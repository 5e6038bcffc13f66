// The firmware-plugin registry: MAVLink autopilot number -> the plugin that knows that firmware.
//
//   const plugin = getFirmwarePlugin(heartbeat.autopilot)   // null for other autopilots
//   const registry = createFirmwarePlugins({ calibrationTables })
//   installFirmwarePlugins({ service: mavlinkService, setPluginLookup: setFirmwarePluginLookup, registry })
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

const ownRegistry = createFirmwarePlugins()

export const getFirmwarePlugin = ownRegistry.getFirmwarePlugin
export const getFirmwarePluginById = ownRegistry.getFirmwarePluginById

// Gives the service the stream operations the plugins call (keeping any it already has) and the
// vehicles store the plugin lookup of the registry (this module's own by default). Returns the service.
export function installFirmwarePlugins({ service = null, setPluginLookup = null, registry = ownRegistry } = {}) {
  if (service) {
    for (const [name, operation] of Object.entries(createStreamOperations(service))) service[name] ??= operation
  }
  setPluginLookup?.(registry.getFirmwarePlugin)
  return service
}

export { ARDUPILOT_DATA_STREAMS, PX4_MESSAGE_INTERVALS, createStreamOperations } from './streams.js'
