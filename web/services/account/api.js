// The one way to the maker's account service: address, headers, the {code, message, data} envelope,
// time-outs, retries and loss of the sign-in; the signed upload to its file storage; and the rule
// for which addresses the service may hand us.
import i18n from '../../locales/index.js'
import { accountFileHosts, accountServiceUrl } from '../platform.js'

export const TOKEN_STORAGE_KEY = 'auth-token'
export const REQUEST_TIMEOUT_MS = 15000
export const RETRY_WAIT_MS = 1000
export const REQUEST_ATTEMPTS = 3
export const UPLOAD_TIMEOUT_MS = 60000
export const SESSION_EXPIRED_CODE = 10401
export const NOT_A_KNOWN_ADDRESS = 'not a known address'

export class ApiError extends Error {
  constructor(message, code = -1, status = 0) {
    super(message)
    this.name = 'ApiError'
    this.code = code
    this.status = status
  }
}

// Resolves with the envelope's data; rejects with an ApiError (or the network's own error).
// Options: method, body, query, needAuth (only a mark: the token goes whenever one is held, and the
// service refuses such calls without it).
export async function apiRequest(path, { method = 'GET', body, query } = {}) {
  const verb = String(method || 'GET').toUpperCase()
  const url = requestAddress(path, query)
  const payload = body === undefined ? undefined : JSON.stringify(body)
  // A write that timed out may still have been done: sending it again could make two records.
  const attempts = RETRIED_METHODS.has(verb) ? REQUEST_ATTEMPTS : 1
  let last = null
  for (let attempt = 1; attempt <= attempts; attempt++) {
    if (attempt > 1) await delay(RETRY_WAIT_MS)
    try {
      return await attemptOnce(url, verb, payload)
    } catch (e) {
      if (e instanceof ApiError && e.status !== 0 && e.status < 500) throw e
      last = e
    }
  }
  throw last ?? new ApiError('request failed')
}

// fn() runs whenever a 401 or code 10401 ends the sign-in; gives a function that unsubscribes.
export function onSignOut(fn) {
  signOutListeners.add(fn)
  return () => signOutListeners.delete(fn)
}

export function readToken() {
  try {
    return globalThis.localStorage?.getItem(TOKEN_STORAGE_KEY) || ''
  } catch {
    return ''
  }
}

// An empty token removes the key.
export function saveToken(token) {
  try {
    if (token) globalThis.localStorage?.setItem(TOKEN_STORAGE_KEY, token)
    else globalThis.localStorage?.removeItem(TOKEN_STORAGE_KEY)
  } catch {
    // Storage may be disabled; the sign-in then lasts for this page only.
  }
}

// Uploads to the address the service signs; resolves with the stored file's public address.
// scope: "fc" | "waypoint" | "avatar"; onProgress(percent) with whole percentages.
export async function uploadSignedFile(file, { scope, onProgress } = {}) {
  if (!file) throw new ApiError('no file')
  if (!scope) throw new ApiError('no scope')
  const fileType = file.type || 'application/octet-stream'
  const signed = await apiRequest('/oss/sign', {
    method: 'POST',
    body: { filename: file.name || 'upload.bin', scope, contentType: fileType },
    needAuth: true,
  })
  if (!signed?.uploadUrl) throw new ApiError('sign returned empty url')
  const uploadUrl = checkServiceAddress(signed.uploadUrl)
  if (signed.publicUrl) checkServiceAddress(signed.publicUrl)
  const method = String(signed.method || 'PUT').toUpperCase()
  if (!UPLOAD_METHODS.has(method)) throw new ApiError('not a known upload method')
  await sendFile(file, { url: uploadUrl, method, contentType: signed.contentType || fileType, onProgress })
  return signed.publicUrl || signed.key || ''
}

// The Part's page result from a list answer; normalise(row) shapes each row.
export function toPageResult(answer, { page = 1, size = 0 } = {}, normalise = (row) => row) {
  const rows = Array.isArray(answer?.list) ? answer.list : Array.isArray(answer?.records) ? answer.records : []
  const records = rows.map((row) => normalise(row))
  const answeredTotal = Number(answer?.total)
  const total = answer && answer.total !== undefined && answer.total !== null && Number.isFinite(answeredTotal) ? answeredTotal : records.length
  const pageSize = Number(answer?.size || size) || 1
  return {
    records,
    list: records,
    total,
    pages: Math.max(1, Math.ceil(total / pageSize)),
    current: Number(answer?.page ?? page) || page,
    size: pageSize,
  }
}

// An address the page may fetch or upload to: https on the service's own host or a file host.
export function checkServiceAddress(url) {
  const parsed = parseHttps(url)
  const host = parsed?.host.toLowerCase()
  const serviceHost = new URL(accountServiceUrl()).host.toLowerCase()
  if (!host || (host !== serviceHost && !accountFileHosts().includes(host))) throw new ApiError(NOT_A_KNOWN_ADDRESS)
  return url
}

