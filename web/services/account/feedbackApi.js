// Feedback to the maker: sending needs no sign-in; reading one's own needs it.
import { apiRequest } from './api.js'

export const FEEDBACK_TYPES = Object.freeze(['bug', 'suggestion', 'question', 'other'])
export const MY_FEEDBACK_LIMIT = 100

const STATUS_KEYS = { 0: 'pending', 1: 'inProgress', 2: 'resolved', 3: 'closed' }
const STATUS_TONES = { 1: 'progress', 2: 'ok', 3: 'closed' }

export function sendFeedback({ feedbackType, title, content, contact } = {}) {
  const body = { feedbackType, title }
  if (content) body.content = content
  if (contact) body.contact = contact
  return apiRequest('/feedback', { method: 'POST', body })
}

// The first page of the user's feedback; an answer that is neither a list nor holds one gives none.
export async function listMyFeedback() {
  const answer = await apiRequest('/feedback', { query: { page: 1, size: MY_FEEDBACK_LIMIT }, needAuth: true })
  const rows = Array.isArray(answer) ? answer : Array.isArray(answer?.list) ? answer.list : []
  return rows.map(normalizeFeedback)
}

export async function getFeedback(id) {
  return normalizeFeedback(await apiRequest(`/feedback/${encodeURIComponent(id)}`, { needAuth: true }))
}

export function normalizeFeedback(row) {
  const source = row && typeof row === 'object' ? row : {}
  const status = Number(source.status)
  return { ...source, status: Number.isInteger(status) ? status : null }
}

// Catalogue key under "feedback.status".
export function feedbackStatusKey(status) {
  return STATUS_KEYS[status] ?? 'unknown'
}

export function feedbackStatusTone(status) {
  return STATUS_TONES[status] ?? 'pending'
}
