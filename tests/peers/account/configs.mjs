// The account-service stand-in's flight-controller configurations: the user's list with pages and a
// firmware filter, the shared list with keyword, sort and owner, writes, download counts, and the
// review (a shared record waits as pending until the test approves or rejects it).
const PENDING = 0
const APPROVED = 1
const REJECTED = 2
const FIRMWARE_TYPES = new Set([1, 2, 3])
const FIELD_LIMITS = { firmwareVersion: 50, deviceName: 50, title: 100, description: 500 }

export const CONFIG_NOT_FOUND = 40401
export const CONFIG_NOT_YOURS = 40301
export const CONFIG_INVALID = 40001

export function install(api) {
  api.route('GET', '/fc-config', (ctx) => {
    const user = ctx.requireUser()
    const type = typeFilter(ctx.query.firmwareType)
    const rows = configsOf(ctx.db).filter((c) => c.userId === user.id && (type === null || c.firmwareType === type))
    return pageOf(ctx, newestFirst(rows).map((c) => presented(ctx.db, c)))
  })

  api.route('GET', '/fc-config/shared', (ctx) => {
    const type = typeFilter(ctx.query.firmwareType)
    const keyword = String(ctx.query.keyword ?? '').trim().toLowerCase()
    const uid = ctx.query.uid === undefined ? null : String(ctx.query.uid)
    let rows = configsOf(ctx.db).filter((c) => c.isShared === 1 && c.status === APPROVED
      && (type === null || c.firmwareType === type)
      && (uid === null || String(c.userId) === uid)
      && (!keyword || [c.title, c.description, c.firmwareVersion].some((f) => String(f ?? '').toLowerCase().includes(keyword))))
    rows = ctx.query.sortBy === 'download'
      ? [...rows].sort((a, b) => b.downloadTimes - a.downloadTimes || b.id - a.id)
      : newestFirst(rows)
    return pageOf(ctx, rows.map((c) => presented(ctx.db, c)))
  })

  api.route('POST', '/fc-config', (ctx) => {
    const user = ctx.requireUser()
    const fields = checkedFields(ctx, ctx.body, { creating: true })
    const now = timeText(ctx.db)
    const record = {
      id: nextId(ctx.db),
      userId: user.id,
      firmwareType: fields.firmwareType,
      firmwareVersion: fields.firmwareVersion,
      deviceName: fields.deviceName ?? '',
      title: fields.title,
      description: fields.description ?? '',
      url: fields.url,
      isShared: fields.isShared ? 1 : 0,
      status: fields.isShared ? PENDING : APPROVED,
      auditErrorMsg: '',
      downloadTimes: 0,
      createTime: now,
      updateTime: now,
    }
    configsOf(ctx.db).push(record)
    return presented(ctx.db, record)
  })

  api.route('PUT', '/fc-config/:id', (ctx) => {
    const record = ownRecord(ctx)
    const fields = checkedFields(ctx, ctx.body, { creating: false })
    for (const key of ['title', 'description', 'url']) if (fields[key] !== undefined) record[key] = fields[key]
    if (fields.isShared !== undefined) record.isShared = fields.isShared ? 1 : 0
    // Every change of a shared record goes through the review again.
    record.status = record.isShared ? PENDING : APPROVED
    record.auditErrorMsg = ''
    record.updateTime = timeText(ctx.db)
    return null
  })

  api.route('DELETE', '/fc-config/:id', (ctx) => {
    const record = ownRecord(ctx)
    const list = configsOf(ctx.db)
    list.splice(list.indexOf(record), 1)
    return null
  })

  api.route('POST', '/fc-config/:id/download', (ctx) => {
    const record = configsOf(ctx.db).find((c) => String(c.id) === ctx.params.id)
    if (!record) ctx.fail(CONFIG_NOT_FOUND, 'config not found')
    record.downloadTimes += 1
    return { downloadTimes: record.downloadTimes }
  })
}

