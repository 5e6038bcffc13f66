// What the Data Logs page does on a click, apart from the screen: the question asked while the
// vehicle is armed (listing or downloading can stop its logging), the hand-over of a downloaded or
// chosen log to the analysis page, and which body the table shows.

// logs: the logs store; confirm(message, options) → Promise<boolean>; t: the catalogue;
// openAnalysis(): shows the analysis page; analysis(): the analysis store.
export function createLogActions({ logs, confirm, t, openAnalysis, analysis }) {
  // True when the action may go ahead: at once while disarmed, else on the user's yes.
  const mayTouchLogs = () => (logs.armed
    ? confirm(t('logs.armedMessage'), { title: t('logs.armedTitle'), confirmText: t('logs.armedConfirm'), variant: 'warning' })
    : Promise.resolve(true))

  return {
    async refresh() {
      if (await mayTouchLogs()) logs.refreshList()
    },
    async download(name) {
      if (await mayTouchLogs()) return logs.downloadLog(name)
      return null
    },
    async downloadAll() {
      if (await mayTouchLogs()) return logs.downloadAll()
      return null
    },
    // Resolves true when the analysis page got the log.
    async analyze(name) {
      if (!(await mayTouchLogs())) return false
      const got = await logs.downloadLogToMemory(name)
      if (!got) return false
      await openAnalysis()
      analysis().loadFromArrayBuffer(got.bytes, name, { partial: got.partial })
      return true
    },
    async openFile(file) {
      if (!file) return
      await openAnalysis()
      analysis().loadFromFile(file)
    },
  }
}

// 'loading' | 'rows' | 'empty' | 'offline': the table's body.
export function logTableState({ connected, loading, count }) {
  if (connected && loading) return 'loading'
  if (count > 0) return 'rows'
  return connected ? 'empty' : 'offline'
}

// A byte count as people read it: "512 B", "88.0 KB", "3.1 MB".
export function bytesText(bytes) {
  if (bytes >= 1048576) return `${(bytes / 1048576).toFixed(1)} MB`
  if (bytes >= 1024) return `${(bytes / 1024).toFixed(1)} KB`
  return `${bytes} B`
}
