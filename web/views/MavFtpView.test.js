import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import MavFtpView, { hexDump, isBinary } from './MavFtpView.vue'
import { mount } from '../components/mountForTest.js'
import { useDialogState } from '../components/useDialog.js'
import { loadLocaleMessages } from '../locales/index.js'
import { useConnectionStore } from '../stores/connection.js'
import { useMavFtpBrowserStore } from '../stores/mavFtpBrowser.js'

const fakes = vi.hoisted(() => ({ service: null, downloadFile: null }))
vi.mock('../services/mavlinkService.js', () => ({ get mavlinkService() { return fakes.service } }))
vi.mock('../services/fileDownload.js', () => ({ downloadFile: (...args) => fakes.downloadFile(...args) }))
// The page reads only whether a link is up.
vi.mock('../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useConnectionStore: defineStore('connection', () => ({ connected: ref(false) })) }
})

const bytes = (text) => new TextEncoder().encode(text)
const dir = (name) => ({ name, isDirectory: true, size: 0 })
const file = (name, size = 0) => ({ name, isDirectory: false, size })
const localFile = (name, text) => ({ name, size: text.length, arrayBuffer: async () => bytes(text).buffer })

// A vehicle file system the page can list, read, write and change; `never` paths never answer.
function createFakeFtp({ listings = {}, files = {}, crcs = {}, never = [] } = {}) {
  const calls = []
  let rejectCurrent = null
  const record = (...call) => calls.push(call)
  const waitForever = () => new Promise((_, reject) => { rejectCurrent = reject })
  const missing = (path) => { throw new Error(`FTP open: file not found — ${path}`) }
  return {
    calls,
    onProgress: null,
    _resetSessions: async () => {},
    resetSessionsPublic: async () => true,
    cancel: () => rejectCurrent?.(new Error('FTP: canceled')),
    destroy: vi.fn(() => rejectCurrent?.(new Error('FTP: canceled'))),
    async listDirectory(path) {
      record('list', path)
      if (never.includes(path)) return waitForever()
      return listings[path] ?? []
    },
    async getFile(path) {
      record('get', path)
      if (never.includes(path)) return waitForever()
      return files[path] ?? missing(path)
    },
    async uploadFile(path, data) {
      record('upload', path)
      files[path] = data
      return true
    },
    async calcFileCRC32(path) {
      record('crc', path)
      return crcs[path] ?? missing(path)
    },
    async createDirectory(path) { record('mkdir', path) },
    async removeDirectory(path) { record('rmdir', path) },
    async removeFile(path) { record('remove', path) },
    async rename(from, to) { record('rename', from, to) },
  }
}

const ROOT = [dir('APM'), file('a.BIN', 2048), file('script.lua', 0), file('param.pck', 12), file('fw.apj', 3 * 1048576), file('README', 5)]
const ABC_CRC = 0xca6598d0

let ftp
let view
let pinia
const dialog = useDialogState()

function useVehicle(options) {
  ftp = createFakeFtp(options)
  fakes.service = { createBrowserFtp: vi.fn(() => ftp), setFtpBrowser: vi.fn() }
}

async function settle() {
  for (let i = 0; i < 8; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}

async function openPage(options = { listings: { '/': ROOT } }) {
  useVehicle(options)
  useConnectionStore().connected = true
  view = mount(MavFtpView, { plugins: [pinia] })
  await settle()
  return view
}

const $ = (selector) => document.body.querySelector(selector)
const $$ = (selector) => [...document.body.querySelectorAll(selector)]
const text = (selector) => $(selector)?.textContent.trim()
const row = (name) => $(`.mf-row[data-name="${name}"]`)
const rowNames = () => $$('.mf-row').map((r) => r.dataset.name)
const fire = (target, type, init = {}) => target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }))
const menuItems = () => $$('.mf-menu [role="menuitem"]').map((li) => li.dataset.action)
const menuItem = (action) => $(`.mf-menu [data-action="${action}"]`)
const type = (input, value) => {
  input.value = value
  input.dispatchEvent(new Event('input'))
}
async function answerDialog(value) {
  await settle()
  const shown = { message: dialog.state.message, variant: dialog.state.variant, type: dialog.state.type, input: dialog.state.inputValue }
  dialog.close(value)
  await settle()
  return shown
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  pinia = createPinia()
  setActivePinia(pinia)
  fakes.downloadFile = vi.fn(async () => {})
  vi.spyOn(console, 'error').mockImplementation(() => {})
})
afterEach(() => {
  if (dialog.state.visible) dialog.close(undefined)
  view?.unmount()
  view = null
  document.body.innerHTML = ''
  vi.restoreAllMocks()
})

