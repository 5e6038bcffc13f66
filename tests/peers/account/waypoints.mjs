// Waypoint records of the account-service stand-in: private to their owner, with pages and a
// firmware filter. addWaypoint() lets a test seed records whose files the stand-in serves.
const FIRMWARE_CODES = new Set([1, 2, 3])
const NOT_FOUND = 10404
const BAD_FIELD = 10005

let nextId = 1

export function install(api) {
  const { route, db } = api
  const own = (user, id) => {
    const row = db.waypoints.find((w) => w.userId === user.id && String(w.id) === String(id))
    if (!row) api.fail(NOT_FOUND, 'Waypoint not found')
    return row
  }

  route('GET', '/waypoint', ({ requireUser, query, page }) => {
    const user = requireUser()
    const code = query.firmwareType === undefined ? null : Number(query.firmwareType)
    const rows = db.waypoints
      .filter((w) => w.userId === user.id && (code === null || w.firmwareType === code))
      .sort((a, b) => String(b.updateTime).localeCompare(String(a.updateTime)) || b.id - a.id)
    const answer = page(rows, query)
    return { ...answer, list: answer.list.map(shown) }
  })

  route('POST', '/waypoint', ({ requireUser, body }) => {
    const user = requireUser()
    const fields = checked(api, body, { create: true })
    const time = serviceTime()
    const row = { id: nextId++, userId: user.id, downloadTimes: 0, createTime: time, updateTime: time, ...fields }
    db.waypoints.push(row)
    return shown(row)
  })

  route('PUT', '/waypoint/:id', ({ requireUser, params, body }) => {
    const row = own(requireUser(), params.id)
    Object.assign(row, checked(api, body, { create: false }), { updateTime: serviceTime() })
    return shown(row)
  })

  route('DELETE', '/waypoint/:id', ({ requireUser, params }) => {
    const row = own(requireUser(), params.id)
    db.waypoints.splice(db.waypoints.indexOf(row), 1)
    return null
  })
}

// A record for `userId` whose file the stand-in's storage holds; answers the stored row.
export function addWaypoint(svc, userId, { title, firmwareType = 1, firmwareVersion = '4.5.7', deviceName = '', description = '', file = 'QGC WPL 110\n', updateTime } = {}) {
  const id = nextId++
  const url = svc.storeFile(`/waypoint/${userId}/mission-${id}.waypoints`, file, 'text/plain')
  const time = updateTime ?? serviceTime()
  const row = { id, userId, firmwareType, firmwareVersion, deviceName, title, description, waypointUrl: url, downloadTimes: 0, createTime: time, updateTime: time }
  svc.db.waypoints.push(row)
  return row
}

function checked(api, body, { create }) {
  const fields = {}
  const given = body && typeof body === 'object' ? body : {}
  if (create || given.firmwareType !== undefined) {
    if (!FIRMWARE_CODES.has(Number(given.firmwareType))) api.fail(BAD_FIELD, 'Unknown firmware type')
    fields.firmwareType = Number(given.firmwareType)
  }
  for (const key of ['firmwareVersion', 'deviceName', 'title', 'description']) {
    if (given[key] !== undefined) fields[key] = String(given[key])
  }
  if (given.url !== undefined) fields.waypointUrl = String(given.url)
  if (create && !String(fields.title ?? '').trim()) api.fail(BAD_FIELD, 'Title is required')
  if (create && !fields.waypointUrl) api.fail(BAD_FIELD, 'A waypoint file is required')
  return fields
}

const shown = ({ userId, ...row }) => row

// Times the way the service writes them: local date and time without a zone.
export function serviceTime(date = new Date()) {
  return date.toISOString().slice(0, 19).replace('T', ' ')
}