// An address the page may hand to the browser: https, on any host.
export function checkLinkAddress(url) {
  if (!parseHttps(url)) throw new ApiError(NOT_A_KNOWN_ADDRESS)
  return url
}

// True when checkServiceAddress would pass.
export function isServiceAddress(url) {
  try {
    checkServiceAddress(url)
    return true
  } catch {
    return false
  }
}

// ------------------------------------------------------------------------------------- helpers --

const RETRIED_METHODS = new Set(['GET', 'PUT', 'DELETE'])
const UPLOAD_METHODS = new Set(['PUT', 'POST'])
const signOutListeners = new Set()

function requestAddress(path, query) {
  const base = accountServiceUrl()
  const text = String(path ?? '')
  // The token goes with every request, so the path may never lead off the base address.
  if (!text.startsWith('/') || text.startsWith('//') || /(^|\/)\.\.?(\/|$)|[\\?#]|%2e/i.test(text)) {
    throw new ApiError(NOT_A_KNOWN_ADDRESS)
  }
  const url = new URL(base + text)
  for (const [key, value] of Object.entries(query ?? {})) {
    if (value === null || value === undefined || value === '') continue
    url.searchParams.append(key, String(value))
  }
  return url.href
}

function headersFor(payload) {
  const locale = i18n.global.locale.value
  const headers = {
    Accept: 'application/json',
    'Accept-Language': locale === 'zh-CN' || locale === 'zh' ? 'zh-CN' : 'en-US',
  }
  if (payload !== undefined) headers['Content-Type'] = 'application/json'
  const token = readToken()
  if (token) headers.Authorization = `Bearer ${token}`
  return headers
}

async function attemptOnce(url, method, payload) {
  const controller = new AbortController()
  let timedOut = false
  const timer = setTimeout(() => {
    timedOut = true
    controller.abort()
  }, REQUEST_TIMEOUT_MS)
  let response
  let text
  try {
    // No redirects: one would carry the token to wherever the answer points.
    response = await fetch(url, {
      method, headers: headersFor(payload), body: payload, signal: controller.signal, redirect: 'error', credentials: 'omit',
    })
    text = await response.text()
  } catch (e) {
    if (timedOut) throw new ApiError('timeout')
    throw e
  } finally {
    clearTimeout(timer)
  }
  const { status } = response
  let envelope
  try {
    envelope = text === '' ? null : JSON.parse(text)
  } catch {
    throw new ApiError(`bad json (${status})`, -1, status)
  }
  const hasCode = isRecord(envelope) && typeof envelope.code === 'number' && Number.isFinite(envelope.code)
  const message = isRecord(envelope) && envelope.message ? String(envelope.message) : ''
  if (status === 401) {
    signOut()
    throw new ApiError(message || 'unauthorized', hasCode ? envelope.code : SESSION_EXPIRED_CODE, 401)
  }
  if (status >= 500) throw new ApiError(message || `server error ${status}`, hasCode ? envelope.code : status, status)
  if (!hasCode) throw new ApiError('invalid response', -1, status)
  if (envelope.code !== 0) {
    if (envelope.code === SESSION_EXPIRED_CODE) signOut()
    throw new ApiError(message || 'request failed', envelope.code, status)
  }
  return envelope.data
}

function signOut() {
  saveToken('')
  for (const listener of [...signOutListeners]) {
    try {
      listener()
    } catch (e) {
      console.warn('[account] a sign-out listener failed:', e?.message ?? e)
    }
  }
}

function sendFile(file, { url, method, contentType, onProgress }) {
  return new Promise((resolve, reject) => {
    const xhr = new XMLHttpRequest()
    let settled = false
    const settle = (fn, value) => {
      if (settled) return
      settled = true
      clearTimeout(timer)
      fn(value)
    }
    const timer = setTimeout(() => {
      settle(reject, new ApiError('oss timeout'))
      xhr.abort()
    }, UPLOAD_TIMEOUT_MS)
    xhr.open(method, url)
    xhr.setRequestHeader('Content-Type', contentType)
    xhr.upload.onprogress = (e) => {
      if (e.lengthComputable && e.total > 0) onProgress?.(Math.round((e.loaded / e.total) * 100))
    }
    xhr.onload = () => {
      if (xhr.status >= 200 && xhr.status < 300) settle(resolve)
      else settle(reject, new ApiError(`oss put failed ${xhr.status}`, -1, xhr.status))
    }
    xhr.onerror = () => settle(reject, new ApiError('oss network error'))
    xhr.onabort = () => settle(reject, new ApiError('oss network error'))
    xhr.send(file)
  })
}

function parseHttps(url) {
  if (typeof url !== 'string' || !url) return null
  try {
    const parsed = new URL(url)
    return parsed.protocol === 'https:' && !parsed.username && !parsed.password ? parsed : null
  } catch {
    return null
  }
}

function isRecord(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value)
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms))
}