// The test's hand in the review: approved, or rejected with a reason.
export function reviewConfig(db, id, { approved, reason = '' }) {
  const record = configsOf(db).find((c) => c.id === id)
  if (!record) throw new Error(`no config ${id}`)
  record.status = approved ? APPROVED : REJECTED
  record.auditErrorMsg = approved ? '' : reason
  return record
}

// Records put straight into the store (other owners' shared ones, big lists): each gets an id, times
// and defaults for what it leaves out.
export function seedConfigs(db, rows) {
  return rows.map((row) => {
    const now = timeText(db)
    const record = {
      id: nextId(db), userId: null, firmwareType: 1, firmwareVersion: '4.5.7', deviceName: '', title: '', description: '',
      url: '', isShared: 0, status: APPROVED, auditErrorMsg: '', downloadTimes: 0, createTime: now, updateTime: now, ...row,
    }
    configsOf(db).push(record)
    return record
  })
}

export const REVIEW = Object.freeze({ PENDING, APPROVED, REJECTED })

function configsOf(db) {
  if (!Array.isArray(db.configs)) db.configs = []
  return db.configs
}

// db.configPageSize, when a test sets it, answers pages of that size whatever was asked.
function pageOf(ctx, rows) {
  const size = Number(ctx.db.configPageSize) || undefined
  return ctx.page(rows, size ? { ...ctx.query, size: String(size) } : ctx.query)
}

function presented(db, record) {
  const owner = (db.users ?? []).find((u) => u.id === record.userId)
  return { ...record, username: owner?.username ?? record.username ?? '' }
}

function ownRecord(ctx) {
  const user = ctx.requireUser()
  const record = configsOf(ctx.db).find((c) => String(c.id) === ctx.params.id)
  if (!record) ctx.fail(CONFIG_NOT_FOUND, 'config not found')
  if (record.userId !== user.id) ctx.fail(CONFIG_NOT_YOURS, 'not your config')
  return record
}

function checkedFields(ctx, body, { creating }) {
  if (!body || typeof body !== 'object' || Array.isArray(body)) ctx.fail(CONFIG_INVALID, 'body must be an object')
  const text = (key) => (body[key] === undefined || body[key] === null ? undefined : String(body[key]).trim())
  const fields = {
    firmwareType: body.firmwareType === undefined ? undefined : Number(body.firmwareType),
    firmwareVersion: text('firmwareVersion'),
    deviceName: text('deviceName'),
    title: text('title'),
    description: text('description'),
    url: text('url'),
    isShared: body.isShared === undefined ? undefined : Number(body.isShared) === 1,
  }
  if (creating) {
    if (!FIRMWARE_TYPES.has(fields.firmwareType)) ctx.fail(CONFIG_INVALID, 'firmwareType must be 1, 2 or 3')
    if (!fields.firmwareVersion) ctx.fail(CONFIG_INVALID, 'firmwareVersion is required')
    if (!fields.url) ctx.fail(CONFIG_INVALID, 'url is required')
  }
  if ((creating || fields.title !== undefined) && !fields.title) ctx.fail(CONFIG_INVALID, 'title is required')
  for (const [key, limit] of Object.entries(FIELD_LIMITS)) {
    if (fields[key] !== undefined && fields[key].length > limit) ctx.fail(CONFIG_INVALID, `${key} is longer than ${limit}`)
  }
  return fields
}

function typeFilter(value) {
  if (value === undefined || value === '') return null
  return Number(value)
}

function newestFirst(rows) {
  return [...rows].sort((a, b) => String(b.updateTime).localeCompare(String(a.updateTime)) || b.id - a.id)
}

function nextId(db) {
  db.nextConfigId = (db.nextConfigId ?? 100) + 1
  return db.nextConfigId
}

// Service times as "YYYY-MM-DD HH:mm:ss"; each later than the last, so the order of writes shows.
function timeText(db) {
  const ms = Math.max(Date.now(), (db.lastConfigTime ?? 0) + 1000)
  db.lastConfigTime = ms
  return new Date(ms).toISOString().slice(0, 19).replace('T', ' ')
}
