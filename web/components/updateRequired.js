// Clients older than this can no longer talk to the back end and must be replaced.
export const MIN_CLIENT_VERSION = '1.0.14'

// api: the published back-end client (window.desktopAPI), or nothing in a plain browser.
export function needsClientUpdate(api, minimum = MIN_CLIENT_VERSION) {
  if (!api) return false
  if (!api.clientVersion) return true
  return compareVersions(api.clientVersion, minimum) < 0
}

// Compares the first three dot-separated numbers; missing parts count as 0.
export function compareVersions(a, b) {
  const pa = parts(a)
  const pb = parts(b)
  for (let i = 0; i < 3; i++) {
    if (pa[i] !== pb[i]) return pa[i] < pb[i] ? -1 : 1
  }
  return 0
}

function parts(version) {
  const items = String(version).split('.')
  return [0, 1, 2].map((i) => Number.parseInt(items[i], 10) || 0)
}
