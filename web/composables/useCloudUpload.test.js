import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { effectScope, nextTick, ref } from 'vue'
import { useDialogState } from '../components/useDialog.js'
import { useCloudUpload } from './useCloudUpload.js'

const dialog = useDialogState()
let scope
let open
let emit
let options

const settle = async () => { for (let i = 0; i < 10; i += 1) await Promise.resolve() }

function deferred() {
  let resolve
  const promise = new Promise((r) => { resolve = r })
  return { promise, resolve }
}

function start(over = {}) {
  open = ref(true)
  emit = vi.fn()
  options = {
    isOpen: open,
    emit,
    defaultTitle: (date) => `Config ${date}`,
    check: () => '',
    buildFile: vi.fn(() => new File(['x'], 'x.param')),
    uploadFile: vi.fn(async (file, onPercent) => { onPercent(40); return 'https://files.example/x.param' }),
    createRecord: vi.fn(async () => ({})),
    texts: { needTitle: () => 'need title', noUrl: () => 'no address', done: () => 'uploaded', failed: (e) => `failed: ${e.message}` },
    ...over,
  }
  scope = effectScope()
  return scope.run(() => useCloudUpload(options))
}

beforeEach(() => {
  if (dialog.state.visible) dialog.close(undefined)
})
afterEach(() => scope?.stop())

describe('the upload form', () => {
  it('opens with a dated title and a clean form, and starts clean again on every opening', async () => {
    const form = start()
    expect(form.title.value).toMatch(/^Config \d{4}-\d{2}-\d{2}$/)
    form.title.value = 'Mine'
    form.description.value = 'notes'
    form.error.value = 'old'
    open.value = false
    await nextTick()
    open.value = true
    await nextTick()
    expect([form.title.value, form.description.value, form.error.value, form.progress.value, form.submitting.value])
      .toEqual([expect.stringMatching(/^Config /), '', '', -1, false])
  })

  it.each([
    ['what the page checks', () => 'no parameters', 'Mine', 'no parameters'],
    ['a blank title, after what the page checks', () => '', '   ', 'need title'],
  ])('sends nothing while %s stands in the way', async (_, check, title, text) => {
    const form = start({ check })
    form.title.value = title
    expect(form.problem.value).toBe(text)
    await form.submit()
    expect(form.error.value).toBe(text)
    expect(options.buildFile).not.toHaveBeenCalled()
  })

  it('uploads the file, then creates the record with the trimmed fields, closes and says so', async () => {
    const form = start()
    form.title.value = '  Quad  '
    form.description.value = '   '
    const creating = deferred()
    options.createRecord.mockReturnValueOnce(creating.promise)
    const sent = form.submit()
    await settle()
    expect(options.createRecord).toHaveBeenCalled()
    expect([form.submitting.value, form.progress.value]).toEqual([true, 40])
    await form.submit()
    creating.resolve({})
    await sent
    expect(options.buildFile).toHaveBeenCalledTimes(1)
    expect(options.createRecord).toHaveBeenCalledWith('https://files.example/x.param', { title: 'Quad', description: undefined })
    expect(emit.mock.calls).toEqual([['update:modelValue', false], ['submitted']])
    expect(dialog.state.message).toBe('uploaded')
    expect([form.submitting.value, form.progress.value]).toEqual([false, -1])
  })

  it.each([
    ['the page built no file', { buildFile: () => null }, 'failed: no file'],
    ['the upload gave no address', { uploadFile: async () => '' }, 'failed: no address'],
    ['the upload failed', { uploadFile: async () => { throw new Error('HTTP 500') } }, 'failed: HTTP 500'],
  ])('keeps the form open with the reason when %s', async (_, over, text) => {
    const form = start(over)
    await form.submit()
    expect(form.error.value).toBe(text)
    expect(options.createRecord).not.toHaveBeenCalled()
    expect(emit).not.toHaveBeenCalled()
    expect([form.submitting.value, form.progress.value]).toEqual([false, -1])
  })

  it('closes only while no submission is under way', async () => {
    const form = start()
    const uploading = deferred()
    options.uploadFile.mockReturnValueOnce(uploading.promise)
    const sent = form.submit()
    form.close()
    expect(emit).not.toHaveBeenCalled()
    uploading.resolve('')
    await sent
    form.close()
    expect(emit.mock.calls).toEqual([['update:modelValue', false]])
  })
})