describe('text forms', () => {
  it('dumps hex as offset, 16 padded byte columns and printable characters', () => {
    const data = Uint8Array.from([0x41, 0x00, 0x7e, 0x7f, 0x20, ...Array(14).fill(0x61)])
    expect(hexDump(data).split('\n')).toEqual([
      '00000000  41 00 7e 7f 20 61 61 61 61 61 61 61 61 61 61 61  |A.~. aaaaaaaaaaa|',
      `00000010  61 61 61${' '.repeat(40)} |aaa|`,
    ])
  })

  it('dumps at most 4096 bytes and says how many it left out', () => {
    const lines = hexDump(new Uint8Array(4100)).split('\n')
    expect(lines).toHaveLength(257)
    expect(lines[255].startsWith('00000ff0  ')).toBe(true)
    expect(lines[256]).toBe('… (4 bytes truncated)')
  })

  it.each([
    ['a zero in the first 512 bytes', [...Array(511).fill(65), 0], true],
    ['a zero only after 512 bytes', [...Array(512).fill(65), 0], false],
    ['plain text', [104, 105, 10], false],
  ])('binary detection: %s', (_, data, expected) => {
    expect(isBinary(Uint8Array.from(data))).toBe(expected)
  })
})

describe('connection', () => {
  it('asks for a connection while not connected', () => {
    useVehicle({})
    view = mount(MavFtpView, { plugins: [pinia] })
    expect(text('.mf-offline-title')).toBe('Not Connected')
    expect(text('.mf-offline-text')).toBe('Connect a flight controller to use the file manager.')
    expect(fakes.service.createBrowserFtp).not.toHaveBeenCalled()
  })

  it('opens "/" when the link comes up, and "@SYS" when opening "/" fails', async () => {
    useVehicle({ listings: { '@SYS': [file('uavcan.bin', 1)] } })
    fakes.service.createBrowserFtp.mockImplementationOnce(() => { throw new Error('MAVLink FTP client not available') })
    view = mount(MavFtpView, { plugins: [pinia] })
    useConnectionStore().connected = true
    await settle()
    expect(useMavFtpBrowserStore().selectedPath).toBe('@SYS')
    expect(rowNames()).toEqual(['uavcan.bin'])
  })

  it('clears the list, the tree and the transfers on disconnection', async () => {
    await openPage({ listings: { '/': ROOT }, files: { '/README': bytes('hello') } })
    fire(row('README'), 'contextmenu')
    await nextTick()
    menuItem('download-burst').click()
    await settle()
    expect($$('.mf-transfer')).toHaveLength(1)
    useConnectionStore().connected = false
    await settle()
    const store = useMavFtpBrowserStore()
    expect([store.entries, store.transfers, store.selectedPath]).toEqual([[], [], ''])
    expect(store.treeRoots.every((n) => !n.loaded && n.children.length === 0)).toBe(true)
    expect(ftp.destroy).toHaveBeenCalled()
    expect(text('.mf-offline-title')).toBe('Not Connected')
  })

  it('lets go of the client when the page goes away', async () => {
    await openPage()
    view.unmount()
    view = null
    expect(ftp.destroy).toHaveBeenCalled()
    expect(fakes.service.setFtpBrowser).toHaveBeenLastCalledWith(null)
  })
})

