// A stand-in for the maker's account service on 127.0.0.1, written from the client's contract: the
// {code, message, data} envelope, users, tokens and verification codes, every /auth and /user
// endpoint, /oss/sign with an upload address on its own file storage (a second HTTPS server, reached
// as "localhost", that keeps what is uploaded and serves it back). HTTPS with a test CA made for the
// run. Feature routes come from the route modules beside this file, when present.
//
// startAccountService({ latencyMs, registerSignsIn, lifetimeMs }) resolves to
//   { url (the base address, https://127.0.0.1:<port>/api), origin, fileHost ('localhost:<port2>'),
//     fileOrigin (https://localhost:<port2>), ca (makeTestCa's; caFile is its caCertFile),
//     certificates ([{host, certificateFile}] for launch()),
//     requests() (every request but CORS preflights: {server: 'api' | 'files', method, path, query,
//       auth, authorization, headers, body, time}), codes() ({target, purpose, code} issued),
//     script(rule), expireTokens({ asCode }), tokenFor(username), storeFile(path, body, contentType),
//     db, stop() }.
// Rules of script(): { path, method, server ('api' default, or 'files'), times (1; Infinity lasts),
//   delayMs, noAnswer, badJson, badEnvelope, status, code, message, data }: the next `times`
//   requests that match get that answer instead of the route's (delayMs alone only delays them).
// Route modules export install(api); api.route(method, '/fc-config/:id', (ctx) => data) with ctx =
//   { req, user, body, query, params, language, requireUser(), fail(code, message, status), db, page(rows, query) }.
import { randomBytes } from 'node:crypto'
import { existsSync } from 'node:fs'

import { makeTestCa } from '../tls/ca.mjs'
import { serveHttps } from '../tls/httpsServer.mjs'

export const BASE_PATH = '/api'
export const DEFAULT_ACCOUNT_SERVICE_LIFETIME_MS = 10 * 60 * 1000
export const ROUTE_MODULES = ['./configs.mjs', './waypoints.mjs', './feedback.mjs', './tutorials.mjs']

// The service's own codes (the client knows only 0 and 10401).
export const CODES = Object.freeze({
  ok: 0,
  badRequest: 400,
  wrongPassword: 10001,
  badCode: 10002,
  taken: 10003,
  noAccount: 10004,
  badField: 10005,
  notFound: 10404,
  signInNeeded: 10401,
})

export const SEEDED_USERS = Object.freeze([
  { id: 1, username: 'pilot', email: 'pilot@example.com', phone: '', password: 'correct-horse-1' },
  { id: 2, username: 'lin', email: '', phone: '13800138000', password: 'second-horse-2' },
])

const EMAIL = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
const PHONE = /^\+?\d{6,20}$/
const UPLOAD_SCOPES = new Set(['fc', 'waypoint', 'avatar'])

// An answer other than success: thrown by handlers through fail().
export class ServiceFailure extends Error {
  constructor(code, message, status = 200) {
    super(message)
    this.code = code
    this.status = status
  }
}

export function fail(code, message, status = 200) {
  throw new ServiceFailure(code, message, status)
}

// One page of rows for a list query (page from 1, size 10 unless asked).
export function page(rows, query = {}) {
  const number = Math.max(1, Math.trunc(Number(query.page)) || 1)
  const size = Math.max(1, Math.trunc(Number(query.size)) || 10)
  return { list: rows.slice((number - 1) * size, number * size), total: rows.length, page: number, size }
}

