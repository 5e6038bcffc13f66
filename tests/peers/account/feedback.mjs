// Feedback of the account-service stand-in: anyone may send; the sender's own list needs a sign-in.
import { serviceTime } from './waypoints.mjs'

const TYPES = new Set(['bug', 'suggestion', 'question', 'other'])
const BAD_FIELD = 10005
const NOT_FOUND = 10404

let nextId = 1

export function install(api) {
  const { route, db } = api

  route('POST', '/feedback', ({ user, body }) => {
    const given = body && typeof body === 'object' ? body : {}
    if (!TYPES.has(given.feedbackType)) api.fail(BAD_FIELD, 'Unknown feedback type')
    if (!String(given.title ?? '').trim()) api.fail(BAD_FIELD, 'Title is required')
    const time = serviceTime()
    const row = {
      id: nextId++,
      userId: user?.id ?? null,
      feedbackType: given.feedbackType,
      title: String(given.title),
      content: given.content === undefined ? '' : String(given.content),
      contact: given.contact === undefined ? '' : String(given.contact),
      status: 0,
      createTime: time,
      updateTime: time,
    }
    db.feedback.push(row)
    return { id: row.id }
  })

  route('GET', '/feedback', ({ requireUser, query, page }) => {
    const user = requireUser()
    const rows = db.feedback.filter((f) => f.userId === user.id).sort((a, b) => b.id - a.id)
    const answer = page(rows, query)
    return { ...answer, list: answer.list.map(shown) }
  })

  route('GET', '/feedback/:id', ({ requireUser, params }) => {
    const user = requireUser()
    const row = db.feedback.find((f) => f.userId === user.id && String(f.id) === String(params.id))
    if (!row) api.fail(NOT_FOUND, 'Feedback not found')
    return shown(row)
  })
}

// A feedback entry of `userId` as if sent earlier, in the given review state.
export function addFeedback(svc, userId, { title, feedbackType = 'suggestion', content = '', contact = '', status = 0, createTime, updateTime } = {}) {
  const time = createTime ?? serviceTime()
  const row = { id: nextId++, userId, feedbackType, title, content, contact, status, createTime: time, updateTime: updateTime ?? time }
  svc.db.feedback.push(row)
  return row
}

const shown = ({ userId, ...row }) => row
