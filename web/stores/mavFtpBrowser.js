// The vehicle's file system over MAVLink FTP: a directory tree, the listing of one directory, and
// transfers. It owns one FTP client of the MAVLink service; every operation that talks to the vehicle
// waits for the previous one, because a client keeps one request outstanding.
import { defineStore } from 'pinia'
import { computed, ref } from 'vue'
import { CANCELED, crc32 } from '../services/mavlink/mavFtp.js'
import { downloadFile } from '../services/fileDownload.js'

export const ROOT_PATHS = ['/', '@SYS']

export const useMavFtpBrowserStore = defineStore('mavFtpBrowser', () => {
  const treeRoots = ref(initialRoots())
  const selectedPath = ref('')
  const entries = ref([])
  const loading = ref(false)
  const errorMessage = ref('')
  // The directory being listed, '' between listings.
  const listingPath = ref('')
  const selection = ref(new Set())
  const sortKey = ref('name')
  const sortOrder = ref('asc')
  const transfers = ref([])

  let service = null
  let client = null
  let sessionsReset = false
  let chainTail = Promise.resolve()
  let nextTransferId = 1
  // Bumped by dispose: work queued or in flight before it must neither touch the new state nor
  // bring a client back to life.
  let generation = 0

  const breadcrumbs = computed(() => crumbsOf(selectedPath.value))
  const sortedEntries = computed(() => sortEntries(entries.value, sortKey.value, sortOrder.value))

  function enqueue(work) {
    const queuedIn = generation
    const run = chainTail.then(() => {
      if (queuedIn !== generation) throw new Error(CANCELED)
      return work()
    })
    chainTail = run.catch(() => {})
    return run
  }

  async function ensureClient() {
    if (client) return client
    // The service (with its message table) loads with the first MAVLink link, not with this page.
    service = (await import('../services/mavlinkService.js')).mavlinkService
    client = service.createBrowserFtp()
    sessionsReset = false
    service.setFtpBrowser(client)
    return client
  }

  // Called before listings only: those are the first requests a freshly opened page sends.
  async function readyForListing() {
    const c = await ensureClient()
    if (!sessionsReset) {
      sessionsReset = true
      try {
        await c._resetSessions()
      } catch {
        // A vehicle with stale sessions still answers listings; the listing reports real trouble.
      }
    }
    return c
  }

  function openPath(path) {
    const openedIn = generation
    errorMessage.value = ''
    loading.value = true
    listingPath.value = path
    return enqueue(async () => {
      const c = await readyForListing()
      let list
      try {
        list = await c.listDirectory(path)
      } catch (e) {
        console.error('[MavFtp] list failed:', path, errorText(e))
        list = []
      }
      if (openedIn !== generation) return
      selectedPath.value = path
      entries.value = list
      selection.value = new Set()
      const node = findNode(path) ?? addNodeUnderParent(path)
      if (node) {
        node.children = childNodesFor(node.path, list, node.children)
        node.loaded = true
        node.expanded = true
      }
    }).finally(() => {
      if (openedIn !== generation) return
      loading.value = false
      listingPath.value = ''
    })
  }

  function refresh() {
    if (!selectedPath.value) return Promise.resolve()
    const node = findNode(selectedPath.value)
    if (node) node.loaded = false
    return openPath(selectedPath.value)
  }

  function expandNode(node) {
    if (node.loading) return Promise.resolve()
    if (node.loaded) {
      node.expanded = !node.expanded
      return Promise.resolve()
    }
    node.loading = true
    return enqueue(async () => {
      const c = await readyForListing()
      try {
        const list = await c.listDirectory(node.path)
        node.children = childNodesFor(node.path, list)
        node.error = ''
      } catch (e) {
        console.error('[MavFtp] tree expand failed:', node.path, errorText(e))
        node.children = []
        node.error = errorText(e)
      }
      node.loaded = true
      node.expanded = true
    }).finally(() => {
      node.loading = false
    })
  }

  function findNode(path, nodes = treeRoots.value) {
    for (const node of nodes) {
      if (node.path === path) return node
      const inner = findNode(path, node.children)
      if (inner) return inner
    }
    return null
  }

  function addNodeUnderParent(path) {
    const parent = findNode(parentOf(path))
    if (!parent || parent.path === path) return null
    parent.children.push(createNode(path, lastSegment(path)))
    return parent.children[parent.children.length - 1]
  }

  function setSort(key) {
    if (sortKey.value === key) {
      sortOrder.value = sortOrder.value === 'asc' ? 'desc' : 'asc'
    } else {
      sortKey.value = key
      sortOrder.value = 'asc'
    }
  }

  function toggleSelect(name) {
    if (selection.value.has(name)) selection.value.delete(name)
    else selection.value.add(name)
  }

  function selectAll() {
    selection.value = new Set(entries.value.map((e) => e.name))
  }

  function clearSelection() {
    selection.value = new Set()
  }

  function addTransfer(fields) {
    transfers.value.unshift({
      id: nextTransferId++,
      progress: 0,
      status: 'pending',
      err: '',
      speed: '',
      ...fields,
    })
    return transfers.value[0]
  }

  // Runs one transfer in the chain: its record follows the client's progress and ends completed or failed.
  function runTransfer(transfer, work) {
    return enqueue(async () => {
      transfer.status = 'running'
      const c = await ensureClient()
      c.onProgress = (percent, text) => {
        if (percent >= 0) transfer.progress = percent
        if (text) transfer.speed = rateOf(text)
      }
      try {
        const result = await work(c)
        transfer.status = 'completed'
        return result
      } finally {
        c.onProgress = null
      }
    }).catch((e) => {
      transfer.status = 'failed'
      transfer.err = errorText(e)
      throw e
    })
  }

  // Some vehicles list a name with its type letter doubled ("FFoo.bin" for "Foo.bin"); when the name as
  // listed is missing, the name without that letter is tried and, when it exists, kept.
  async function fetchEntry(c, dir, entry, burst) {
    try {
      return await c.getFile(joinPath(dir, entry.name), burst)
    } catch (e) {
      const text = errorText(e).toLowerCase()
      const missing = text.includes('not found') || text.includes('enoent')
      if (!missing || !/^[FDS]./.test(entry.name)) throw e
      const corrected = entry.name.slice(1)
      const bytes = await c.getFile(joinPath(dir, corrected), burst)
      entry.name = corrected
      return bytes
    }
  }

  function downloadEntry(entry, { burst = true, returnData = false } = {}) {
    if (entry.isDirectory) return Promise.resolve()
    return fetchAsTransfer(entry, safeLocalName(entry.name), burst, !returnData)
  }

  function previewEntry(entry) {
    return fetchAsTransfer(entry, `${safeLocalName(entry.name)} (preview)`, true, false)
  }

  function fetchAsTransfer(entry, localName, burst, save) {
    const dir = selectedPath.value
    const transfer = addTransfer({ type: 'download', path: joinPath(dir, entry.name), localName, size: entry.size, burst })
    return runTransfer(transfer, async (c) => {
      const bytes = await fetchEntry(c, dir, entry, burst)
      transfer.progress = 100
      // The vehicle's name goes to the save dialog only as a proposal, and only as a bare file name.
      if (save) await downloadFile(new Blob([bytes]), safeLocalName(entry.name))
      return bytes
    })
  }

  function uploadFile(file, dir = selectedPath.value, verifyCrc = true) {
    const path = joinPath(dir || '/', file.name)
    const transfer = addTransfer({ type: 'upload', path, localName: file.name, size: file.size, verifyCrc })
    return runTransfer(transfer, async (c) => {
      const bytes = new Uint8Array(await file.arrayBuffer())
      await c.uploadFile(path, bytes)
      if (!verifyCrc) return true
      transfer.speed = 'CRC32…'
      transfer.progress = 100
      const remote = (await c.calcFileCRC32(path)) >>> 0
      const local = crc32(bytes) >>> 0
      if (remote !== local) throw new Error(`CRC mismatch — local 0x${hex(local)} vs remote 0x${hex(remote)}`)
      transfer.speed = `CRC OK 0x${hex(local)}`
      return true
    })
  }

  async function thenRefresh(work) {
    const result = await enqueue(async () => work(await ensureClient()))
    await refresh()
    return result
  }

  function mkdir(name) {
    const path = joinPath(selectedPath.value || '/', name)
    return thenRefresh((c) => c.createDirectory(path))
  }

  function removeEntry(entry) {
    const path = joinPath(selectedPath.value, entry.name)
    return thenRefresh((c) => (entry.isDirectory ? c.removeDirectory(path) : c.removeFile(path)))
  }

  function rename(entry, newName) {
    const dir = selectedPath.value
    return thenRefresh((c) => c.rename(joinPath(dir, entry.name), joinPath(dir, newName)))
  }

  function computeCRC32(entry) {
    const path = joinPath(selectedPath.value, entry.name)
    return enqueue(async () => (await (await ensureClient()).calcFileCRC32(path)) >>> 0)
  }

  function clearCompleted() {
    transfers.value = transfers.value.filter((t) => t.status === 'running' || t.status === 'pending')
  }

  function cancelTransfer(id) {
    const transfer = transfers.value.find((t) => t.id === id)
    if (!client || transfer?.status !== 'running') return Promise.resolve(false)
    const c = client
    c.cancel()
    return enqueue(() => c.resetSessionsPublic())
  }

  function dispose() {
    generation++
    client?.destroy()
    if (client) service?.setFtpBrowser(null)
    client = null
    sessionsReset = false
    chainTail = Promise.resolve()
    nextTransferId = 1
    treeRoots.value = initialRoots()
    selectedPath.value = ''
    entries.value = []
    loading.value = false
    errorMessage.value = ''
    listingPath.value = ''
    selection.value = new Set()
    sortKey.value = 'name'
    sortOrder.value = 'asc'
    transfers.value = []
  }

  return {
    treeRoots, selectedPath, entries, loading, errorMessage, listingPath, selection, sortKey, sortOrder, transfers,
    breadcrumbs, sortedEntries,
    openPath, refresh, expandNode, setSort, toggleSelect, selectAll, clearSelection,
    downloadEntry, previewEntry, uploadFile, mkdir, removeEntry, rename, computeCRC32,
    clearCompleted, cancelTransfer, dispose,
  }
})

