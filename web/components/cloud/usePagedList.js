// The page state of a cloud list: rows, page count, the page shown, and loads where only the newest
// answer counts (a slow earlier page, or one from before a sign-out, is dropped).
import { ref, shallowRef } from 'vue'

// fetchPage(page) resolves a page result; onError(error) is told of a failed load.
export function usePagedList(fetchPage, { onError } = {}) {
  const rows = shallowRef([])
  const total = ref(0)
  const pages = ref(1)
  const current = ref(1)
  const loading = ref(false)
  let generation = 0

  async function load(page = current.value) {
    const mine = ++generation
    current.value = page
    loading.value = true
    try {
      const result = await fetchPage(page)
      if (mine !== generation) return
      rows.value = result?.list ?? result?.records ?? []
      total.value = result?.total ?? rows.value.length
      pages.value = Math.max(1, result?.pages ?? 1)
      current.value = result?.current ?? page
    } catch (error) {
      if (mine !== generation) return
      rows.value = []
      total.value = 0
      pages.value = 1
      onError?.(error)
    } finally {
      if (mine === generation) loading.value = false
    }
  }

  function clear() {
    generation++
    rows.value = []
    total.value = 0
    pages.value = 1
    current.value = 1
    loading.value = false
  }

  // Out-of-range pages and the page shown are ignored.
  function goTo(page) {
    if (page < 1 || page > pages.value || page === current.value) return
    load(page)
  }

  return { rows, total, pages, current, loading, load, clear, goTo }
}