export async function startAccountService({ latencyMs = 0, registerSignsIn = true, lifetimeMs = DEFAULT_ACCOUNT_SERVICE_LIFETIME_MS } = {}) {
  const ca = makeTestCa({ hosts: ['127.0.0.1', 'localhost'] })
  const db = {
    users: SEEDED_USERS.map((u) => ({ ...u, avatar: '', createdAt: '2026-01-05T08:00:00Z' })),
    configs: [],
    waypoints: [],
    feedback: [],
    tutorials: [],
    categories: [],
    files: new Map(),
  }
  const tokens = new Map() // token -> user id
  const expired = new Set()
  let expiredAsCode = false
  const issuedCodes = []
  const log = []
  const rules = []
  const routes = []
  let nextUserId = 100
  let fileOrigin = ''

  const route = (method, pattern, handler) => routes.push({ method: method.toUpperCase(), ...compile(pattern), handler })

  // ---------------------------------------------------------------- the service --
  const publicUser = (u) => ({ id: u.id, username: u.username, email: u.email, phone: u.phone, avatar: u.avatar, createdAt: u.createdAt })
  const issueToken = (user) => {
    const token = `tok-${randomBytes(18).toString('hex')}`
    tokens.set(token, user.id)
    return token
  }
  const signedIn = (user) => ({ token: issueToken(user), user: publicUser(user) })
  const findAccount = (account) => {
    const text = String(account ?? '').trim().toLowerCase()
    if (!text) return null
    return db.users.find((u) => u.username.toLowerCase() === text || (u.email && u.email.toLowerCase() === text) || (u.phone && u.phone === text)) ?? null
  }
  const issueCode = (target, purpose) => {
    const code = String(100000 + Math.floor(Math.random() * 900000))
    issuedCodes.push({ target, purpose, code })
    return null
  }
  const useCode = (target, purpose, code) => {
    const last = [...issuedCodes].reverse().find((c) => c.target === target && c.purpose === purpose && !c.used)
    if (!last || last.code !== String(code ?? '').trim()) fail(CODES.badCode, 'Invalid or expired verification code')
    last.used = true
  }
  const checkNewAccount = ({ username, password }) => {
    if (!String(username ?? '').trim()) fail(CODES.badField, 'Username is required')
    if (String(password ?? '').length < 6) fail(CODES.badField, 'Password must be at least 6 characters')
    if (findAccount(username)) fail(CODES.taken, 'Username already taken')
  }
  const createUser = (fields) => {
    const user = { id: nextUserId++, email: '', phone: '', avatar: '', createdAt: new Date().toISOString(), ...fields }
    user.username = String(user.username).trim()
    db.users.push(user)
    return registerSignsIn ? signedIn(user) : {}
  }
  const codeTarget = (user) => user.email || user.phone

  route('POST', '/auth/login', ({ body }) => {
    const user = findAccount(body?.account)
    if (!user || user.password !== body?.password) fail(CODES.wrongPassword, 'Wrong account or password')
    return signedIn(user)
  })
  route('POST', '/auth/email/code', ({ body }) => {
    const email = String(body?.email ?? '').trim()
    if (!EMAIL.test(email)) fail(CODES.badField, 'Invalid email address')
    return issueCode(email, 'register')
  })
  route('POST', '/auth/sms/code', ({ body }) => {
    const phone = String(body?.phone ?? '').trim()
    if (!PHONE.test(phone)) fail(CODES.badField, 'Invalid phone number')
    return issueCode(phone, 'register')
  })
  route('POST', '/auth/register/email', ({ body }) => {
    const email = String(body?.email ?? '').trim()
    checkNewAccount(body ?? {})
    if (findAccount(email)) fail(CODES.taken, 'Email already registered')
    useCode(email, 'register', body?.code)
    return createUser({ username: body.username, password: body.password, email })
  })
  route('POST', '/auth/register/sms', ({ body }) => {
    const phone = String(body?.phone ?? '').trim()
    checkNewAccount(body ?? {})
    if (findAccount(phone)) fail(CODES.taken, 'Phone already registered')
    useCode(phone, 'register', body?.code)
    return createUser({ username: body.username, password: body.password, phone })
  })
  route('POST', '/auth/password/reset/code', ({ body }) => {
    const user = findAccount(body?.email ?? body?.phone)
    if (!user) fail(CODES.noAccount, 'No such account')
    return issueCode(codeTarget(user), 'password-reset')
  })
  route('GET', '/user/me', ({ requireUser }) => publicUser(requireUser()))
  route('PUT', '/user/me', ({ requireUser, body }) => {
    const user = requireUser()
    for (const key of ['username', 'email', 'avatar']) if (typeof body?.[key] === 'string') user[key] = body[key]
    return null
  })
  route('POST', '/user/password/code', ({ requireUser }) => issueCode(codeTarget(requireUser()), 'change-password'))
  route('POST', '/user/password', ({ requireUser, body }) => {
    const user = requireUser()
    if (String(body?.password ?? '').length < 6) fail(CODES.badField, 'Password must be at least 6 characters')
    useCode(codeTarget(user), 'change-password', body?.code)
    user.password = body.password
    return null
  })
  route('POST', '/user/cancel/code', ({ requireUser }) => issueCode(codeTarget(requireUser()), 'cancel'))
  route('POST', '/user/cancel', ({ requireUser, body }) => {
    const user = requireUser()
    useCode(codeTarget(user), 'cancel', body?.code)
    db.users.splice(db.users.indexOf(user), 1)
    for (const [token, id] of tokens) if (id === user.id) tokens.delete(token)
    return null
  })
  route('POST', '/oss/sign', ({ requireUser, body }) => {
    const user = requireUser()
    const scope = String(body?.scope ?? '')
    if (!UPLOAD_SCOPES.has(scope)) fail(CODES.badField, 'Unknown upload scope')
    const name = String(body?.filename || 'upload.bin').replace(/[^A-Za-z0-9._-]+/g, '_').slice(-80)
    const key = `${scope}/${user.id}/${Date.now()}-${randomBytes(4).toString('hex')}-${name}`
    const address = `${fileOrigin}/${key}`
    return { uploadUrl: address, method: 'PUT', contentType: body?.contentType || 'application/octet-stream', publicUrl: address, key }
  })

  // ---------------------------------------------------------------- answering --
  function userOf(req) {
    const token = bearer(req)
    const id = token ? tokens.get(token) : undefined
    return id === undefined ? null : db.users.find((u) => u.id === id) ?? null
  }

  function requireUserFor(req) {
    const user = userOf(req)
    if (user) return user
    const token = bearer(req)
    if (token && expired.has(token) && expiredAsCode) fail(CODES.signInNeeded, 'Session expired, please sign in again')
    return fail(CODES.signInNeeded, token ? 'Session expired, please sign in again' : 'Please sign in', 401)
  }

  function takeRule(server, method, path) {
    const i = rules.findIndex((r) => (r.server ?? 'api') === server && (!r.method || r.method.toUpperCase() === method)
      && (r.path === undefined || compile(r.path).regex.test(path)))
    if (i < 0) return null
    const rule = rules[i]
    rule.left -= 1
    if (rule.left <= 0) rules.splice(i, 1)
    return rule
  }

  async function answerApi(req, res) {
    if (cors(req, res, 'GET, POST, PUT, DELETE')) return
    const url = new URL(req.url, 'https://127.0.0.1')
    const raw = await readBody(req)
    const entry = logRequest('api', req, url, raw, BASE_PATH)
    if (latencyMs > 0) await sleep(latencyMs)
    if (!url.pathname.startsWith(`${BASE_PATH}/`)) return envelope(res, 404, { code: CODES.notFound, message: 'no such endpoint', data: null })
    const rule = takeRule('api', req.method, entry.path)
    if (rule?.delayMs) await sleep(rule.delayMs)
    if (rule?.noAnswer) return undefined // the connection stays open until the client gives up or stop()
    if (rule?.badJson) return sendText(res, rule.status ?? 200, 'application/json', '{"code": 0, "data": ')
    if (rule?.badEnvelope) return sendText(res, rule.status ?? 200, 'application/json', JSON.stringify({ ok: true, result: [] }))
    if (rule && (rule.code !== undefined || rule.status !== undefined)) {
      const code = rule.code ?? rule.status
      return envelope(res, rule.status ?? 200, { code, message: rule.message ?? `scripted failure ${code}`, data: null })
    }
    if (rule && 'data' in rule) return envelope(res, 200, { code: 0, message: 'ok', data: rule.data })

    const found = routes.find((r) => r.method === req.method && r.regex.test(entry.path))
    if (!found) return envelope(res, 404, { code: CODES.notFound, message: 'no such endpoint', data: null })
    let body = null
    if (raw.length) {
      try {
        body = JSON.parse(raw.toString('utf8'))
      } catch {
        return envelope(res, 400, { code: CODES.badRequest, message: 'bad request body', data: null })
      }
    }
    const ctx = {
      req,
      user: userOf(req),
      body,
      query: Object.fromEntries(url.searchParams),
      params: params(found, entry.path),
      language: String(req.headers['accept-language'] ?? '').toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US',
      requireUser: () => requireUserFor(req),
      fail,
      db,
      page,
    }
    try {
      const data = await found.handler(ctx)
      return envelope(res, 200, { code: 0, message: 'ok', data: data ?? null })
    } catch (e) {
      if (e instanceof ServiceFailure) return envelope(res, e.status, { code: e.code, message: e.message, data: null })
      return envelope(res, 500, { code: 500, message: `stand-in fault: ${e?.message ?? e}`, data: null })
    }
  }

  async function answerFiles(req, res) {
    if (cors(req, res, 'GET, PUT, POST')) return
    const url = new URL(req.url, 'https://localhost')
    const raw = await readBody(req)
    logRequest('files', req, url, raw, '')
    const rule = takeRule('files', req.method, url.pathname)
    if (rule?.delayMs) await sleep(rule.delayMs)
    if (rule?.noAnswer) return undefined
    if (rule?.status) return sendText(res, rule.status, 'text/plain', `${rule.status} from the file stand-in\n`)
    if (req.method === 'PUT' || req.method === 'POST') {
      db.files.set(url.pathname, { body: raw, contentType: String(req.headers['content-type'] ?? 'application/octet-stream') })
      return sendText(res, 200, 'text/plain', 'stored\n')
    }
    const file = db.files.get(url.pathname)
    if (req.method !== 'GET' || !file) return sendText(res, 404, 'text/plain', 'no such file\n')
    return sendText(res, 200, file.contentType, file.body)
  }

  function logRequest(server, req, url, raw, prefix) {
    const entry = {
      server,
      method: req.method,
      path: prefix && url.pathname.startsWith(prefix) ? url.pathname.slice(prefix.length) : url.pathname,
      query: Object.fromEntries(url.searchParams),
      rawQuery: url.search,
      auth: Boolean(req.headers.authorization),
      authorization: req.headers.authorization ?? null,
      headers: { ...req.headers },
      body: parsedOrText(raw, req.headers['content-type']),
      time: Date.now(),
    }
    log.push(entry)
    return entry
  }

  const handle = (answer) => (req, res) => {
    answer(req, res).catch((e) => {
      if (!res.headersSent) sendText(res, 500, 'text/plain', `stand-in fault: ${e?.message ?? e}\n`)
    })
  }
  const api = await serveHttps({ tls: ca, lifetimeMs, handler: handle(answerApi), what: 'the account service' })
  let files
  try {
    files = await serveHttps({ tls: ca, lifetimeMs, handler: handle(answerFiles), what: 'the file storage' })
  } catch (e) {
    await api.stop()
    throw e
  }
  const fileHost = `localhost:${files.port}`
  fileOrigin = `https://${fileHost}`
  const url = `${api.origin}${BASE_PATH}`
  const storeFile = (path, body, contentType = 'application/octet-stream') => {
    const key = path.startsWith('/') ? path : `/${path}`
    db.files.set(key, { body: Buffer.isBuffer(body) ? body : Buffer.from(String(body)), contentType })
    return `${fileOrigin}${key}`
  }

  const moduleApi = { route, db, page, fail, url, origin: api.origin, fileHost, fileOrigin, storeFile, users: () => db.users }
  for (const name of ROUTE_MODULES) {
    const at = new URL(name, import.meta.url)
    if (!existsSync(at)) continue
    const mod = await import(at.href)
    await mod.install?.(moduleApi)
  }

  let stopped = null
  return {
    url,
    origin: api.origin,
    fileHost,
    fileOrigin,
    ca: { ...ca, caFile: ca.caCertFile },
    certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }, { host: 'localhost', certificateFile: ca.certFile }],
    db,
    requests: () => [...log],
    codes: () => issuedCodes.map(({ target, purpose, code }) => ({ target, purpose, code })),
    script: (rule) => rules.push({ ...rule, left: rule.times ?? 1 }),
    expireTokens: ({ asCode = false } = {}) => {
      for (const token of tokens.keys()) expired.add(token)
      tokens.clear()
      expiredAsCode = asCode
    },
    tokenFor: (username) => {
      const user = db.users.find((u) => u.username === username)
      if (!user) throw new Error(`no user ${username}`)
      return issueToken(user)
    },
    storeFile,
    stop: () => {
      stopped ??= Promise.all([api.stop(), files.stop()]).finally(() => ca.remove())
      return stopped
    },
  }
}

