// A stand-in elevation service over HTTPS on 127.0.0.1: GET /v1/elevation?latitude=..&longitude=..
// (comma-separated lists, one point per position) answers {"elevation": [...]} with the ground of the
// terrain stand-in, so the globe and the mission check see the same hills. It can be told to answer
// short lists, NaN heights, an error status, or slowly, and it logs every request.
import { serveHttps } from '../tls/httpsServer.mjs'
import { heightAt } from './terrain.mjs'

export const DEFAULT_ELEVATION_LIFETIME_MS = 10 * 60 * 1000
export const ELEVATION_PATH = '/v1/elevation'

// Modes: short (answer this many values fewer than asked; true: one fewer), nan (true: every value,
// or a list of positions whose values are NaN), status (answer with this HTTP status and no list),
// delayMs, unreachable (every connection dropped at once), maxPoints (more in one request: status 400).
// Resolves to { origin, url (the elevation setting), requests(), reset(), setMode(patch), stop() };
// each request: { path, latitudes, longitudes, status, time }.
export function startElevationServer({ tls, mode = {}, lifetimeMs = DEFAULT_ELEVATION_LIFETIME_MS, port = 0 } = {}) {
  let current = { ...MODE_DEFAULTS, ...mode }
  let log = []
  const handler = (req, res) => {
    const url = new URL(req.url, 'https://127.0.0.1')
    const cors = { 'Access-Control-Allow-Origin': '*', 'Access-Control-Allow-Headers': '*', 'Cache-Control': 'no-store' }
    if (req.method === 'OPTIONS') {
      res.writeHead(204, cors)
      return res.end()
    }
    const latitudes = numbers(url.searchParams.get('latitude'))
    const longitudes = numbers(url.searchParams.get('longitude'))
    const entry = { path: url.pathname, latitudes, longitudes, status: 0, time: Date.now() }
    log.push(entry)
    const send = (status, body) => {
      entry.status = status
      res.writeHead(status, { ...cors, 'Content-Type': 'application/json' })
      res.end(JSON.stringify(body))
    }
    const answer = () => {
      if (req.method !== 'GET' || url.pathname !== ELEVATION_PATH) return send(404, { error: 'no such path' })
      if (current.status) return send(current.status, { error: `status ${current.status} as asked` })
      if (!latitudes || !longitudes || latitudes.length !== longitudes.length || !latitudes.length) {
        return send(400, { error: 'latitude and longitude must be lists of numbers of the same length' })
      }
      if (latitudes.length > current.maxPoints) return send(400, { error: `at most ${current.maxPoints} points per request` })
      send(200, { elevation: elevationsFor(latitudes, longitudes, current) })
    }
    if (current.delayMs > 0) setTimeout(answer, current.delayMs)
    else answer()
  }

  return serveHttps({ tls, port, lifetimeMs, handler, accept: () => !current.unreachable, what: 'the elevation server' })
    .then(({ origin, sockets, stop }) => ({
      origin,
      url: origin,
      requests: () => log.map((entry) => ({ ...entry })),
      reset: () => { log = [] },
      setMode: (patch) => {
        current = { ...current, ...patch }
        if (current.unreachable) for (const socket of sockets) socket.destroy()
      },
      stop,
    }))
}

const MODE_DEFAULTS = { short: 0, nan: false, status: 0, delayMs: 0, unreachable: false, maxPoints: 100 }

// The heights the stand-in answers for these points in this mode. JSON has no NaN: a point without
// a height goes out as the text "NaN", which is no number either.
export function elevationsFor(latitudes, longitudes, mode = MODE_DEFAULTS) {
  const values = latitudes.map((lat, i) => roundHeight(heightAt(lat, longitudes[i])))
  const nan = mode.nan === true ? values.map((_, i) => i) : Array.isArray(mode.nan) ? mode.nan : []
  const out = values.map((v, i) => (nan.includes(i) ? 'NaN' : v))
  const drop = mode.short === true ? 1 : Number(mode.short) || 0
  return drop > 0 ? out.slice(0, Math.max(0, out.length - drop)) : out
}

// Metre heights to a tenth, as public services give them.
export function roundHeight(h) {
  return Math.round(h * 10) / 10
}

// A comma-separated list of decimal numbers, or null when any entry is not one.
function numbers(text) {
  if (text == null || text === '') return null
  const parts = text.split(',').map((part) => part.trim())
  const values = parts.map((part) => (part === '' ? NaN : Number(part)))
  return values.every(Number.isFinite) ? values : null
}
