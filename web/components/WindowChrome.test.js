import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import WindowChrome from './WindowChrome.vue'
import { mount } from './mountForTest.js'
import i18n, { loadLocaleMessages } from '../locales/index.js'

// The window as the framework's commands see it.
const win = { maximized: false, calls: [], fail: false }
const bridge = {
  invoke: vi.fn(async (command) => {
    win.calls.push(command)
    if (win.fail) throw 'window not found'
    if (command === 'plugin:window|toggle_maximize') win.maximized = !win.maximized
    if (command === 'plugin:window|is_maximized') return win.maximized
    return null
  }),
}

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15'

let view
const settle = () => vi.waitFor(() => expect(bridge.invoke).toHaveBeenCalled()).then(() => new Promise((r) => setTimeout(r, 0)))
const bar = () => view.host.querySelector('.window-chrome')
const button = (name) => view.host.querySelector(`.wc-${name}`)
const press = (target, init = {}) => target.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, button: 0, detail: 1, ...init }))

async function show(userAgent = LINUX) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent)
  view = mount(WindowChrome)
  await settle()
  win.calls.length = 0
}

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  window.__PELLAN__ = bridge
  Object.assign(win, { maximized: false, calls: [], fail: false })
  bridge.invoke.mockClear()
  i18n.global.locale.value = 'en'
})
afterEach(() => {
  view?.unmount()
  vi.restoreAllMocks()
  delete window.__PELLAN__
})

describe('title bar', () => {
  it('shows the product name and three labelled buttons, with the platform class', async () => {
    await show()
    expect(bar().classList.contains('os-linux')).toBe(true)
    expect(view.host.querySelector('.wc-title').textContent.trim()).toBe('Orvane Pellan')
    const labels = [...view.host.querySelectorAll('.wc-button')].map((b) => [b.title, b.getAttribute('aria-label')])
    expect(labels).toEqual([['Minimize', 'Minimize'], ['Maximize', 'Maximize'], ['Close', 'Close']])
    expect(bar().hasAttribute('data-pellan-drag-region')).toBe(true)
    expect(view.host.querySelector('.wc-title').hasAttribute('data-pellan-drag-region')).toBe(true)
  })

  it('draws no buttons on macOS and ignores a double click there', async () => {
    await show(MAC)
    expect(bar().classList.contains('os-mac')).toBe(true)
    expect(view.host.querySelector('.wc-button')).toBeNull()
    bar().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await new Promise((r) => setTimeout(r, 0))
    expect(win.calls).not.toContain('plugin:window|toggle_maximize')
  })

  it.each([
    ['minimize', ['plugin:window|minimize']],
    ['close', ['plugin:window|close']],
    ['maximize', ['plugin:window|toggle_maximize', 'plugin:window|is_maximized']],
  ])('%s runs %o', async (name, commands) => {
    await show()
    button(name).click()
    await vi.waitFor(() => expect(win.calls).toEqual(commands))
  })

  it('turns Maximize into Restore once the window is maximized, and back', async () => {
    await show()
    button('maximize').click()
    await vi.waitFor(() => expect(button('maximize').title).toBe('Restore'))
    expect(button('maximize').getAttribute('aria-label')).toBe('Restore')
    button('maximize').click()
    await vi.waitFor(() => expect(button('maximize').title).toBe('Maximize'))
  })

  it('reads the maximized state at mount and after every resize until unmounted', async () => {
    win.maximized = true
    await show()
    expect(button('maximize').title).toBe('Restore')
    win.maximized = false
    window.dispatchEvent(new Event('resize'))
    await vi.waitFor(() => expect(button('maximize').title).toBe('Maximize'))
    view.unmount()
    win.calls.length = 0
    window.dispatchEvent(new Event('resize'))
    await new Promise((r) => setTimeout(r, 0))
    expect(win.calls).toEqual([])
    view = null
  })

  it('moves the window from a press on the bar or the title, not from the buttons or a second press', async () => {
    await show()
    press(bar())
    press(view.host.querySelector('.wc-title'))
    press(button('close').querySelector('svg'))
    press(bar(), { detail: 2 })
    press(bar(), { button: 2 })
    await new Promise((r) => setTimeout(r, 0))
    expect(win.calls).toEqual(['plugin:window|start_dragging', 'plugin:window|start_dragging'])
  })

  it('toggles maximize on a double click outside the buttons', async () => {
    await show()
    button('minimize').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    bar().dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))
    await vi.waitFor(() => expect(win.calls).toEqual(['plugin:window|toggle_maximize', 'plugin:window|is_maximized']))
  })

  it('keeps quiet when the window commands fail', async () => {
    await show()
    win.fail = true
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {})
    button('close').click()
    button('maximize').click()
    await vi.waitFor(() => expect(win.calls.length).toBeGreaterThanOrEqual(2))
    await new Promise((r) => setTimeout(r, 0))
    expect(errors).not.toHaveBeenCalled()
    expect(button('maximize').title).toBe('Maximize')
  })

  it('switches its texts with the locale', async () => {
    await show()
    await loadLocaleMessages('zh-CN')
    i18n.global.locale.value = 'zh-CN'
    await vi.waitFor(() => expect(button('minimize').title).toBe('最小化'))
    expect(button('close').getAttribute('aria-label')).toBe('关闭')
  })
})
