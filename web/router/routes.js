// The route table. Every page is its own module, loaded on the route's first use.
// meta: navId (highlighted navigation entry), firmwares (plugin ids allowed to show the route),
// mode ("inav", "shared"; absent = ArduPilot/PX4 mode), hideOnIOS, hideOnMobile.
const placeholder = () => import('../views/PlaceholderView.vue')

const INAV_SEGMENTS = [
  'status', 'calibration', 'magnetometer', 'sensors', 'ports', 'configuration', 'gps', 'receiver', 'auxiliary',
  'outputs', 'failsafe', 'mixer', 'pid-tuning', 'advanced-tuning', 'programming', 'adjustments', 'mission-control',
  'osd', 'led-strip', 'logging', 'onboard-logging', 'cli',
]

const INAV_VIEWS = {
  status: () => import('../views/inav/StatusView.vue'),
  calibration: () => import('../views/inav/CalibrationView.vue'),
  magnetometer: () => import('../views/inav/MagnetometerView.vue'),
  sensors: () => import('../views/inav/SensorsView.vue'),
  ports: () => import('../views/inav/PortsView.vue'),
  configuration: () => import('../views/inav/ConfigurationView.vue'),
  gps: () => import('../views/inav/GpsView.vue'),
  receiver: () => import('../views/inav/ReceiverView.vue'),
  auxiliary: () => import('../views/inav/AuxiliaryView.vue'),
  adjustments: () => import('../views/inav/AdjustmentsView.vue'),
  outputs: () => import('../views/inav/OutputsView.vue'),
  failsafe: () => import('../views/inav/FailsafeView.vue'),
  mixer: () => import('../views/inav/MixerView.vue'),
  'pid-tuning': () => import('../views/inav/PidTuningView.vue'),
  'advanced-tuning': () => import('../views/inav/AdvancedTuningView.vue'),
  programming: () => import('../views/inav/ProgrammingView.vue'),
  'led-strip': () => import('../views/inav/LedStripView.vue'),
  logging: () => import('../views/inav/LoggingView.vue'),
  'onboard-logging': () => import('../views/inav/OnboardLoggingView.vue'),
}

export const routes = [
  page('/', 'flightData', () => import('../views/FlightTelemetryView.vue')),
  page('/quick-setup', 'quickSetup', () => import('../views/QuickSetupView.vue'), { firmwares: ['ardupilot'] }),
  page('/basic-config', 'basicConfig', () => import('../views/BasicConfigView.vue'), { firmwares: ['ardupilot'] }),
  page('/px4-setup', 'px4Setup', () => import('../views/Px4SetupView.vue'), { firmwares: ['px4'] }),
  page('/parameters', 'parameters', () => import('../views/ParametersView.vue')),
  page('/pid-tuning', 'pidTuning', () => import('../views/PidTuningView.vue')),
  page('/sensors', 'sensors', () => import('../views/SensorsView.vue')),
  page('/radio', 'radio', () => import('../views/RadioSetupView.vue')),
  page('/osd', 'osd', () => import('../views/OSDConfigView.vue'), { firmwares: ['ardupilot'] }),
  page('/mission', 'mission', () => import('../views/MissionPlanningView.vue')),
  page('/logs', 'logs', () => import('../views/DataLogsView.vue'), { navId: 'utilities', firmwares: ['ardupilot'] }),
  page('/log-analysis', 'logAnalysis', () => import('../views/LogAnalysisView.vue'), { navId: 'utilities' }),
  page('/firmware', 'firmware', placeholder, { navId: 'utilities', hideOnIOS: true }),
  page('/dronecan', 'dronecan', placeholder, { firmwares: ['ardupilot'] }),
  page('/remote-id', 'remoteId', () => import('../views/RemoteIdView.vue')),
  page('/rtk', 'rtk', () => import('../views/RtkView.vue')),
  page('/utilities', 'utilities', () => import('../views/UtilitiesView.vue')),
  page('/tlog-replay', 'tlogReplay', () => import('../views/TlogReplayView.vue'), { navId: 'utilities' }),
  page('/messages', 'messages', () => import('../views/MessageAnalysisView.vue'), { navId: 'utilities' }),
  page('/mavftp', 'mavftp', () => import('../views/MavFtpView.vue'), { navId: 'utilities' }),
  page('/simulation', 'simulation', () => import('../views/SimulationView.vue'), { navId: 'utilities', firmwares: ['ardupilot'], hideOnMobile: true }),
  page('/knowledge', 'knowledge', () => import('../views/KnowledgeView.vue')),
  page('/settings', 'settings', () => import('../views/SettingsView.vue'), { mode: 'shared' }),
  page('/profile', 'profile', () => import('../views/ProfileView.vue'), { mode: 'shared' }),
  ...INAV_SEGMENTS.map((segment) => inavPage(segment, INAV_VIEWS[segment] ?? placeholder)),
  { path: '/:pathMatch(.*)*', redirect: '/' },
]

export function page(path, name, component, meta = {}) {
  return { path, name, component, meta: { navId: name, ...meta } }
}

// "/inav/pid-tuning" -> route "inav.pidTuning".
export function inavPage(segment, component, meta = {}) {
  const name = `inav.${segment.replace(/-([a-z])/g, (_, c) => c.toUpperCase())}`
  return page(`/inav/${segment}`, name, component, { mode: 'inav', ...meta })
}