// ------------------------------------------------------------------------------------- helpers --

function compile(pattern) {
  const keys = []
  const source = String(pattern).split('/').map((part) => {
    if (part.startsWith(':')) {
      keys.push(part.slice(1))
      return '([^/]+)'
    }
    return part.replace(/[.*+?^${}()|[\]\\]/g, '\\$&')
  }).join('/')
  return { keys, regex: new RegExp(`^${source}/?$`) }
}

function params(found, path) {
  const match = found.regex.exec(path)
  return Object.fromEntries(found.keys.map((key, i) => [key, decodeURIComponent(match[i + 1])]))
}

function bearer(req) {
  const header = String(req.headers.authorization ?? '')
  return header.startsWith('Bearer ') ? header.slice('Bearer '.length).trim() : ''
}

// The page comes from the program's own scheme: every answer allows it, preflights included.
function cors(req, res, methods) {
  res.setHeader('Access-Control-Allow-Origin', '*')
  if (req.method !== 'OPTIONS') return false
  res.writeHead(204, {
    'Access-Control-Allow-Methods': methods,
    'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept, Accept-Language',
    'Access-Control-Max-Age': '600',
    'Content-Length': 0,
  })
  res.end()
  req.resume()
  return true
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const parts = []
    req.on('data', (d) => parts.push(d))
    req.on('end', () => resolve(Buffer.concat(parts)))
    req.on('error', reject)
  })
}

function parsedOrText(raw, type) {
  if (!raw.length) return null
  const text = raw.toString('utf8')
  if (String(type ?? '').includes('json')) {
    try {
      return JSON.parse(text)
    } catch {
      return text
    }
  }
  return String(type ?? '').startsWith('text/') ? text : { bytes: raw.length }
}

function envelope(res, status, value) {
  sendText(res, status, 'application/json; charset=utf-8', JSON.stringify(value))
}

function sendText(res, status, type, body) {
  const bytes = Buffer.isBuffer(body) ? body : Buffer.from(String(body))
  res.writeHead(status, { 'Content-Type': type, 'Content-Length': bytes.length })
  res.end(bytes)
}

function sleep(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}
