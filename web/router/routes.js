// The route table. Every page is its own module, loaded on the route's first use.
// meta: navId (highlighted navigation entry), firmwares (plugin ids allowed to show the route),
// mode ("inav", "shared"; absent = ArduPilot/PX4 mode), hideOnIOS, hideOnMobile.
const placeholder = () => import('../views/PlaceholderView.vue')

export const routes = [
  page('/', 'flightData', placeholder),
  inavPage('status', placeholder),
  page('/parameters', 'parameters', () => import('../views/ParametersView.vue')),
  page('/mavftp', 'mavftp', () => import('../views/MavFtpView.vue')),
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
