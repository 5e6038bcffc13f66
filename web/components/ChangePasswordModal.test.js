import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'
import ChangePasswordModal from './ChangePasswordModal.vue'
import { useAuthStore } from '../stores/auth.js'

const settle = async () => { for (let i = 0; i < 4; i += 1) await nextTick() }
const el = (test) => document.querySelector(`[data-test="${test}"]`)
const type = (test, value) => {
  el(test).value = value
  el(test).dispatchEvent(new Event('input'))
}
let view
let auth
let closed

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  const pinia = createPinia()
  setActivePinia(pinia)
  auth = useAuthStore()
  auth.changePassword = vi.fn(async () => null)
  auth.sendCode = vi.fn(async () => null)
  closed = vi.fn()
  view = mount(ChangePasswordModal, { props: { modelValue: true, 'onUpdate:modelValue': closed }, plugins: [pinia] })
})
afterEach(() => {
  view.unmount()
  vi.useRealTimers()
})

describe('the password change', () => {
  it.each([
    ['no code', ' ', 'secret1', 'secret1', 'Enter the verification code'],
    ['no password', '123456', '', '', 'Enter a new password'],
    ['a short password', '123456', 'abc12', 'abc12', 'New password must be at least 6 characters'],
    ['a different confirmation', '123456', 'secret1', 'secret2', 'The two new passwords do not match'],
  ])('refuses %s without a request', async (_, code, password, confirmation, message) => {
    type('password-code', code)
    type('password-new', password)
    type('password-confirm', confirmation)
    el('password-submit').click()
    await settle()
    expect(el('password-error').textContent).toBe(message)
    expect(auth.changePassword).not.toHaveBeenCalled()
  })

  it('sends the trimmed code and the password, then closes', async () => {
    type('password-code', ' 123456 ')
    type('password-new', 'secret1')
    type('password-confirm', 'secret1')
    el('password-submit').click()
    await settle()
    expect(auth.changePassword).toHaveBeenCalledWith('123456', 'secret1')
    expect(closed).toHaveBeenCalledWith(false)
  })

  it('counts down after a code was sent and ignores presses meanwhile', async () => {
    vi.useFakeTimers()
    el('password-get-code').click()
    await settle()
    expect(auth.sendCode).toHaveBeenCalledWith('', 'change-password')
    expect(el('password-info').textContent).toBe('Code sent — check your inbox')
    expect(el('password-get-code').textContent.trim()).toBe('Resend in 60s')
    vi.advanceTimersByTime(59000)
    await settle()
    el('password-get-code').click()
    expect(auth.sendCode).toHaveBeenCalledTimes(1)
    vi.advanceTimersByTime(1000)
    await settle()
    expect(el('password-get-code').textContent.trim()).toBe('Get code')
  })

  it('shows the service message of a refused code', async () => {
    auth.sendCode.mockRejectedValueOnce(new Error('Too many codes'))
    el('password-get-code').click()
    await settle()
    expect(el('password-error').textContent).toBe('Too many codes')
  })
})
