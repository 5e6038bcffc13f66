// The elevation service: ground heights above mean sea level for a list of points in one GET of
// <base>/v1/elevation?latitude=..&longitude=.. (comma-separated, same order); the answer's `elevation`
// holds one value per point.

export const ELEVATION_PATH = '/v1/elevation'

// points: [{ lat, lng }]. Resolves to one entry per point: a number, or null where the service had none.
// Rejects with "HTTP <status>" for an unsuccessful answer and "bad elevation response" for an answer
// without a list of one value per point.
export async function fetchElevations(points, { baseUrl, fetch = globalThis.fetch } = {}) {
  const list = (name) => points.map((p) => decimal(p[name])).join(',')
  const response = await fetch(`${baseUrl}${ELEVATION_PATH}?latitude=${list('lat')}&longitude=${list('lng')}`)
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  let body
  try {
    body = await response.json()
  } catch {
    throw new Error('bad elevation response')
  }
  const values = body?.elevation
  // A short list would leave points without a value, and they would be taken for "none there".
  if (!Array.isArray(values) || values.length < points.length) throw new Error('bad elevation response')
  return points.map((_, i) => (typeof values[i] === 'number' && Number.isFinite(values[i]) ? values[i] : null))
}

// Full precision without an exponent (String(1e-7) would be "1e-7").
function decimal(value) {
  const text = String(value)
  return /e/i.test(text) ? value.toFixed(12).replace(/\.?0+$/, '') : text
}
