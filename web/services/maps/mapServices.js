// Where the map services live: tile hosts, the Tianditu key, the terrain and the elevation service.
// The build gives the defaults (vite.config.js, from the environment); a user value in local storage
// wins over them. Read each time, so a changed setting reaches the next layer that is made.

export const MAP_SERVICES_STORAGE_KEY = 'map-services'

export const SERVICE_NAMES = ['tianditu', 'google', 'osm', 'esri']

/* global __PELLAN_MAP_SERVICES__ */
const BUILT = typeof __PELLAN_MAP_SERVICES__ === 'object' && __PELLAN_MAP_SERVICES__ ? __PELLAN_MAP_SERVICES__ : {}

const FALLBACK_HOSTS = {
  tianditu: 'https://t{s}.tianditu.gov.cn',
  google: 'https://mt{s}.google.com',
  osm: 'https://{s}.tile.openstreetmap.org',
  esri: 'https://server.arcgisonline.com',
}

export function getMapServices({ storage = globalThis.localStorage } = {}) {
  const user = readUser(storage)
  const hosts = {}
  for (const name of SERVICE_NAMES) {
    hosts[name] = cleanOrigin(user.hosts?.[name]) ?? cleanOrigin(BUILT.hosts?.[name]) ?? FALLBACK_HOSTS[name]
  }
  return {
    hosts,
    tdtKey: cleanText(user.tdtKey) ?? cleanText(BUILT.tdtKey) ?? '',
    terrainUrl: cleanOrigin(user.terrainUrl, { path: true }) ?? cleanOrigin(BUILT.terrainUrl, { path: true }) ?? '',
    elevationUrl: cleanOrigin(user.elevationUrl, { path: true }) ?? cleanOrigin(BUILT.elevationUrl, { path: true }) ?? '',
  }
}

// patch: { hosts: { osm: '...' }, tdtKey, terrainUrl, elevationUrl }; null removes the user's value
// so the build's applies again, undefined leaves it as it is.
export function setMapServices(patch = {}, { storage = globalThis.localStorage } = {}) {
  const user = readUser(storage)
  const next = { ...user, hosts: { ...(user.hosts ?? {}) } }
  for (const [name, value] of Object.entries(patch.hosts ?? {})) {
    if (!SERVICE_NAMES.includes(name) || value === undefined) continue
    if (value === null) delete next.hosts[name]
    else next.hosts[name] = String(value)
  }
  for (const field of ['tdtKey', 'terrainUrl', 'elevationUrl']) {
    if (patch[field] === undefined) continue
    if (patch[field] === null) delete next[field]
    else next[field] = String(patch[field])
  }
  try {
    storage?.setItem(MAP_SERVICES_STORAGE_KEY, JSON.stringify(next))
  } catch {
    // Storage may be full or disabled; the settings then stay as they were.
  }
  return getMapServices({ storage })
}

function readUser(storage) {
  try {
    const value = JSON.parse(storage?.getItem(MAP_SERVICES_STORAGE_KEY) ?? 'null')
    return value && typeof value === 'object' && !Array.isArray(value) ? value : {}
  } catch {
    return {}
  }
}

function cleanText(value) {
  if (typeof value !== 'string') return null
  const text = value.trim()
  return text ? text : null
}

// An http(s) origin, optionally with "{s}" in the host; anything else (another scheme, a stray path
// or query unless allowed) is not a host setting and falls back to the next source.
function cleanOrigin(value, { path = false } = {}) {
  const text = cleanText(value)
  if (!text) return null
  const match = /^(https?:\/\/[^/?#\s]+)(\/[^?#\s]*)?$/i.exec(text)
  if (!match) return null
  if (match[2] && match[2] !== '/' && !path) return null
  return (path ? text : match[1]).replace(/\/+$/, '')
}
