// The store "auth": the sign-in token, the signed-in user and every account operation.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { ApiError, apiRequest, checkServiceAddress, isServiceAddress, onSignOut, readToken, saveToken } from '../services/account/api.js'

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/
const PHONE_PATTERN = /^\+?\d{6,20}$/

export const isEmailAccount = (text) => EMAIL_PATTERN.test(String(text ?? '').trim())
export const isPhoneAccount = (text) => PHONE_PATTERN.test(String(text ?? '').trim())

// The user as the service sent it, with `telephone`; a picture address off the service's hosts is dropped.
export function normaliseUser(record) {
  if (!record || typeof record !== 'object') throw new ApiError('invalid response')
  const avatar = record.avatar && isServiceAddress(record.avatar) ? record.avatar : ''
  return { ...record, avatar, telephone: record.phone || record.telephone || null }
}

export const useAuthStore = defineStore('auth', () => {
  const token = ref(readToken())
  const user = ref(null)
  const loading = ref(false)
  const authModalOpen = ref(false)
  const isLoggedIn = computed(() => Boolean(token.value && user.value))

  // The client already removed the stored token when the service ended the sign-in.
  onSignOut(() => {
    user.value = null
    token.value = ''
  })

  function setToken(value) {
    token.value = value || ''
    saveToken(token.value)
  }

  function signOutLocally() {
    setToken('')
    user.value = null
  }

  async function busy(fn) {
    loading.value = true
    try {
      return await fn()
    } finally {
      loading.value = false
    }
  }

  // Takes the user an answer carries, or asks for it.
  async function takeUser(answer) {
    if (answer?.user) {
      user.value = normaliseUser(answer.user)
      return user.value
    }
    return fetchInfo()
  }

  async function bootstrap() {
    if (!token.value || user.value) return
    loading.value = true
    try {
      await fetchInfo()
    } catch {
      signOutLocally()
    } finally {
      loading.value = false
    }
  }

  async function fetchInfo() {
    if (!token.value) return null
    const me = await apiRequest('/user/me', { needAuth: true })
    user.value = normaliseUser(me)
    return user.value
  }

  function passwordLogin(account, password) {
    return busy(async () => {
      const answer = await apiRequest('/auth/login', { method: 'POST', body: { account, password } })
      // Without a token nobody is signed in, whatever else the answer says.
      if (!answer?.token) throw new ApiError('sign-in returned no token')
      setToken(answer.token)
      return takeUser(answer)
    })
  }

  async function codeLogin() {
    throw new Error('code login is no longer supported')
  }

  function register({ username, password, email, telephone, phone, code } = {}) {
    return busy(async () => {
      const phoneNumber = phone || telephone
      let answer
      if (email) {
        answer = await apiRequest('/auth/register/email', { method: 'POST', body: { email, code, username, password } })
      } else if (phoneNumber) {
        answer = await apiRequest('/auth/register/sms', { method: 'POST', body: { phone: phoneNumber, code, username, password } })
      } else {
        throw new ApiError('register: missing email or phone')
      }
      if (answer?.token) {
        setToken(answer.token)
        await takeUser(answer)
      }
      return answer
    })
  }

  async function sendCode(account, purpose = 'register') {
    const target = String(account ?? '').trim()
    const post = (path, body, needAuth = false) => apiRequest(path, { method: 'POST', body, needAuth })
    switch (purpose) {
      case 'register':
        if (isEmailAccount(target)) return post('/auth/email/code', { email: target })
        if (isPhoneAccount(target)) return post('/auth/sms/code', { phone: target })
        throw new ApiError('account is neither a valid email nor phone')
      case 'password-reset':
        return post('/auth/password/reset/code', isEmailAccount(target) ? { email: target } : { phone: target })
      case 'change-password':
        return post('/user/password/code', {}, true)
      case 'cancel':
        return post('/user/cancel/code', {}, true)
      default:
        throw new ApiError(`unknown code purpose ${purpose}`)
    }
  }

  function changePassword(code, password) {
    return busy(() => apiRequest('/user/password', { method: 'POST', body: { code, password }, needAuth: true }))
  }

  function cancelAccount(code) {
    return busy(async () => {
      try {
        return await apiRequest('/user/cancel', { method: 'POST', body: { code }, needAuth: true })
      } finally {
        signOutLocally()
      }
    })
  }

  async function updateAvatar(address) {
    if (!user.value?.id) throw new Error('not signed in')
    checkServiceAddress(address)
    return busy(async () => {
      await apiRequest('/user/me', { method: 'PUT', body: { avatar: address }, needAuth: true })
      return fetchInfo()
    })
  }

  async function logout() {
    if (!token.value) {
      signOutLocally()
      return
    }
    await busy(async () => signOutLocally())
  }

  const openAuthModal = () => { authModalOpen.value = true }
  const closeAuthModal = () => { authModalOpen.value = false }

  return {
    token, user, loading, authModalOpen, isLoggedIn,
    bootstrap, fetchInfo, passwordLogin, codeLogin, register, sendCode, changePassword, cancelAccount, updateAvatar, logout,
    openAuthModal, closeAuthModal,
  }
})
