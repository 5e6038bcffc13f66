import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import GlobalDialog from './GlobalDialog.vue'
import { mount } from './mountForTest.js'
import { useDialog, useDialogState } from './useDialog.js'
import { loadLocaleMessages } from '../locales/index.js'

const dialog = useDialog()
const { state } = useDialogState()
let view

// A closed dialog stays in the document while it fades out; only the live one counts.
const live = (selector) => document.querySelector(`.gd-overlay:not(.gd-fade-leave-active) ${selector}`)
const overlay = () => document.querySelector('.gd-overlay:not(.gd-fade-leave-active)')
const box = () => live('.gd-box')
const input = () => live('.gd-input')
const button = (cls) => live(`.${cls}`)
const key = (k, target = window) => target.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, cancelable: true }))
const mousedown = (target) => target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => { view = mount(GlobalDialog) })
afterEach(() => {
  if (state.visible) useDialogState().close(undefined)
  view.unmount()
  document.body.innerHTML = ''
})

// The dialog renders, then focuses its prompt after one more render.
async function rendered() {
  await nextTick()
  await nextTick()
}

describe('dialog answers', () => {
  const cases = [
    ['alert', 'OK', () => dialog.alert('m'), () => button('gd-confirm').click(), undefined],
    ['alert', 'Escape', () => dialog.alert('m'), () => key('Escape'), undefined],
    ['confirm', 'OK', () => dialog.confirm('m'), () => button('gd-confirm').click(), true],
    ['confirm', 'Cancel', () => dialog.confirm('m'), () => button('gd-cancel').click(), false],
    ['confirm', 'Escape', () => dialog.confirm('m'), () => key('Escape'), false],
    ['confirm', 'a press on the overlay', () => dialog.confirm('m'), () => mousedown(overlay()), false],
    ['prompt', 'OK', () => dialog.prompt('m', 'abc'), () => button('gd-confirm').click(), 'abc'],
    ['prompt', 'Enter', () => dialog.prompt('m', 'abc'), () => key('Enter', input()), 'abc'],
    ['prompt', 'Cancel', () => dialog.prompt('m'), () => button('gd-cancel').click(), null],
    ['prompt', 'a press on the overlay', () => dialog.prompt('m', 'x'), () => mousedown(overlay()), null],
    ['prompt', 'Escape', () => dialog.prompt('m', 'x'), () => key('Escape'), null],
  ]
  it.each(cases)('%s closed by %s answers %o', async (_, __, open, closeIt, answer) => {
    const result = open()
    await rendered()
    closeIt()
    expect(await result).toBe(answer)
    await nextTick()
    expect(state.visible).toBe(false)
  })

  it('a press inside the box does not dismiss', async () => {
    const result = dialog.confirm('m')
    await rendered()
    mousedown(box())
    expect(state.visible).toBe(true)
    button('gd-confirm').click()
    expect(await result).toBe(true)
  })

  it('returns what was typed into a prompt', async () => {
    const result = dialog.prompt('Name?', 'abc')
    await rendered()
    input().value = 'new name'
    input().dispatchEvent(new Event('input'))
    key('Enter', input())
    expect(await result).toBe('new name')
  })
})

describe('dialog contents', () => {
  it('opens a prompt with its default text focused and selected', async () => {
    dialog.prompt('Name?', 'abc', { placeholder: 'type here' })
    await rendered()
    const field = input()
    expect(field.value).toBe('abc')
    expect(field.placeholder).toBe('type here')
    expect(document.activeElement).toBe(field)
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, 3])
  })

  it('shows the title, the texts of the buttons and the variant', async () => {
    dialog.confirm('Erase?', { title: 'Careful', confirmText: 'Erase', cancelText: 'Keep', variant: 'danger' })
    await rendered()
    expect(live('.gd-title').textContent).toBe('Careful')
    expect(button('gd-confirm').textContent.trim()).toBe('Erase')
    expect(button('gd-cancel').textContent.trim()).toBe('Keep')
    expect(box().classList.contains('gd-danger')).toBe(true)
    expect(button('gd-confirm').classList.contains('btn-danger')).toBe(true)
  })

  it('uses OK and Cancel, no title and no cancel button for an alert by default', async () => {
    dialog.alert('Done')
    await rendered()
    expect(live('.gd-title')).toBeNull()
    expect(button('gd-cancel')).toBeNull()
    expect(button('gd-confirm').textContent.trim()).toBe('OK')
    expect(box().classList.contains('gd-default')).toBe(true)
  })

  it('shows a message that looks like markup as text', async () => {
    const hostile = '<img src=x onerror="window.hacked=1"><b>bold</b>'
    dialog.alert(hostile, { title: '<i>t</i>' })
    await rendered()
    expect(live('.gd-message').textContent).toBe(hostile)
    expect(live('.gd-title').textContent).toBe('<i>t</i>')
    expect(box().querySelector('img, b, i')).toBeNull()
  })
})

describe('a newer dialog', () => {
  it('replaces the open one, which answers as dismissed', async () => {
    const first = dialog.confirm('first')
    const second = dialog.prompt('second', 'v')
    expect(await first).toBe(false)
    await rendered()
    expect(live('.gd-message').textContent).toBe('second')
    expect(document.activeElement).toBe(input())
    button('gd-confirm').click()
    expect(await second).toBe('v')
  })

  it('settles each request once', async () => {
    const { close } = useDialogState()
    const answers = []
    dialog.confirm('a').then((v) => answers.push(v))
    close(true)
    close(false)
    await nextTick()
    expect(answers).toEqual([true])
  })
})
