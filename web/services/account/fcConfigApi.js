// The account service's flight-controller configurations: the user's own list, the shared list, the
// record's writes and the file upload. Rows come back normalised (normalizeConfigRecord).
import { apiRequest, toPageResult, uploadSignedFile } from './api.js'
import { configTypeLabel, normalizeConfigType } from '../paramMetaService.js'

export const INAV_CONFIG_TYPE = 2

const DEFAULT_PAGE = 1
const DEFAULT_SIZE = 10

export function listMyConfigs({ page = DEFAULT_PAGE, size = DEFAULT_SIZE, firmwareType } = {}) {
  const query = { page, size, firmwareType: normalizeConfigType(firmwareType) }
  return apiRequest('/fc-config', { query, needAuth: true })
    .then((answer) => toPageResult(answer, { page, size }, normalizeConfigRecord))
}

export function listSharedConfigs({ page = DEFAULT_PAGE, size = DEFAULT_SIZE, firmwareType, keyword, sortBy, uid } = {}) {
  const query = { page, size, firmwareType: normalizeConfigType(firmwareType), keyword, sortBy, uid }
  return apiRequest('/fc-config/shared', { query })
    .then((answer) => toPageResult(answer, { page, size }, normalizeConfigRecord))
}

export async function createConfig(body) {
  const created = await apiRequest('/fc-config', { method: 'POST', body: configBody(body), needAuth: true })
  return created && typeof created === 'object' ? normalizeConfigRecord(created) : created
}

export async function updateConfig(id, body) {
  if (id === null || id === undefined || id === '') throw new Error('updateConfig: missing id')
  return apiRequest(`/fc-config/${encodeURIComponent(id)}`, { method: 'PUT', body: configBody(body), needAuth: true })
}

export function deleteConfig(id) {
  return apiRequest(`/fc-config/${encodeURIComponent(id)}`, { method: 'DELETE', needAuth: true })
}

// A lost count is not worth telling anyone about.
export function countConfigDownload(id) {
  return apiRequest(`/fc-config/${encodeURIComponent(id)}/download`, { method: 'POST' }).catch(() => null)
}

export function uploadConfigFile(file, onProgress) {
  return uploadSignedFile(file, { scope: 'fc', onProgress })
}

export function createInavConfig(body) {
  return createConfig({ ...body, firmwareType: INAV_CONFIG_TYPE })
}

export function normalizeConfigRecord(row) {
  const source = row && typeof row === 'object' ? row : {}
  const firmwareType = normalizeConfigType(source.firmwareType)
  const version = firstGiven(source.firmwareVersion, source.fcVersion) ?? ''
  const url = firstGiven(source.url, source.configUrl) ?? ''
  const downloads = Number(firstGiven(source.downloadTimes, source.downloadCount) ?? 0) || 0
  return {
    ...source,
    firmwareType: firmwareType ?? source.firmwareType ?? null,
    firmwareTypeLabel: configTypeLabel(firmwareType ?? source.firmwareType),
    fcVersion: version,
    firmwareVersion: version,
    url,
    configUrl: url,
    downloadCount: downloads,
    downloadTimes: downloads,
  }
}

// The JSON body of a create or update; absent and empty entries are left out.
export function configBody(input = {}) {
  const body = {
    firmwareType: normalizeConfigType(input.firmwareType),
    firmwareVersion: firstGiven(input.firmwareVersion, input.fcVersion),
    deviceName: input.deviceName,
    title: input.title,
    description: input.description,
    url: firstGiven(input.url, input.configUrl),
    isShared: input.isShared,
  }
  return Object.fromEntries(Object.entries(body).filter(([, value]) => isGiven(value)))
}

// The stored file's address from what an upload resolved with: a text, or a record holding one.
export function uploadedAddress(result) {
  if (typeof result === 'string') return result.trim()
  if (result && typeof result === 'object') {
    const address = firstGiven(result.url, result.configUrl, result.data)
    return typeof address === 'string' ? address.trim() : ''
  }
  return ''
}

const FILE_STEM_LIMIT = 40

// "<title>-<ms>.param": only letters, digits, "_", CJK ideographs, "-" and "." survive from the title.
export function paramFileName(title, nowMs = Date.now()) {
  const stem = String(title ?? '').trim().replace(/[^A-Za-z0-9_\u4e00-\u9fa5.-]/g, '_').slice(0, FILE_STEM_LIMIT)
  // A stem of nothing but punctuation names nothing.
  return `${/[A-Za-z0-9\u4e00-\u9fa5]/.test(stem) ? stem : 'config'}-${nowMs}.param`
}

function isGiven(value) {
  return value !== null && value !== undefined && value !== ''
}

function firstGiven(...values) {
  return values.find(isGiven)
}