describe('listing', () => {
  it('shows each entry with its kind, type and size, and the totals', async () => {
    await openPage()
    const shown = $$('.mf-row').map((r) => [
      r.dataset.name, r.querySelector('.mf-icon').dataset.kind, r.querySelector('.mf-type').textContent, r.querySelector('.mf-size').textContent,
    ])
    expect(shown).toEqual([
      ['APM', 'folder', 'Directory', '—'],
      ['a.BIN', 'log', 'BIN', '2.0 KB'],
      ['fw.apj', 'firmware', 'apj', '3.00 MB'],
      ['param.pck', 'params', 'pck', '12 B'],
      ['README', 'file', 'File', '5 B'],
      ['script.lua', 'text', 'lua', '0 B'],
    ])
    expect(text('.mf-summary')).toBe('1 directories · 5 files · 3.00 MB total')
    expect(text('.mf-status-text')).toBe('Ready')
    expect($('.mf-status .status-dot').classList.contains('success')).toBe(true)
  })

  it('shows loading, then the empty texts with and without a filter', async () => {
    await openPage({ never: ['/'] })
    expect(text('.mf-empty')).toBe('Loading…')
    expect(text('.mf-status-text')).toBe('Listing /')
    expect($('.mf-refresh').disabled).toBe(true)
    expect($('.mf-status .status-dot').classList.contains('info')).toBe(true)
    view.unmount()

    await openPage({ listings: { '/': ROOT, '/APM': [] } })
    type($('.mf-filter input'), 'PARAM')
    await nextTick()
    expect(rowNames()).toEqual(['param.pck'])
    type($('.mf-filter input'), 'nothing')
    await nextTick()
    expect(text('.mf-empty')).toBe('No matching files')
    type($('.mf-filter input'), '')
    await nextTick()
    fire(row('APM'), 'dblclick')
    await settle()
    expect(text('.mf-empty')).toBe('Empty directory — drop files to upload')
    expect($$('.mf-crumb').map((c) => c.textContent)).toEqual(['/', 'APM'])
  })

  it('sorts by the clicked column and marks it', async () => {
    await openPage()
    const header = (key) => $(`.mf-sort[data-key="${key}"]`)
    header('size').click()
    await nextTick()
    expect(header('size').textContent.trim()).toBe('Size ▲')
    expect(rowNames()).toEqual(['APM', 'script.lua', 'README', 'param.pck', 'a.BIN', 'fw.apj'])
    header('size').click()
    await nextTick()
    expect(header('size').textContent.trim()).toBe('Size ▼')
    expect(header('name').textContent.trim()).toBe('Name')
    expect(rowNames()).toEqual(['APM', 'fw.apj', 'a.BIN', 'param.pck', 'README', 'script.lua'])
  })

  it('draws the tree indented by depth with its toggles, and expands a node on its toggle', async () => {
    await openPage({ listings: { '/': ROOT, '@SYS': [] } })
    const nodes = () => $$('.mf-node').map((n) => [n.dataset.path, n.style.paddingLeft, n.querySelector('.mf-toggle')?.textContent])
    expect(nodes()).toEqual([['/', '6px', '▾'], ['/APM', '20px', '▸'], ['@SYS', '6px', '▸']])
    $('.mf-node[data-path="@SYS"] .mf-toggle').click()
    await settle()
    expect(nodes()[2]).toEqual(['@SYS', '6px', '·'])
    expect(useMavFtpBrowserStore().selectedPath).toBe('/')
    $('.mf-node[data-path="/"] .mf-toggle').click()
    await nextTick()
    expect(nodes().map(([path]) => path)).toEqual(['/', '@SYS'])
  })
})

