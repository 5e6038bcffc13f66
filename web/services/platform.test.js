import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  ACCOUNT_FILE_HOSTS, ACCOUNT_SERVICE_URL, accountFileHosts, accountServiceUrl, clientDownloadLink, copyText, isAndroid, isBrowserShortcut, isDesktopShell, isIOS, openLink, platformName, whenIdle,
} from './platform.js'

const UA = {
  iphone: 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148',
  ipadDesktop: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15',
  android: 'Mozilla/5.0 (Linux; ANDROID 14; Pixel 8) AppleWebKit/537.36 Chrome/120 Mobile Safari/537.36',
  mac: 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.0 Safari/605.1.15',
  windows: 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120 Safari/537.36',
  linux: 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko)',
  other: 'SomethingElse/1.0',
}

function setAgent(userAgent, { maxTouchPoints = 0, platform = '' } = {}) {
  vi.spyOn(navigator, 'userAgent', 'get').mockReturnValue(userAgent)
  vi.spyOn(navigator, 'maxTouchPoints', 'get').mockReturnValue(maxTouchPoints)
  vi.spyOn(navigator, 'platform', 'get').mockReturnValue(platform)
}

afterEach(() => {
  vi.restoreAllMocks()
  vi.useRealTimers()
  delete window.desktopAPI
  delete window.__PELLAN__
})

describe('platform tests', () => {
  it.each([
    ['iphone', UA.iphone, 0, 'ios', { ios: true, android: false }],
    ['iPad that poses as a Mac', UA.ipadDesktop, 5, 'ios', { ios: true, android: false }],
    ['Mac with a single touch point', UA.mac, 1, 'mac', { ios: false, android: false }],
    ['Android in any letter case', UA.android, 5, 'android', { ios: false, android: true }],
    ['Windows', UA.windows, 0, 'win', { ios: false, android: false }],
    ['Linux', UA.linux, 0, 'linux', { ios: false, android: false }],
    ['anything else', UA.other, 0, 'unknown', { ios: false, android: false }],
  ])('%s', (_, ua, touch, name, { ios, android }) => {
    setAgent(ua, { maxTouchPoints: touch })
    expect(platformName()).toBe(name)
    expect(isIOS()).toBe(ios)
    expect(isAndroid()).toBe(android)
  })

  it.each([
    ['no bridge, no client', {}, false],
    ['the page bridge alone', { __PELLAN__: {} }, true],
    ['a published desktop client', { desktopAPI: { isDesktop: true } }, true],
    ['a client that is not desktop', { desktopAPI: { isDesktop: false } }, false],
  ])('isDesktopShell with %s', (_, globals, expected) => {
    Object.assign(window, globals)
    expect(isDesktopShell()).toBe(expected)
  })

  it.each([
    [UA.windows, '', 'orvane-pellan.exe'],
    [UA.mac, '', 'orvane-pellan.dmg'],
    [UA.iphone, '', 'orvane-pellan.dmg'],
    [UA.other, 'MacIntel', 'orvane-pellan.dmg'],
    [UA.linux, '', 'orvane-pellan.deb'],
    [UA.android, '', 'orvane-pellan.exe'],
  ])('client download link for %s', (ua, platform, file) => {
    setAgent(ua, { platform })
    expect(clientDownloadLink('https://dl.example')).toBe(`https://dl.example/client/${file}`)
  })
})

describe('copyText', () => {
  let execCommand
  beforeEach(() => {
    execCommand = vi.fn(() => true)
    document.execCommand = execCommand
  })
  afterEach(() => { delete document.execCommand })

  it('uses the clipboard API when it works', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText })
    expect(await copyText('abc')).toBe(true)
    expect(writeText).toHaveBeenCalledWith('abc')
    expect(execCommand).not.toHaveBeenCalled()
  })

  it('falls back to a hidden text area when the clipboard API refuses', async () => {
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText: () => Promise.reject(new Error('denied')) })
    let copied = null
    execCommand.mockImplementation(() => {
      const area = document.querySelector('textarea')
      copied = { value: area.value, left: area.style.left, readOnly: area.hasAttribute('readonly') }
      return true
    })
    expect(await copyText('xyz')).toBe(true)
    expect(execCommand).toHaveBeenCalledWith('copy')
    expect(copied).toEqual({ value: 'xyz', left: '-9999px', readOnly: true })
    expect(document.querySelector('textarea')).toBeNull()
  })

  it('answers false when both ways fail', async () => {
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue(undefined)
    execCommand.mockImplementation(() => { throw new Error('no') })
    expect(await copyText('xyz')).toBe(false)
    expect(document.querySelector('textarea')).toBeNull()
  })
})

