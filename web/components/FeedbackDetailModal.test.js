import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'

vi.mock('../services/account/feedbackApi.js', async (original) => ({ ...(await original()), getFeedback: vi.fn() }))

const { getFeedback } = await import('../services/account/feedbackApi.js')
const { default: FeedbackDetailModal } = await import('./FeedbackDetailModal.vue')

const settle = async () => { for (let i = 0; i < 4; i += 1) await nextTick() }
const text = (test) => document.querySelector(`[data-test="${test}"]`)?.textContent.trim()
let view

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  getFeedback.mockReset()
})
afterEach(() => view?.unmount())

describe('the feedback detail', () => {
  it.each([
    ['service times in local time', '2026-03-04 05:06:07', new Date(2026, 2, 4, 5, 6, 7).toLocaleString()],
    ['an empty time as "-"', '', '-'],
    ['a text that is no date as sent', 'last week', 'last week'],
  ])('shows %s', async (_, time, shown) => {
    getFeedback.mockResolvedValue({ id: 1, title: 'T', status: 2, createTime: time, updateTime: null })
    view = mount(FeedbackDetailModal, { props: { modelValue: true, feedbackId: 1 } })
    await settle()
    expect(text('feedback-detail-created')).toBe(shown)
    expect(text('feedback-detail-updated')).toBe('-')
  })

  it('loads again when the id changes while open, dropping the previous entry, and shows a failure', async () => {
    getFeedback.mockResolvedValueOnce({ id: 1, title: 'First', status: 0 })
    view = mount(FeedbackDetailModal, { props: { modelValue: true, feedbackId: 1 } })
    await settle()
    expect(text('feedback-detail-title')).toBe('First')
    getFeedback.mockRejectedValueOnce(new Error('Feedback not found'))
    view.props.feedbackId = 2
    await settle()
    expect(text('feedback-detail-title')).toBeUndefined()
    expect(text('feedback-detail-error')).toBe('Feedback not found')
    expect(getFeedback.mock.calls).toEqual([[1], [2]])
  })

  it('shows a title with markup as text', async () => {
    getFeedback.mockResolvedValue({ id: 1, title: '<img src=x onerror=alert(1)>', content: '<b>x</b>', status: 0 })
    view = mount(FeedbackDetailModal, { props: { modelValue: true, feedbackId: 1 } })
    await settle()
    expect(text('feedback-detail-title')).toBe('<img src=x onerror=alert(1)>')
    expect(document.querySelector('[data-test="feedback-detail"] img, [data-test="feedback-detail"] b')).toBeNull()
  })
})