describe('selection and batch actions', () => {
  it('selects a row alone on click and toggles with Ctrl or Meta', async () => {
    await openPage()
    const selected = () => $$('.mf-row.selected').map((r) => r.dataset.name)
    fire(row('README'), 'click')
    fire(row('a.BIN'), 'click', { ctrlKey: true })
    fire(row('fw.apj'), 'click', { metaKey: true })
    await nextTick()
    expect(selected()).toEqual(['a.BIN', 'fw.apj', 'README'])
    expect(text('.mf-selection-count')).toBe('3 selected')
    fire(row('a.BIN'), 'click', { ctrlKey: true })
    await nextTick()
    expect(selected()).toEqual(['fw.apj', 'README'])
    fire(row('APM'), 'click')
    await nextTick()
    expect(selected()).toEqual(['APM'])
    $('.mf-select-all').click()
    await nextTick()
    expect(selected()).toHaveLength(6)
    expect($('.mf-select-all').checked).toBe(true)
    $('.mf-clear-selection').click()
    await nextTick()
    expect($('.mf-selection-bar')).toBeNull()
  })

  it('deletes every selected entry after the danger confirmation, then clears the selection', async () => {
    await openPage()
    fire(row('APM'), 'click')
    fire(row('README'), 'click', { ctrlKey: true })
    await nextTick()
    $('.mf-delete-all').click()
    expect(await answerDialog(true)).toMatchObject({ message: 'Delete the 2 selected item(s)? This cannot be undone.', variant: 'danger' })
    expect(ftp.calls.filter(([op]) => op === 'rmdir' || op === 'remove')).toEqual([['rmdir', '/APM'], ['remove', '/README']])
    expect($('.mf-selection-bar')).toBeNull()
  })

  it('downloads every selected file in the order shown, past failures, skipping directories', async () => {
    await openPage({ listings: { '/': ROOT }, files: { '/README': bytes('r'), '/fw.apj': bytes('f') } })
    for (const name of ['APM', 'README', 'a.BIN', 'fw.apj']) fire(row(name), 'click', { ctrlKey: true })
    await nextTick()
    $('.mf-download-all').click()
    await settle()
    expect(ftp.calls.filter(([op]) => op === 'get').map(([, p]) => p)).toEqual(['/a.BIN', '/fw.apj', '/README'])
    expect(fakes.downloadFile.mock.calls.map(([, name]) => name)).toEqual(['fw.apj', 'README'])
    expect(dialog.state.visible).toBe(false)
  })
})

describe('context menu', () => {
  it.each([
    ['a file', 'README', ['preview', 'download-burst', 'download-sequential', 'crc', 'rename', 'delete', 'upload', 'new-folder']],
    ['a directory', 'APM', ['rename', 'delete', 'upload', 'new-folder']],
    ['empty space', null, ['upload', 'new-folder']],
  ])('on %s offers its actions', async (_, name, actions) => {
    await openPage()
    fire(row('a.BIN'), 'click')
    fire(name ? row(name) : $('.mf-list'), 'contextmenu', { clientX: 40, clientY: 50 })
    await nextTick()
    expect(menuItems()).toEqual(actions)
    expect($('.mf-menu').style.left).toBe('40px')
    expect($$('.mf-row.selected').map((r) => r.dataset.name)).toEqual(name ? [name] : [])
    document.body.click()
    await nextTick()
    expect($('.mf-menu')).toBeNull()
  })

  it('keeps a selection that already holds the row', async () => {
    await openPage()
    fire(row('README'), 'click')
    fire(row('a.BIN'), 'click', { ctrlKey: true })
    fire(row('README'), 'contextmenu')
    await nextTick()
    expect($$('.mf-row.selected')).toHaveLength(2)
  })

  it.each([
    ['README', 'Delete file "README"? This action cannot be undone.', ['remove', '/README']],
    ['APM', 'Delete directory "APM"? The directory must be empty.', ['rmdir', '/APM']],
  ])('deletes %s after its confirmation', async (name, message, call) => {
    await openPage()
    fire(row(name), 'contextmenu')
    await nextTick()
    menuItem('delete').click()
    expect(await answerDialog(true)).toMatchObject({ message, variant: 'danger' })
    expect(ftp.calls).toContainEqual(call)
  })

  it('downloads sequentially or in bursts and alerts the user message on failure', async () => {
    await openPage({ listings: { '/': ROOT }, files: { '/README': bytes('r') } })
    const getFile = vi.spyOn(ftp, 'getFile')
    fire(row('README'), 'contextmenu')
    await nextTick()
    menuItem('download-sequential').click()
    await settle()
    expect(getFile).toHaveBeenLastCalledWith('/README', false)
    fire(row('a.BIN'), 'contextmenu')
    await nextTick()
    menuItem('download-burst').click()
    expect(await answerDialog()).toMatchObject({ type: 'alert', variant: 'danger', message: 'No such file or directory' })
    expect(getFile).toHaveBeenLastCalledWith('/a.BIN', true)
    expect(console.error).toHaveBeenCalledWith('[MavFtp] op failed', expect.any(Error))
  })
})

