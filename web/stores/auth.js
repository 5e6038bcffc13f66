// The store "auth": who is signed in. This version has no account service: nobody is, and the
// sign-in dialog only says so.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'

export const useAuthStore = defineStore('auth', () => {
  const token = ref('')
  const user = ref(null)
  const loading = ref(false)
  const authModalOpen = ref(false)
  const isLoggedIn = computed(() => Boolean(token.value && user.value))

  const openAuthModal = () => { authModalOpen.value = true }
  const closeAuthModal = () => { authModalOpen.value = false }

  return { token, user, loading, authModalOpen, isLoggedIn, openAuthModal, closeAuthModal }
})
