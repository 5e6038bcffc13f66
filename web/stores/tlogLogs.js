// The store "tlogLogs": the telemetry logs the program keeps in its log folder (desktop only), listed
// for the replay page, renamed and deleted through the back end; after each change the list is read anew.
import { defineStore } from 'pinia'
import { ref } from 'vue'
import { desktopAPI } from '../services/desktopAPI.js'

export const useTlogLogsStore = defineStore('tlogLogs', () => {
  const logs = ref([])
  const loading = ref(false)

  async function refresh() {
    if (!desktopAPI.isDesktop) return
    loading.value = true
    try {
      logs.value = (await desktopAPI.tlogList()) ?? []
    } catch (e) {
      console.error('[TlogReplay] list error:', e)
    } finally {
      loading.value = false
    }
  }

  // The file's new name, or null when the back end refused or gave no path.
  async function rename(file, text) {
    let name = null
    try {
      const newPath = await desktopAPI.tlogRename(file.path, text)
      if (typeof newPath === 'string') name = newPath.slice(newPath.lastIndexOf('/') + 1)
    } catch (e) {
      console.error('[TlogReplay] rename error:', e)
    }
    await refresh()
    return name
  }

  // Whether the file is gone.
  async function remove(file) {
    let removed = false
    try {
      await desktopAPI.tlogDelete(file.path)
      removed = true
    } catch (e) {
      console.error('[TlogReplay] delete error:', e)
    }
    await refresh()
    return removed
  }

  return { logs, loading, refresh, rename, remove }
})