describe('dialogs', () => {
  async function fromMenu(name, action) {
    fire(row(name), 'contextmenu')
    await nextTick()
    menuItem(action).click()
    await settle()
  }

  it('previews text, switches to hex, and always shows binary data in hex', async () => {
    await openPage({ listings: { '/': [file('notes.txt', 5), file('data.bin', 3)] }, files: { '/notes.txt': bytes('hi\nyo'), '/data.bin': Uint8Array.from([1, 0, 2]) } })
    fire(row('notes.txt'), 'dblclick')
    await settle()
    expect(text('.bm-title')).toBe('notes.txt')
    expect($('.mf-preview-text').textContent).toBe('hi\nyo')
    expect(text('.mf-preview-size')).toBe('5 B')
    $('.mf-hex-switch').click()
    await nextTick()
    expect($('.mf-preview-text').textContent).toBe(`00000000  68 69 0a 79 6f${' '.repeat(34)} |hi.yo|`)
    $('.mf-preview-close').click()
    await settle()

    fire(row('data.bin'), 'dblclick')
    await settle()
    expect($('.mf-preview-text').textContent).toMatch(/^00000000 {2}01 00 02 /)
    expect($('.mf-hex-switch').disabled).toBe(true)
  })

  it('shows the preview progress, its failure, and downloads from the preview', async () => {
    await openPage({ listings: { '/': [file('slow.txt', 1), file('gone.txt', 1), file('ok.txt', 2)] }, files: { '/ok.txt': bytes('ok') }, never: ['/slow.txt'] })
    await fromMenu('slow.txt', 'preview')
    expect(text('.mf-preview-loading')).toBe('Downloading preview…')
    expect($('.mf-indeterminate')).not.toBeNull()
    expect(text('.mf-status-text')).toBe('Downloading slow.txt (preview)')
    $('.mf-transfer-cancel').click()
    await settle()
    expect(text('.mf-preview-error')).toBe('Preview failed: Operation canceled')
    await fromMenu('gone.txt', 'preview')
    expect(text('.mf-preview-error')).toBe('Preview failed: No such file or directory')
    await fromMenu('ok.txt', 'preview')
    $('.mf-preview-download').click()
    await settle()
    expect(fakes.downloadFile.mock.calls.map(([, name]) => name)).toEqual(['ok.txt'])
  })

  it('renames with the trimmed new name and does nothing for an empty or unchanged one', async () => {
    await openPage()
    const renames = () => ftp.calls.filter(([op]) => op === 'rename')
    for (const [value, expected] of [['  README  ', []], ['   ', []], [' READ.md ', [['rename', '/README', '/READ.md']]]]) {
      await fromMenu('README', 'rename')
      expect(text('.mf-rename span')).toBe('Rename "README" to:')
      expect($('.mf-rename-input').value).toBe('README')
      type($('.mf-rename-input'), value)
      $('.mf-rename-apply').click()
      await settle()
      expect(renames()).toEqual(expected)
    }
  })

  it('shows the vehicle CRC as eight upper-case hex digits, or the failure', async () => {
    await openPage({ listings: { '/': [file('a.bin', 1), file('b.bin', 1)] }, crcs: { '/a.bin': 0xabcd } })
    await fromMenu('a.bin', 'crc')
    expect(text('.bm-title')).toBe('File CRC32')
    expect(text('.mf-crc-name')).toBe('a.bin')
    expect(text('.mf-crc-value')).toBe('0x0000ABCD')
    await fromMenu('b.bin', 'crc')
    expect(text('.mf-crc-error')).toBe('No such file or directory')
  })

  it('creates a new folder from the trimmed prompt answer, and nothing on Cancel', async () => {
    await openPage()
    $('.mf-new-folder').click()
    expect(await answerDialog('  logs ')).toMatchObject({ message: 'Enter the new folder name', input: 'new_folder' })
    $('.mf-new-folder').click()
    await answerDialog(null)
    expect(ftp.calls.filter(([op]) => op === 'mkdir')).toEqual([['mkdir', '/logs']])
  })
})