export function joinPath(dir, name) {
  if (!dir) return name
  if (dir === '/') return `/${name}`
  return `${dir.replace(/\/+$/, '')}/${name}`
}

export function parentOf(path) {
  if (!path || path === '/') return '/'
  if (ROOT_PATHS.includes(path)) return path
  const trimmed = path.replace(/\/+$/, '')
  const slash = trimmed.lastIndexOf('/')
  if (slash > 0) return trimmed.slice(0, slash)
  return ROOT_PATHS.find((root) => path.startsWith(`${root}/`)) ?? '/'
}

// The file name a vehicle gave, made safe to propose for saving on this computer: no directory part,
// no "..", no control characters, no leading dots (no hidden or relative names).
export function safeLocalName(name) {
  const base = String(name ?? '').split(/[/\\]/).pop()
  const cleaned = base.replace(/[\u0000-\u001f\u007f-\u009f]/g, '').replaceAll('..', '').replace(/^\.+/, '')
  return cleaned || 'download.bin'
}

// Tested in order on the lower-cased error text; the first match names the message under "mavftp.".
const ERROR_MESSAGES = [
  [['canceled'], 'errCanceled'],
  [['timeout'], 'errTimeout'],
  [['crc mismatch'], 'errCrcMismatch'],
  [['enoent', 'not found'], 'errNotFound'],
  [['eacces'], 'errAccess'],
  [['eexist'], 'errExists'],
  [['enospc', 'efbig'], 'errNoSpace'],
  [['erofs'], 'errReadOnly'],
  [['enotempty', 'eisdir'], 'errNotEmpty'],
  [['einval', 'enametoolong'], 'errInvalidName'],
]