describe('openLink', () => {
  let writeText
  beforeEach(() => {
    writeText = vi.fn(() => Promise.resolve())
    vi.spyOn(navigator, 'clipboard', 'get').mockReturnValue({ writeText })
  })

  it('fails an empty address without doing anything', async () => {
    const open = vi.spyOn(window, 'open')
    expect(await openLink('')).toEqual({ mode: 'failed' })
    expect(open).not.toHaveBeenCalled()
  })

  it('opens through the back end in the desktop shell', async () => {
    const openExternal = vi.fn(() => Promise.resolve(null))
    window.desktopAPI = { isDesktop: true, openExternal }
    expect(await openLink('https://example.com/a')).toEqual({ mode: 'opened' })
    expect(openExternal).toHaveBeenCalledWith('https://example.com/a')
  })

  it.each([
    ['copies the address when the back end refuses', true, 'copied'],
    ['fails when copying fails too', false, 'failed'],
  ])('%s', async (_, clipboardWorks, mode) => {
    window.desktopAPI = { isDesktop: true, openExternal: () => Promise.reject('Only HTTP(S) URLs can be opened') }
    if (!clipboardWorks) writeText.mockRejectedValue(new Error('no'))
    document.execCommand = () => false
    expect(await openLink('ftp://x')).toEqual({ mode })
    if (clipboardWorks) expect(writeText).toHaveBeenCalledWith('ftp://x')
    delete document.execCommand
  })

  it('reports a link opened in a new browsing context as opened, with its opener cut', async () => {
    const opened = { opener: window }
    const open = vi.spyOn(window, 'open').mockReturnValue(opened)
    expect(await openLink('https://example.com/')).toEqual({ mode: 'opened' })
    // A feature string with "noopener" would make open() answer null even when it worked.
    expect(open).toHaveBeenCalledWith('https://example.com/', '_blank')
    expect(opened.opener).toBeNull()
    expect(writeText).not.toHaveBeenCalled()
  })

  it('copies the address when the browser blocks the new window', async () => {
    vi.spyOn(window, 'open').mockReturnValue(null)
    expect(await openLink('https://example.com/')).toEqual({ mode: 'copied' })
    expect(writeText).toHaveBeenCalledWith('https://example.com/')
  })
})

describe('browser shortcuts of the desktop shell', () => {
  const key = (k, mods = {}) => ({ key: k, ctrlKey: false, metaKey: false, ...mods })
  it.each([
    [key('F5'), true],
    [key('F3'), true],
    [key('F7'), true],
    [key('r', { ctrlKey: true }), true],
    [key('R', { ctrlKey: true }), true],
    [key('f', { ctrlKey: true }), true],
    [key('G', { ctrlKey: true }), true],
    [key('p', { ctrlKey: true }), true],
    [key('=', { ctrlKey: true }), true],
    [key('+', { metaKey: true }), true],
    [key('-', { ctrlKey: true }), true],
    [key('_', { metaKey: true }), true],
    [key('0', { ctrlKey: true }), true],
    [key('r'), false],
    [key('r', { metaKey: true }), false],
    [key('c', { ctrlKey: true }), false],
    [key('v', { ctrlKey: true }), false],
    [key('0'), false],
    [key('F12'), false],
  ])('%o suppressed: %s', (event, expected) => {
    expect(isBrowserShortcut(event)).toBe(expected)
  })
})