describe('uploads and transfers', () => {
  const dropFiles = (files) => {
    const list = $('.mf-list')
    const dataTransfer = { types: ['Files'], files }
    list.dispatchEvent(Object.assign(new Event('dragover', { bubbles: true, cancelable: true }), { dataTransfer }))
    return () => list.dispatchEvent(Object.assign(new Event('drop', { bubbles: true, cancelable: true }), { dataTransfer }))
  }

  it('uploads dropped files in turn, lists the failures in one alert and lists the directory again', async () => {
    await openPage({ listings: { '/': ROOT }, crcs: { '/good.txt': ABC_CRC, '/bad.txt': 1 } })
    const drop = dropFiles([localFile('good.txt', 'abc'), localFile('bad.txt', 'abc'), localFile('lost.txt', 'abc')])
    await nextTick()
    expect(text('.mf-drop-hint')).toBe('Release to upload to this directory')
    ftp.calls.length = 0
    drop()
    const shown = await answerDialog()
    expect(shown).toMatchObject({ variant: 'danger', type: 'alert' })
    expect(shown.message).toBe([
      'Upload failed for:',
      '',
      'bad.txt: Upload finished but checksum did not match. The file may be corrupted — please retry.',
      'lost.txt: No such file or directory',
    ].join('\n'))
    expect(ftp.calls.map(([op, path]) => `${op} ${path}`)).toEqual([
      'upload /good.txt', 'crc /good.txt', 'upload /bad.txt', 'crc /bad.txt', 'upload /lost.txt', 'crc /lost.txt', 'list /',
    ])
    expect($('.mf-drop-hint')).toBeNull()
    const states = $$('.mf-transfer').map((li) => [li.querySelector('.mf-transfer-dir').textContent, text(`[data-id="${li.dataset.id}"] .mf-transfer-state`)])
    expect(states).toEqual([['↑', 'Failed'], ['↑', 'Failed'], ['↑', 'Done · CRC OK 0xCA6598D0']])
    expect(text('.mf-transfer.failed .mf-transfer-error')).toBe('FTP open: file not found — /lost.txt')
    expect(console.error).toHaveBeenCalledWith('[MavFtp] upload failed', expect.any(Error))
  })

  it('skips the CRC check when its box is cleared', async () => {
    await openPage()
    $('.mf-verify').click()
    dropFiles([localFile('x.txt', 'abc')])()
    await settle()
    expect(ftp.calls.filter(([op]) => op === 'crc')).toEqual([])
    expect(text('.mf-transfer-state')).toBe('Done')
  })

  it('shows the running transfer in the status strip and cancels it', async () => {
    await openPage({ listings: { '/': [file('big.bin', 4096)] }, never: ['/big.bin'] })
    fire(row('big.bin'), 'contextmenu')
    await nextTick()
    menuItem('download-burst').click()
    await settle()
    ftp.onProgress(25)
    await nextTick()
    expect(text('.mf-status-text')).toBe('Downloading big.bin')
    expect(text('.mf-status-percent')).toBe('25%')
    expect(text('.mf-transfer-state')).toBe('25% · 4.0 KB')
    $('.mf-transfer-cancel').click()
    expect(await answerDialog()).toMatchObject({ message: 'Operation canceled' })
    expect(text('.mf-transfer-state')).toBe('Failed')
    expect(text('.mf-transfer-error')).toBe('FTP: canceled')
    expect(text('.mf-status-text')).toBe('Ready')
    $('.mf-clear-completed').click()
    await nextTick()
    expect($('.mf-transfers')).toBeNull()
  })
})
