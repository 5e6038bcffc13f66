import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import BaseModal from './BaseModal.vue'
import { mount } from './mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'

let views = []
function open(props = {}, slots = { default: () => h('p', { class: 'body-text' }, 'Body') }) {
  const onUpdate = vi.fn()
  const view = mount(BaseModal, { props: { modelValue: true, title: 'Title', 'onUpdate:modelValue': onUpdate, ...props }, slots })
  views.push(view)
  return { view, onUpdate }
}

const overlays = () => [...document.querySelectorAll('.bm-overlay:not(.bm-leave-active)')]
const escape = () => document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))
function clickOverlay(overlay, pressTarget = overlay) {
  pressTarget.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
  overlay.dispatchEvent(new MouseEvent('click', { bubbles: true }))
}

beforeAll(() => loadLocaleMessages('en'))
afterEach(() => {
  for (const v of views) v.unmount()
  views = []
  document.body.innerHTML = ''
})

describe('BaseModal', () => {
  it('renders into the body with title, body, footer and maximum width while open', async () => {
    const { view } = open({ width: '600px' }, { default: () => 'Body', footer: () => h('button', { class: 'f' }, 'Go') })
    const [overlay] = overlays()
    expect(overlay.parentElement).toBe(document.body)
    expect(overlay.querySelector('.bm-title').textContent).toBe('Title')
    expect(overlay.querySelector('.bm-body').textContent).toBe('Body')
    expect(overlay.querySelector('.bm-footer .f')).not.toBeNull()
    expect(overlay.querySelector('.bm-box').style.maxWidth).toBe('600px')
    view.props.modelValue = false
    await nextTick()
    expect(overlays()).toHaveLength(0)
  })

  it('has no footer without the footer slot', () => {
    open()
    expect(overlays()[0].querySelector('.bm-footer')).toBeNull()
  })

  it.each([
    ['the close button', (o) => o.querySelector('.bm-close').click()],
    ['Escape', () => escape()],
    ['a click on the overlay', (o) => clickOverlay(o)],
  ])('asks to close on %s', (_, act) => {
    const { onUpdate } = open()
    act(overlays()[0])
    expect(onUpdate).toHaveBeenCalledWith(false)
  })

  it('does not close on a click inside the box or a press that started there', () => {
    const { onUpdate } = open()
    const [overlay] = overlays()
    overlay.querySelector('.body-text').click()
    clickOverlay(overlay, overlay.querySelector('.bm-box'))
    expect(onUpdate).not.toHaveBeenCalled()
  })

  it('with closable false ignores Escape and overlay clicks and has no close button', () => {
    const { onUpdate } = open({ closable: false })
    const [overlay] = overlays()
    escape()
    clickOverlay(overlay)
    expect(overlay.querySelector('.bm-close')).toBeNull()
    expect(onUpdate).not.toHaveBeenCalled()
  })

  it('lets Escape close only the topmost of two modals', () => {
    const lower = open({ title: 'Lower' })
    const upper = open({ title: 'Upper' })
    escape()
    expect(upper.onUpdate).toHaveBeenCalledWith(false)
    expect(lower.onUpdate).not.toHaveBeenCalled()
  })
})