describe('host behaviour installed at start-up', () => {
  // Each installer acts once per page, so each test takes a fresh copy of the module.
  const freshPlatform = async () => {
    vi.resetModules()
    return import('./platform.js')
  }

  it('suppresses the context menu, zoom by wheel and dragged images in the desktop shell', async () => {
    const { installDesktopInputGuards } = await freshPlatform()
    const target = new EventTarget()
    installDesktopInputGuards(target)
    const fire = (event) => { target.dispatchEvent(event); return event.defaultPrevented }
    expect(fire(new MouseEvent('contextmenu', { cancelable: true }))).toBe(true)
    // happy-dom's WheelEvent takes no modifier keys from its init record.
    const wheel = (ctrlKey) => Object.defineProperty(new WheelEvent('wheel', { cancelable: true }), 'ctrlKey', { value: ctrlKey })
    expect(fire(wheel(true))).toBe(true)
    expect(fire(wheel(false))).toBe(false)
    expect(fire(new KeyboardEvent('keydown', { cancelable: true, key: 'F5' }))).toBe(true)
    expect(fire(new KeyboardEvent('keydown', { cancelable: true, key: 'a' }))).toBe(false)
  })

  describe('long touch on iOS', () => {
    let page
    let target
    let menus
    const pointer = (type, init) => new PointerEvent(type, { bubbles: true, isPrimary: true, pointerType: 'touch', ...init })
    beforeEach(async () => {
      vi.useFakeTimers()
      const { installLongPressContextMenu } = await freshPlatform()
      page = document.createElement('div')
      target = document.createElement('span')
      page.appendChild(target)
      document.body.appendChild(page)
      menus = []
      target.addEventListener('contextmenu', (e) => menus.push(e))
      installLongPressContextMenu(page)
    })
    afterEach(() => page.remove())

    it('opens the context menu at the pressed point after 550 ms', () => {
      target.dispatchEvent(pointer('pointerdown', { clientX: 40, clientY: 50 }))
      vi.advanceTimersByTime(549)
      expect(menus).toHaveLength(0)
      vi.advanceTimersByTime(1)
      expect(menus).toHaveLength(1)
      expect(menus[0]).toMatchObject({ clientX: 40, clientY: 50, bubbles: true, cancelable: true, pointerType: 'touch' })
    })

    it.each([
      ['a lift', () => target.dispatchEvent(pointer('pointerup'))],
      ['a cancel', () => target.dispatchEvent(pointer('pointercancel'))],
      ['a second finger', () => target.dispatchEvent(pointer('pointerdown', { isPrimary: false, clientX: 90, clientY: 90 }))],
      ['a move of more than 10 px', () => target.dispatchEvent(pointer('pointermove', { clientX: 48, clientY: 57 }))],
    ])('is cancelled by %s', (_, interrupt) => {
      target.dispatchEvent(pointer('pointerdown', { clientX: 40, clientY: 50 }))
      interrupt()
      vi.advanceTimersByTime(1000)
      expect(menus).toHaveLength(0)
    })

    it('survives a move of 10 px and ignores mouse presses', () => {
      target.dispatchEvent(pointer('pointerdown', { clientX: 40, clientY: 50 }))
      target.dispatchEvent(pointer('pointermove', { clientX: 46, clientY: 58 }))
      vi.advanceTimersByTime(550)
      target.dispatchEvent(pointer('pointerdown', { pointerType: 'mouse' }))
      vi.advanceTimersByTime(1000)
      expect(menus).toHaveLength(1)
    })
  })

  describe('screen wake lock on phones and tablets', () => {
    function fakeLockApi() {
      const locks = []
      const api = {
        locks,
        request: vi.fn(async () => {
          const lock = new EventTarget()
          lock.release = vi.fn(async () => {})
          locks.push(lock)
          return lock
        }),
      }
      return api
    }
    function fakeDocument() {
      const doc = new EventTarget()
      doc.visibilityState = 'visible'
      doc.show = (state) => { doc.visibilityState = state; doc.dispatchEvent(new Event('visibilitychange')) }
      return doc
    }
    const settle = () => new Promise((r) => setTimeout(r, 0))

    it('holds one lock while visible, drops it when hidden and takes a new one on return', async () => {
      const { installWakeLock } = await freshPlatform()
      const wakeLock = fakeLockApi()
      const doc = fakeDocument()
      installWakeLock(doc, { wakeLock })
      installWakeLock(doc, { wakeLock })
      await settle()
      expect(wakeLock.request).toHaveBeenCalledTimes(1)
      expect(wakeLock.request).toHaveBeenCalledWith('screen')
      doc.show('visible')
      await settle()
      expect(wakeLock.request).toHaveBeenCalledTimes(1)
      doc.show('hidden')
      expect(wakeLock.locks[0].release).toHaveBeenCalled()
      doc.show('visible')
      await settle()
      expect(wakeLock.request).toHaveBeenCalledTimes(2)
    })

    it('asks again after the system released the lock', async () => {
      const { installWakeLock } = await freshPlatform()
      const wakeLock = fakeLockApi()
      const doc = fakeDocument()
      installWakeLock(doc, { wakeLock })
      await settle()
      wakeLock.locks[0].dispatchEvent(new Event('release'))
      doc.show('visible')
      await settle()
      expect(wakeLock.request).toHaveBeenCalledTimes(2)
    })

    it('logs a refused request and does nothing without the API', async () => {
      const { installWakeLock } = await freshPlatform()
      const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
      installWakeLock(fakeDocument(), { wakeLock: { request: () => Promise.reject('NotAllowedError') } })
      await settle()
      expect(warn).toHaveBeenCalledWith('[wakeLock] acquire failed:', 'NotAllowedError')
      const again = await freshPlatform()
      expect(() => again.installWakeLock(fakeDocument(), {})).not.toThrow()
    })
  })
})

