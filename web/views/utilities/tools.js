// The tools the utilities page offers, by group, and which of them the platform and the vehicle allow.
//   visibleSections({ platform: 'android', pluginId: 'px4' }) -> [{ id, labelKey, tools: [...] }]

export const UTILITY_GROUPS = Object.freeze([
  { id: 'replay', labelKey: 'utilities.groupReplay' },
  { id: 'diagnostics', labelKey: 'utilities.groupDiagnostics' },
  { id: 'system', labelKey: 'utilities.groupSystem' },
])

// hideOnIOS / hideOnMobile and firmwares mirror the meta of the tool's route.
export const UTILITY_TOOLS = Object.freeze([
  { id: 'tlogReplay', group: 'replay', icon: 'route', labelKey: 'utilities.tlogReplay', descKey: 'utilities.tlogReplayDesc', route: 'tlogReplay' },
  { id: 'logs', group: 'replay', icon: 'logs', labelKey: 'nav.logs', descKey: 'utilities.logsDesc', route: 'logs', firmwares: ['ardupilot'] },
  { id: 'messages', group: 'diagnostics', icon: 'message', labelKey: 'nav.messages', descKey: 'utilities.messagesDesc', route: 'messages' },
  { id: 'mavftp', group: 'diagnostics', icon: 'folder', labelKey: 'nav.mavftp', descKey: 'utilities.mavftpDesc', route: 'mavftp' },
  { id: 'firmware', group: 'system', icon: 'chip', labelKey: 'nav.firmware', descKey: 'utilities.firmwareDesc', route: 'firmware', hideOnIOS: true },
  { id: 'simulation', group: 'system', icon: 'simulation', labelKey: 'utilities.simulation', descKey: 'utilities.simulationDesc', route: 'simulation',
    hideOnMobile: true, firmwares: ['ardupilot'] },
])

// platform: 'ios' | 'android' | anything else; pluginId: the active firmware plugin's id, or none.
export function isToolShown(tool, { platform, pluginId }) {
  const ios = platform === 'ios'
  if (tool.hideOnIOS && ios) return false
  if (tool.hideOnMobile && (ios || platform === 'android')) return false
  return !(tool.firmwares && pluginId && !tool.firmwares.includes(pluginId))
}

// The groups with a tool to show, in order, each with its shown tools.
export function visibleSections(context) {
  return UTILITY_GROUPS
    .map((group) => ({ ...group, tools: UTILITY_TOOLS.filter((tool) => tool.group === group.id && isToolShown(tool, context)) }))
    .filter((group) => group.tools.length > 0)
}
