import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from './mountForTest.js'
import MapContextMenu from './MapContextMenu.vue'

const ITEMS = [
  { action: 'add-wp', label: 'Add Waypoint here', icon: '+' },
  { divider: true },
  { action: 'add-takeoff', label: 'Add Takeoff here', icon: '▲', disabled: true },
  { action: 'delete-wp', label: 'Delete this waypoint', icon: '✕', danger: true, shortcut: 'Del' },
]

let view
afterEach(() => {
  view?.unmount()
  view = null
  document.body.innerHTML = ''
})

function open(props = {}) {
  const onSelect = vi.fn()
  const onClose = vi.fn()
  view = mount(MapContextMenu, { props: { visible: true, x: 40, y: 70, items: ITEMS, onSelect, onClose, ...props } })
  return { onSelect, onClose }
}

const menu = () => document.querySelector('[data-test="context-menu"]')
const item = (action) => menu().querySelector(`[data-action="${action}"]`)
const press = (target, init = {}) => target.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, ...init }))
const key = (name) => document.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true }))

describe('MapContextMenu', () => {
  it('shows the items at the given place, dividers between them, dangerous ones marked', () => {
    open()
    expect(menu().style.left).toBe('40px')
    expect(menu().style.top).toBe('70px')
    const rows = [...menu().children].map((el) => (el.getAttribute('role') === 'separator' ? '|' : el.dataset.action))
    expect(rows).toEqual(['add-wp', '|', 'add-takeoff', 'delete-wp'])
    expect(item('delete-wp').classList.contains('mcm-danger')).toBe(true)
    expect(item('delete-wp').textContent).toContain('Del')
    expect(item('add-takeoff').disabled).toBe(true)
  })

  it('draws the copy and paste icons, which few fonts have, and writes the others', () => {
    open({ items: [{ action: 'copy-wp', label: 'Copy', icon: '⎘' }, { action: 'paste-wp', label: 'Paste', icon: '⎙' }, ITEMS[0]] })
    const icon = (action) => item(action).querySelector('.mcm-icon')
    expect([icon('copy-wp'), icon('paste-wp')].map((el) => [el.textContent.trim(), !!el.querySelector('svg path')])).toEqual([['', true], ['', true]])
    expect([icon('add-wp').textContent.trim(), icon('add-wp').querySelector('svg')]).toEqual(['+', null])
  })

  it('hands on a choice and then closes', () => {
    const { onSelect, onClose } = open()
    item('delete-wp').click()
    expect(onSelect).toHaveBeenCalledWith('delete-wp')
    expect(onClose).toHaveBeenCalledTimes(1)
    expect(onSelect.mock.invocationCallOrder[0]).toBeLessThan(onClose.mock.invocationCallOrder[0])
  })

  it('lets a disabled item do nothing, even when clicked by script', () => {
    const { onSelect, onClose } = open()
    press(item('add-takeoff'))
    item('add-takeoff').dispatchEvent(new MouseEvent('click', { bubbles: true }))
    expect(onSelect).not.toHaveBeenCalled()
    expect(onClose).not.toHaveBeenCalled()
  })

  it.each([
    ['Escape', () => key('Escape')],
    ['a press on the layer', () => press(document.querySelector('[data-test="context-menu-layer"]'))],
    ['a press elsewhere in the window', () => press(document.body)],
    ['a right press elsewhere', () => press(document.body, { button: 2 })],
    ['a right-click on the layer', () => document.querySelector('[data-test="context-menu-layer"]')
      .dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true }))],
  ])('closes on %s', (_, act) => {
    const { onSelect, onClose } = open()
    act()
    expect(onClose).toHaveBeenCalled()
    expect(onSelect).not.toHaveBeenCalled()
  })

  it('stays open for a press inside it and for other keys', () => {
    const { onClose } = open()
    press(item('add-wp'))
    key('ArrowDown')
    expect(onClose).not.toHaveBeenCalled()
  })

  it('shows nothing and listens to nothing while hidden, and stops listening once hidden', async () => {
    const { onClose } = open({ visible: false })
    expect(menu()).toBeNull()
    key('Escape')
    press(document.body)
    expect(onClose).not.toHaveBeenCalled()

    view.props.visible = true
    await nextTick()
    key('Escape')
    expect(onClose).toHaveBeenCalledTimes(1)
    view.props.visible = false
    await nextTick()
    key('Escape')
    expect(onClose).toHaveBeenCalledTimes(1)
  })
})
