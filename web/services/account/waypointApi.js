// The user's waypoint files in the account service: records with their stored file, always private.
import { apiRequest, toPageResult, uploadSignedFile } from './api.js'
import { configTypeLabel, normalizeConfigType } from '../paramMetaService.js'

export async function listMyWaypoints({ page = 1, size = 10, firmwareType } = {}) {
  const answer = await apiRequest('/waypoint', {
    query: { page, size, firmwareType: normalizeConfigType(firmwareType) ?? undefined },
    needAuth: true,
  })
  return toPageResult(answer, { page, size }, normalizeWaypointRecord)
}

export async function createWaypoint(body) {
  return normalizeWaypointRecord(await apiRequest('/waypoint', { method: 'POST', body: waypointBody(body), needAuth: true }))
}

export async function updateWaypoint(id, body) {
  if (id === null || id === undefined || id === '') throw new Error('updateWaypoint: missing id')
  return apiRequest(`/waypoint/${encodeURIComponent(id)}`, { method: 'PUT', body: waypointBody(body), needAuth: true })
}

export async function deleteWaypoint(id) {
  return apiRequest(`/waypoint/${encodeURIComponent(id)}`, { method: 'DELETE', needAuth: true })
}

export function uploadWaypointFile(file, onProgress) {
  return uploadSignedFile(file, { scope: 'waypoint', onProgress })
}

export function normalizeWaypointRecord(row) {
  const source = row && typeof row === 'object' ? row : {}
  const firmwareType = normalizeConfigType(source.firmwareType) ?? source.firmwareType ?? null
  const version = firstText(source.firmwareVersion, source.fcVersion)
  const url = firstText(source.url, source.waypointUrl)
  const downloads = Number(source.downloadTimes ?? source.downloadCount ?? 0)
  return {
    ...source,
    firmwareType,
    firmwareTypeLabel: configTypeLabel(firmwareType),
    fcVersion: version,
    firmwareVersion: version,
    url,
    waypointUrl: url,
    downloadCount: Number.isFinite(downloads) ? downloads : 0,
  }
}

// The body sent on create and update: absent and empty entries are left out.
export function waypointBody(input = {}) {
  const entries = {
    firmwareType: normalizeConfigType(input.firmwareType),
    firmwareVersion: firstText(input.firmwareVersion, input.fcVersion),
    deviceName: input.deviceName,
    title: input.title,
    description: input.description,
    url: firstText(input.url, input.waypointUrl),
  }
  return Object.fromEntries(Object.entries(entries).filter(([, v]) => v !== null && v !== undefined && v !== ''))
}

function firstText(...values) {
  for (const v of values) if (v !== null && v !== undefined && v !== '') return String(v)
  return ''
}

// The stored file's address from an upload's answer: a text, or one of the fields that carry it.
export function uploadedAddress(result) {
  if (typeof result === 'string') return result.trim()
  const value = result?.url || result?.waypointUrl || result?.data
  return typeof value === 'string' ? value.trim() : ''
}
