// The maker's tutorials, localised by the service from the request's language.
import { apiRequest, checkLinkAddress, toPageResult } from './api.js'

export const TUTORIALS_PER_PAGE = 12

export async function listCategories() {
  const answer = await apiRequest('/tutorial/category')
  return Array.isArray(answer) ? answer.map(normalizeCategory) : []
}

export async function listTutorials({ page = 1, size = TUTORIALS_PER_PAGE, categoryId, keyword, recommended } = {}) {
  const answer = await apiRequest('/tutorial', { query: { page, size, categoryId, keyword, recommended } })
  return toPageResult(answer, { page, size }, normalizeTutorial)
}

export async function getTutorial(id) {
  return normalizeTutorial(await apiRequest(`/tutorial/${encodeURIComponent(id)}`))
}

export function normalizeCategory(row) {
  const source = row && typeof row === 'object' ? row : {}
  return {
    ...source,
    categoryTitle: firstText(source.categoryTitle, source.title, source.name),
    color: cssColour(source.color),
  }
}

export function normalizeTutorial(row) {
  const source = row && typeof row === 'object' ? row : {}
  const category = source.category && typeof source.category === 'object' ? normalizeCategory(source.category).categoryTitle : ''
  const views = Number(source.viewCount)
  return {
    ...source,
    tutorialTitle: firstText(source.tutorialTitle, source.title),
    categoryTitle: firstText(source.categoryTitle, category),
    knowledgeUrl: firstText(source.knowledgeUrl, source.url),
    viewCount: Number.isFinite(views) ? views : 0,
    description: firstText(source.description),
  }
}

const HEX_COLOUR = /^#(?:[0-9a-f]{3,4}|[0-9a-f]{6}|[0-9a-f]{8})$/i
const NUMBER = String.raw`[+-]?(?:\d+\.?\d*|\.\d+)(?:%|deg|turn|rad)?`
const FUNCTION_COLOUR = new RegExp(String.raw`^(?:rgba?|hsla?)\(\s*${NUMBER}(?:\s*[,\s/]\s*${NUMBER}){2,3}\s*\)$`, 'i')

// The colour when the text is a plain colour value; anything else (url(), expressions, names) gives ''.
export function cssColour(value) {
  if (typeof value !== 'string') return ''
  const text = value.trim()
  return HEX_COLOUR.test(text) || FUNCTION_COLOUR.test(text) ? text : ''
}

// The address to open: the details' own when they give one, else the list's; it must be https.
// Throws with `noLinkMessage` when there is none, and the address check's error when it is refused.
export async function tutorialLink(tutorial, { fetchDetail = getTutorial, noLinkMessage }) {
  let url = String(tutorial?.knowledgeUrl ?? '').trim()
  try {
    const detail = await fetchDetail(tutorial.id)
    const detailUrl = String(detail?.knowledgeUrl ?? '').trim()
    if (detailUrl) url = detailUrl
  } catch {
    // The list's address still serves when the details cannot be had.
  }
  if (!url) throw new Error(noLinkMessage)
  return checkLinkAddress(url)
}

function firstText(...values) {
  for (const v of values) if (v !== null && v !== undefined && v !== '') return String(v)
  return ''
}