export function userMessageKey(error) {
  const text = errorText(error).toLowerCase()
  const match = ERROR_MESSAGES.find(([patterns]) => patterns.some((p) => text.includes(p)))
  return `mavftp.${match ? match[1] : 'errFailed'}`
}

export function fileExtension(entry) {
  if (entry.isDirectory) return ''
  const dot = entry.name.lastIndexOf('.')
  return dot >= 0 ? entry.name.slice(dot + 1) : ''
}

export function errorText(error) {
  return String(error?.message ?? error ?? '')
}

const nameOrder = new Intl.Collator(undefined, { numeric: true, sensitivity: 'base' })
const typeOrder = new Intl.Collator()

// Directories stay above files in both orders; the key decides within each group.
function sortEntries(list, key, order) {
  const byKey = {
    size: (a, b) => (Number(a.size) || 0) - (Number(b.size) || 0),
    type: (a, b) => typeOrder.compare(fileExtension(a), fileExtension(b)),
    name: (a, b) => nameOrder.compare(a.name, b.name),
  }[key] ?? ((a, b) => nameOrder.compare(a.name, b.name))
  const sign = order === 'desc' ? -1 : 1
  return [...list].sort((a, b) => (Number(b.isDirectory) - Number(a.isDirectory)) || sign * byKey(a, b))
}

function crumbsOf(path) {
  if (!path) return []
  const root = ROOT_PATHS.find((r) => path === r || path.startsWith(r.endsWith('/') ? r : `${r}/`))
  if (!root) return [{ label: path, path }]
  const crumbs = [{ label: root, path: root }]
  let accumulated = root
  for (const segment of path.slice(root.length).split('/').filter(Boolean)) {
    accumulated = joinPath(accumulated, segment)
    crumbs.push({ label: segment, path: accumulated })
  }
  return crumbs
}

function initialRoots() {
  return ROOT_PATHS.map((path) => createNode(path, path))
}

function createNode(path, label) {
  return { path, label, children: [], loaded: false, expanded: false, loading: false, error: '' }
}

// The directories of a listing as child nodes, reusing the existing nodes of the same paths.
function childNodesFor(parentPath, list, existing = []) {
  return list
    .filter((e) => e.isDirectory && e.name !== '.' && e.name !== '..')
    .map((e) => {
      const path = joinPath(parentPath, e.name)
      return existing.find((c) => c.path === path) ?? createNode(path, e.name)
    })
}

function lastSegment(path) {
  const trimmed = path.replace(/\/+$/, '')
  return trimmed.slice(trimmed.lastIndexOf('/') + 1) || path
}

// The client reports uploads as "path (rate)"; the transfer shows just the rate.
function rateOf(text) {
  return /\(([^()]*)\)$/.exec(text)?.[1] ?? text
}

function hex(value) {
  return value.toString(16).toUpperCase()
}