describe('whenIdle', () => {
  afterEach(() => {
    delete window.requestIdleCallback
    delete window.cancelIdleCallback
  })

  it('uses the idle callback with its time-out where there is one', () => {
    window.requestIdleCallback = vi.fn(() => 7)
    window.cancelIdleCallback = vi.fn()
    const cb = () => {}
    const cancel = whenIdle(cb, { timeout: 2000, fallbackMs: 1000 })
    expect(window.requestIdleCallback).toHaveBeenCalledWith(cb, { timeout: 2000 })
    cancel()
    expect(window.cancelIdleCallback).toHaveBeenCalledWith(7)
  })

  it('falls back to a timer and can be cancelled', () => {
    vi.useFakeTimers()
    const cb = vi.fn()
    whenIdle(cb, { fallbackMs: 1500 })
    vi.advanceTimersByTime(1499)
    expect(cb).not.toHaveBeenCalled()
    vi.advanceTimersByTime(1)
    expect(cb).toHaveBeenCalledTimes(1)
    const other = vi.fn()
    whenIdle(other, { fallbackMs: 10 })()
    vi.advanceTimersByTime(100)
    expect(other).not.toHaveBeenCalled()
  })
})

describe('account service addresses', () => {
  afterEach(() => localStorage.clear())

  it.each([
    ['no override', null, ACCOUNT_SERVICE_URL],
    ['an https override', 'https://127.0.0.1:8443/api/', 'https://127.0.0.1:8443/api'],
    ['an http override', 'http://127.0.0.1:8443/api', ACCOUNT_SERVICE_URL],
    ['a javascript: override', 'javascript:alert(1)', ACCOUNT_SERVICE_URL],
    ['an override with credentials', 'https://u:p@svc.test/api', ACCOUNT_SERVICE_URL],
    ['not an address', 'svc.test/api', ACCOUNT_SERVICE_URL],
  ])('base address with %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('account-service-url', stored)
    expect(accountServiceUrl()).toBe(expected)
  })

  it.each([
    ['no override', null, [...ACCOUNT_FILE_HOSTS]],
    ['a JSON array', '["localhost:9443", "Files.Test"]', ['localhost:9443', 'files.test']],
    ['a comma list', ' localhost:9443 , cdn.test ', ['localhost:9443', 'cdn.test']],
    ['entries that are not hosts', '["https://x.test/", "a b", 5, "ok.test"]', ['ok.test']],
  ])('file hosts with %s', (_, stored, expected) => {
    if (stored !== null) localStorage.setItem('account-file-hosts', stored)
    expect(accountFileHosts()).toEqual(expected)
  })
})
