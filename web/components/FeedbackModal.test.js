import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import { useAuthStore } from '../stores/auth.js'
import { useDialogState } from './useDialog.js'

vi.mock('../services/account/feedbackApi.js', async (original) => ({ ...(await original()), sendFeedback: vi.fn() }))

const { sendFeedback } = await import('../services/account/feedbackApi.js')
const { default: FeedbackModal } = await import('./FeedbackModal.vue')

const settle = async () => { for (let i = 0; i < 4; i += 1) await nextTick() }
const el = (test) => document.querySelector(`[data-test="${test}"]`)
const type = (test, value) => {
  el(test).value = value
  el(test).dispatchEvent(new Event('input'))
}
let view
let events

function open(user = null) {
  const pinia = createPinia()
  setActivePinia(pinia)
  useAuthStore().user = user
  events = { closed: vi.fn(), submitted: vi.fn(), window: vi.fn() }
  window.addEventListener('feedback:submitted', events.window)
  view = mount(FeedbackModal, { props: { modelValue: true, 'onUpdate:modelValue': events.closed, onSubmitted: events.submitted }, plugins: [pinia] })
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  sendFeedback.mockReset()
})
afterEach(() => {
  window.removeEventListener('feedback:submitted', events.window)
  view.unmount()
})

describe('the feedback dialog', () => {
  it.each([
    ['the e-mail', { email: 'pilot@example.com', telephone: '13800138000' }, 'pilot@example.com'],
    ['the telephone without an e-mail', { email: '', telephone: '13800138000' }, '13800138000'],
    ['nothing when signed out', null, ''],
  ])('fills the contact with %s', async (_, user, contact) => {
    open(user)
    await settle()
    expect(el('feedback-contact').value).toBe(contact)
  })

  it('asks for a title before sending', async () => {
    open()
    type('feedback-title', '   ')
    el('feedback-submit').click()
    await settle()
    expect(el('feedback-error').textContent).toBe('Please enter a title')
    expect(sendFeedback).not.toHaveBeenCalled()
  })

  it('sends the trimmed texts once, closes, tells the page and thanks the user', async () => {
    sendFeedback.mockResolvedValue({ id: 1 })
    open()
    await settle()
    document.querySelector('[data-type="suggestion"]').click()
    type('feedback-title', '  Bigger map  ')
    type('feedback-content', ' zoom ')
    el('feedback-submit').click()
    el('feedback-submit').click()
    await settle()
    expect(sendFeedback.mock.calls).toEqual([[{ feedbackType: 'suggestion', title: 'Bigger map', content: 'zoom', contact: '' }]])
    expect(events.closed).toHaveBeenCalledWith(false)
    expect(events.submitted).toHaveBeenCalledTimes(1)
    expect(events.window).toHaveBeenCalledTimes(1)
    expect(useDialogState().state.message).toBe('Feedback received — thank you')
  })

  it('keeps the dialog open with the service message on failure', async () => {
    sendFeedback.mockRejectedValue(new Error('server error 503'))
    open()
    type('feedback-title', 'Crash')
    el('feedback-submit').click()
    await settle()
    expect(el('feedback-error').textContent).toBe('Submit failed: server error 503')
    expect(events.closed).not.toHaveBeenCalled()
    expect(events.window).not.toHaveBeenCalled()
  })
})
