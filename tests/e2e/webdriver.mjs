// A small W3C WebDriver client and the harness that runs the real program in a
// real window: Xvfb with openbox, a private D-Bus session without activatable
// services (so no desktop portal), and WebKitWebDriver on a loopback port.

import { execFile, execFileSync, spawn } from 'node:child_process'
import { appendFileSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, openSync, closeSync, readdirSync, readFileSync,
  readlinkSync, rmSync, writeFileSync } from 'node:fs'
import { createServer } from 'node:net'
import { tmpdir } from 'node:os'
import { basename, dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { createSocket } from 'node:dgram'
import { saveDialogStandIn, serialPortsStandIn } from './standins.mjs'

export const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), '../..')
export const BINARY = process.env.PELLAN_BINARY || join(REPO_ROOT, 'build/native/orvane-pellan')
export const ARTIFACTS_DIR = join(REPO_ROOT, 'build/e2e')
export const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf'
export const SCREEN = { width: 1920, height: 1080 }

const DEFAULT_CALL_TIMEOUT_MS = 15000
// Session creation starts the program and waits for its window.
const SESSION_TIMEOUT_MS = 30000
const DRIVER_START_TIMEOUT_MS = 20000

export class WebDriverError extends Error {
  constructor(method, path, status, value) {
    super(`${method} ${path}: ${status} ${value?.error ?? ''}: ${value?.message ?? JSON.stringify(value)}`)
    this.status = status
    this.error = value?.error
  }
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms))

// Polls test() until it gives something truthy; fails after ms with the last answer or error.
// Page helpers every store-driven test and benchmark shares: put ${STORE_HELPERS} first in a page
// script; window.__e2eStores then has store(id), pinia, router, connect(type, config) and disconnect(),
// and window.__e2ePage what a test reads off the screen: shown(el), textOf(el), text(css) (null when
// not shown), all(css, attribute) (texts or that attribute of the shown ones), dialog() (the app's
// question box: {title, message} or null) and modals() (the titles of the open modals).
export const STORE_HELPERS = `
if (!window.__e2ePage) {
  const shown = (el) => Boolean(el && el.getClientRects().length)
  const textOf = (el) => el.innerText.replace(/\\s+/g, ' ').trim()
  window.__e2ePage = {
    shown,
    textOf,
    text(css) {
      const el = document.querySelector(css)
      return shown(el) ? textOf(el) : null
    },
    all(css, attribute) {
      return [...document.querySelectorAll(css)].filter(shown).map((el) => (attribute ? el.getAttribute(attribute) : textOf(el)))
    },
    dialog() {
      const box = document.querySelector('.gd-box')
      if (!shown(box)) return null
      return { title: box.querySelector('.gd-title')?.textContent.trim() ?? '', message: box.querySelector('.gd-message')?.textContent.trim() ?? '' }
    },
    modals() {
      return [...document.querySelectorAll('.bm-box')].filter(shown).map((b) => b.querySelector('.bm-title')?.textContent.trim() ?? '')
    },
  }
}
if (!window.__e2eStores) {
  const app = document.querySelector('#app').__vue_app__
  const pinia = app.config.globalProperties.$pinia
  const store = (id) => {
    const s = pinia._s.get(id)
    if (!s) throw new Error('no store ' + id)
    return s
  }
  window.__e2eStores = {
    store,
    pinia,
    router: app.config.globalProperties.$router,
    // The interface language, once its catalogue is in (the frame loads the other one in the background).
    async setLocale(locale) {
      const i18n = app.config.globalProperties.$i18n
      for (let i = 0; i < 100 && !i18n.availableLocales.includes(locale); i++) await new Promise((r) => setTimeout(r, 50))
      i18n.locale = locale
      document.documentElement.lang = locale
      await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))
      return i18n.locale
    },
    async connect(type, config) {
      const s = store('connection')
      s.transportType = type
      Object.assign(s.activeConfig, config)
      await s.connect()
      return s.status
    },
    async disconnect() {
      await store('connection').disconnect()
      return store('connection').status
    },
  }
}
`

export async function until(what, test, ms = 10000) {
  const end = Date.now() + ms
  let last
  for (;;) {
    try {
      last = await test()
      if (last) return last
    } catch (e) {
      last = e
    }
    if (Date.now() > end) throw new Error(`${what} did not happen within ${ms} ms (last: ${last?.stack ?? JSON.stringify(last)})`)
    await sleep(100)
  }
}

// ---------------------------------------------------------------- processes --

// Our own folders for one run of the program, so local storage, caches and logs start empty.
export function tempHome() {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-e2e-'))
  const env = {
    HOME: join(dir, 'home'),
    XDG_DATA_HOME: join(dir, 'data'),
    XDG_CACHE_HOME: join(dir, 'cache'),
    XDG_CONFIG_HOME: join(dir, 'config'),
  }
  for (const d of Object.values(env)) mkdirSync(d, { recursive: true })
  return {
    dir,
    env,
    // Unique to this run: every process started under it carries it in its environment.
    marker: `XDG_DATA_HOME=${env.XDG_DATA_HOME}`,
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}

function readEnviron(pid) {
  try {
    return readFileSync(`/proc/${pid}/environ`, 'latin1').split('\0')
  } catch {
    return null
  }
}

function exeName(pid) {
  try {
    return basename(readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, ''))
  } catch {
    return null
  }
}

function pidsWithMarker(marker) {
  const pids = []
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name) || Number(name) === process.pid) continue
    if (readEnviron(name)?.includes(marker)) pids.push(Number(name))
  }
  return pids
}

// The pid of our program among the processes that carry marker in their environment.
export function findProgramPid(marker, exe = basename(BINARY)) {
  return pidsWithMarker(marker).find((pid) => exeName(pid) === exe && isAlive(pid)) ?? null
}

export function isAlive(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'latin1')
    // The state follows the parenthesised command name; a zombie has already exited.
    return stat.slice(stat.lastIndexOf(')') + 2)[0] !== 'Z'
  } catch {
    return false
  }
}

// True when the process has exited within ms.
export async function waitForExit(pid, ms) {
  const end = Date.now() + ms
  while (isAlive(pid)) {
    if (Date.now() >= end) return false
    await sleep(50)
  }
  return true
}

function signal(pid, sig) {
  try {
    process.kill(pid, sig)
  } catch {}
}

// A UDP port on the loopback address that nothing holds right now.
export function freeUdpPort() {
  return new Promise((resolve) => {
    const socket = createSocket('udp4')
    socket.bind(0, '127.0.0.1', () => {
      const { port } = socket.address()
      socket.close(() => resolve(port))
    })
  })
}

// A TCP port on the loopback address that nothing holds right now.
export function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer()
    server.unref()
    server.on('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolvePort(port))
    })
  })
}

// A session bus like the desktop's, but nothing can be activated on it.
const BUS_CONFIG = `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <keep_umask/>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
`

// The window manager has to be up before the program maps its window, or the first placement is not its.
const DRIVER_SCRIPT = `
openbox >/dev/null 2>&1 &
echo $! > "$1"
i=0
while [ $i -lt 100 ] && ! xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; do
  sleep 0.05; i=$((i+1))
done
echo $$ > "$2"
# A program that crashes leaves its core in the driver's folder, where a failed test looks for it.
ulimit -c unlimited 2>/dev/null
cd "$4"
exec WebKitWebDriver --port="$3" --host=127.0.0.1
`

const liveDrivers = new Set()
process.on('exit', () => {
  for (const d of liveDrivers) d.killNow()
})

class DriverStartFailed extends Error {}

// Starts Xvfb, openbox, a private session bus and WebKitWebDriver with env over
// this process's environment; pathPrefix goes first on PATH.
export async function startDriver({ env = {}, pathPrefix } = {}) {
  // Two runs that pick a display number at once collide: the loser ends at once, or on a busy machine
  // now and then never answers; either tries again.
  for (let attempt = 1; ; attempt++) {
    try {
      return await startDriverOnce({ env, pathPrefix })
    } catch (e) {
      if (!(e instanceof DriverStartFailed) || attempt === 3) throw e
    }
  }
}

async function startDriverOnce({ env, pathPrefix }) {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-driver-'))
  const port = await freePort()
  const files = {
    bus: join(dir, 'bus.conf'),
    auth: join(dir, 'Xauthority'),
    wmPid: join(dir, 'openbox.pid'),
    driverPid: join(dir, 'driver.pid'),
    log: join(dir, 'driver.log'),
  }
  writeFileSync(files.bus, BUS_CONFIG)
  const marker = `PELLAN_E2E_DRIVER=${dir}`
  // GTK draws the window into client-side images: drawn through the X server's own compositing, every
  // frame of a window that follows telemetry cost Xvfb up to half a core, which two cores cannot spare.
  const fullEnv = { GDK_RENDERING: 'image', ...process.env, ...env, PELLAN_E2E_DRIVER: dir }
  for (const key of ['DISPLAY', 'WAYLAND_DISPLAY', 'XAUTHORITY', 'DBUS_SESSION_BUS_ADDRESS']) delete fullEnv[key]
  if (pathPrefix) fullEnv.PATH = `${pathPrefix}:${fullEnv.PATH}`

  const logFd = openSync(files.log, 'a')
  const child = spawn('xvfb-run', ['-a', '-f', files.auth, '-s', `-screen 0 ${SCREEN.width}x${SCREEN.height}x24 -nolisten tcp`,
    'dbus-run-session', `--config-file=${files.bus}`, '--',
    'sh', '-c', DRIVER_SCRIPT, 'sh', files.wmPid, files.driverPid, String(port), dir],
  { detached: true, stdio: ['ignore', logFd, logFd], env: fullEnv })
  closeSync(logFd)
  let exited = false
  const exitedPromise = new Promise((r) => child.on('exit', () => { exited = true; r() }))

  const readPid = (file) => {
    try {
      return Number(readFileSync(file, 'utf8').trim()) || null
    } catch {
      return null
    }
  }
  const killGroup = (sig) => signal(-child.pid, sig)

  const driver = {
    port,
    url: `http://127.0.0.1:${port}`,
    dir,
    env: fullEnv,
    logFile: files.log,
    log: () => (existsSync(files.log) ? readFileSync(files.log, 'utf8') : ''),
    killNow() {
      killGroup('SIGKILL')
      for (const pid of pidsWithMarker(marker)) signal(pid, 'SIGKILL')
    },
    async stop() {
      if (!liveDrivers.delete(driver)) return
      // Wrappers first would orphan the driver; once it has gone the wrappers end by themselves.
      const driverPid = readPid(files.driverPid)
      if (driverPid) signal(driverPid, 'SIGTERM')
      const wmPid = readPid(files.wmPid)
      if (wmPid) signal(wmPid, 'SIGTERM')
      const ended = () => exited
      if (!(await waitUntil(ended, 5000))) {
        killGroup('SIGTERM')
        if (!(await waitUntil(ended, 2000))) killGroup('SIGKILL')
      }
      await exitedPromise
      const stragglers = pidsWithMarker(marker)
      for (const pid of stragglers) signal(pid, 'SIGTERM')
      for (const pid of stragglers) if (!(await waitForExit(pid, 2000))) signal(pid, 'SIGKILL')
      rmSync(dir, { recursive: true, force: true })
    },
  }
  liveDrivers.add(driver)

  const end = Date.now() + DRIVER_START_TIMEOUT_MS
  for (;;) {
    if (exited) {
      const log = driver.log()
      await driver.stop()
      throw new DriverStartFailed(`WebKitWebDriver ended before it answered:\n${log}`)
    }
    try {
      const res = await fetch(`${driver.url}/status`, { signal: AbortSignal.timeout(1000) })
      const body = await res.json()
      if (body?.value?.ready) break
    } catch {}
    if (Date.now() > end) {
      const log = driver.log()
      await driver.stop()
      throw new DriverStartFailed(`WebKitWebDriver did not answer /status within ${DRIVER_START_TIMEOUT_MS} ms:\n${log}`)
    }
    await sleep(50)
  }
  return driver
}

async function waitUntil(predicate, ms) {
  const end = Date.now() + ms
  while (!predicate()) {
    if (Date.now() >= end) return false
    await sleep(25)
  }
  return true
}

// ------------------------------------------------------------------ client --

async function request(baseUrl, method, path, body, timeoutMs = DEFAULT_CALL_TIMEOUT_MS) {
  let res
  try {
    res = await fetch(baseUrl + path, {
      method,
      headers: body === undefined ? {} : { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(timeoutMs),
    })
  } catch (e) {
    if (e.name === 'TimeoutError') throw new Error(`${method} ${path}: no answer within ${timeoutMs} ms`)
    throw e
  }
  const text = await res.text()
  let parsed
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new WebDriverError(method, path, res.status, { error: 'invalid response', message: text })
  }
  if (!res.ok) throw new WebDriverError(method, path, res.status, parsed?.value)
  return parsed?.value
}

// Records the page's console calls and uncaught errors, for the failure report.
const CONSOLE_CAPTURE = `
if (!window.__e2eConsole) {
  const log = (window.__e2eConsole = [])
  const text = (x) => {
    if (typeof x === 'string') return x
    if (x instanceof Error) return x.stack || String(x)
    try { return JSON.stringify(x) } catch { return String(x) }
  }
  for (const level of ['log', 'info', 'warn', 'error', 'debug']) {
    const original = console[level].bind(console)
    console[level] = (...items) => {
      try { log.push({ level, time: Date.now(), text: items.map(text).join(' ') }) } catch {}
      original(...items)
    }
  }
  window.addEventListener('error', (e) => log.push({ level: 'uncaught', time: Date.now(), text: text(e.error || e.message) }))
  window.addEventListener('unhandledrejection', (e) => log.push({ level: 'unhandledrejection', time: Date.now(), text: text(e.reason) }))
}
`

// Runs an async function (its source) in the page with the script's arguments and settles
// as {ok, value} or {ok: false, error}; a rejection that is not a bare string shows up as {notAString}.
const runInPage = (source) => `
const done = arguments[arguments.length - 1]
const params = Array.prototype.slice.call(arguments, 0, -1)
const describe = (e) => (typeof e === 'string' ? e : { notAString: String((e && e.stack) || e) })
Promise.resolve()
  .then(() => (${source})(...params))
  .then((v) => done({ ok: true, value: v === undefined ? null : v }), (e) => done({ ok: false, error: describe(e) }))
`

class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver
    this.id = id
    this.capabilities = capabilities
    this.base = `/session/${id}`
  }

  call(method, path, body, timeoutMs) {
    return request(this.driver.url, method, this.base + path, body, timeoutMs)
  }

  executeScript(script, args = [], { timeoutMs } = {}) {
    return this.call('POST', '/execute/sync', { script, args }, timeoutMs)
  }

  executeAsync(script, args = [], { timeoutMs } = {}) {
    return this.call('POST', '/execute/async', { script, args }, timeoutMs)
  }

  // fn: an (async) function, sent by its source; runs in the page's top frame. Options, when given,
  // come before fn ({ timeoutMs } for a call that takes longer than a WebDriver call's default):
  // run({ timeoutMs: 60000 }, fn, ...args).
  run(...call) {
    const { options, fn, args } = pageCall(call)
    return this.executeAsync(runInPage(fn.toString()), args, options)
  }

  // run()'s value, or an error with what the page threw; takes the same options.
  async value(...call) {
    const result = await this.run(...call)
    if (!result?.ok) throw new Error(`page call failed: ${JSON.stringify(result?.error)}`)
    return result.value
  }

  // W3C actions, released at the end so that no key or button stays down.
  async perform(...sources) {
    try {
      await this.call('POST', '/actions', { actions: sources })
    } finally {
      await this.call('DELETE', '/actions')
    }
  }

  // Presses at from, moves to to in steps over ms, releases. A point is an element (its centre) or
  // { element, x, y }: x, y from that element's centre.
  async drag(from, to, { steps = 10, ms = 300 } = {}) {
    const [start, end] = [await this.viewportPoint(from), await this.viewportPoint(to)]
    const moves = []
    for (let i = 1; i <= steps; i++) {
      moves.push({ type: 'pointerMove', duration: Math.round(ms / steps), origin: 'viewport',
        x: Math.round(start.x + ((end.x - start.x) * i) / steps), y: Math.round(start.y + ((end.y - start.y) * i) / steps) })
    }
    await this.perform(pointerSource([
      { type: 'pointerMove', duration: 0, origin: 'viewport', x: Math.round(start.x), y: Math.round(start.y) },
      { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 },
    ]))
  }

  // A move to the point (see drag), then clicks of the button (0 left, 2 right) one after another,
  // with the modifiers (names of KEYS: ['Control']) held down throughout.
  async clickAt(point, { button = 0, count = 1, modifiers = [] } = {}) {
    const { element, x = 0, y = 0 } = pointParts(point)
    const press = [{ type: 'pointerDown', button }, { type: 'pointerUp', button }]
    const pointer = [{ type: 'pointerMove', duration: 0, origin: element, x: Math.round(x), y: Math.round(y) },
      ...Array.from({ length: count }, () => press).flat()]
    if (!modifiers.length) return this.perform(pointerSource(pointer))
    // Sources act tick by tick together: the keys go down before the pointer's first step, up after its last.
    const held = modifiers.map(keyValue)
    const pause = { type: 'pause', duration: 0 }
    const keys = [...held.map((value) => ({ type: 'keyDown', value })), ...pointer.map(() => pause), ...held.map((value) => ({ type: 'keyUp', value }))]
    return this.perform({ type: 'key', id: 'keyboard', actions: keys },
      pointerSource([...held.map(() => pause), ...pointer, ...held.map(() => pause)]))
  }

  rightClick(point) {
    return this.clickAt(point, { button: 2 })
  }

  doubleClick(point) {
    return this.clickAt(point, { count: 2 })
  }

  // A point over the element without a press (hover).
  moveTo(point) {
    const { element, x = 0, y = 0 } = pointParts(point)
    return this.perform(pointerSource([{ type: 'pointerMove', duration: 0, origin: element, x: Math.round(x), y: Math.round(y) }]))
  }

  // The modifiers held while key is pressed, then released in the reverse order:
  // keyChord(['Control', 'Shift'], 'z'). Names are those of KEYS; other keys go as they are.
  keyChord(modifiers, key) {
    const held = modifiers.map(keyValue)
    const actions = [...held.map((value) => ({ type: 'keyDown', value })),
      { type: 'keyDown', value: keyValue(key) }, { type: 'keyUp', value: keyValue(key) },
      ...[...held].reverse().map((value) => ({ type: 'keyUp', value }))]
    return this.perform({ type: 'key', id: 'keyboard', actions })
  }

  // Where a point is in the viewport, in CSS pixels.
  async viewportPoint(point) {
    const { element, x = 0, y = 0 } = pointParts(point)
    const rect = await this.executeScript('const r = arguments[0].getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }', [element])
    return { x: rect.x + x, y: rect.y + y }
  }

  // One command through the framework's bridge: {ok: true, value} or {ok: false, error}.
  invoke(command, args = {}) {
    return this.run((c, a) => window.__PELLAN__.invoke(c, a), command, args)
  }

  async findElement(css) {
    return this.call('POST', '/element', { using: 'css selector', value: css })
  }

  async findElements(css) {
    return this.call('POST', '/elements', { using: 'css selector', value: css })
  }

  // The innermost element of tag `tag` ("*" for any) whose text contains text, first in document order.
  async findByText(tag, text) {
    const has = `contains(normalize-space(.), ${xpathLiteral(text)})`
    return this.call('POST', '/element', { using: 'xpath', value: `(//${tag}[${has}][not(descendant::${tag}[${has}])])[1]` })
  }

  // Waits for an element to be there (and shown), then gives it; with text, the first argument is an
  // XPath step ("button", "*", "button[@role='option']") and the element is found by its text.
  async waitFor(css, { text, ms = 10000 } = {}) {
    return until(`${css}${text ? ` with "${text}"` : ''}`, async () => {
      const element = text ? await this.findByText(css, text) : await this.findElement(css)
      const shown = await this.call('GET', `/element/${elementId(element)}/displayed`)
      return shown ? element : null
    }, ms)
  }

  // Finds (waiting for it) and clicks; a click that something on top took (a fading splash, a
  // closing dialog), or that found the element drawn anew, is tried again until ms.
  async clickOn(css, { text, ms = 10000 } = {}) {
    return until(`a click on ${css}${text ? ` with "${text}"` : ''}`, async () => {
      const element = await this.waitFor(css, { text, ms })
      try {
        await this.settled(element)
        await this.click(element)
      } catch (e) {
        if (e instanceof WebDriverError && (e.error === 'element click intercepted' || e.error === 'stale element reference')) return null
        throw e
      }
      return element
    }, ms)
  }

  // Resolves once the element's box stays the same over two frames, or after ms: a page still laying
  // out (a list that gains entries) moves an element between WebDriver's look at it and its click.
  settled(element, ms = 2000) {
    return this.executeAsync(`
      const [el, ms, done] = arguments
      const box = () => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height].join() }
      const end = performance.now() + ms
      setTimeout(() => done(null), ms)
      let last = box()
      const check = () => requestAnimationFrame(() => requestAnimationFrame(() => {
        const now = box()
        if (now === last || performance.now() > end) return done(null)
        last = now
        check()
      }))
      check()
    `, [element, ms])
  }

  // Keys the page sees as typed, sent to whatever has the focus (Escape: KEYS.Escape).
  pressKeys(keys) {
    const actions = [...keys].flatMap((key) => [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }])
    return this.perform({ type: 'key', id: 'keyboard', actions })
  }

  // Keys held down together for ms, then let go in the reverse order; the page sees their physical
  // codes (KeyW, Space, ArrowUp…): holdKeys(['W', 'ArrowLeft'], 300). Names are those of
  // PHYSICAL_KEYS or KEYS; other keys go as they are. WebKitWebDriver holds one character key at a
  // time (a second one loses the first one's key-up), so at most one letter may be among them.
  holdKeys(keys, ms) {
    const values = keys.map(physicalKey)
    if (values.filter(isCharacterKey).length > 1) throw new Error(`holdKeys: more than one letter in ${keys.join('+')}`)
    const actions = [...values.map((value) => ({ type: 'keyDown', value })), { type: 'pause', duration: Math.round(ms) },
      ...[...values].reverse().map((value) => ({ type: 'keyUp', value }))]
    return this.perform({ type: 'key', id: 'keyboard', actions })
  }

  // A key pressed and left down until keyUp(key), so that the test can act while it is held. End each
  // hold with keyUp: the release after the next perform() (a click, drag or key press) lets go of a
  // held letter but not always of the other keys. One letter at a time, as holdKeys.
  keyDown(key) {
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: physicalKey(key) }] }] })
  }

  keyUp(key) {
    return this.call('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyUp', value: physicalKey(key) }] }] })
  }

  // Waits for the field, clears it and types text. Clearing alone fires no input event, so an empty
  // text is typed as a blank and a backspace.
  async typeInto(css, text) {
    const field = await this.waitFor(css)
    await this.clear(field)
    await this.sendKeys(field, text || ' ')
    if (!text) await this.sendKeys(field, KEYS.Backspace)
    return field
  }

  textOf(element) {
    return this.call('GET', `/element/${elementId(element)}/text`)
  }

  clear(element) {
    return this.call('POST', `/element/${elementId(element)}/clear`, {})
  }

  setWindowRect(rect) {
    return this.call('POST', '/window/rect', rect)
  }

  // Scripts run in that frame from now on; null goes back to the top frame.
  switchToFrame(element) {
    return this.call('POST', '/frame', { id: element })
  }

  click(element) {
    return this.call('POST', `/element/${elementId(element)}/click`, {})
  }

  sendKeys(element, text) {
    return this.call('POST', `/element/${elementId(element)}/value`, { text })
  }

  async screenshot({ timeoutMs } = {}) {
    return Buffer.from(await this.call('GET', '/screenshot', undefined, timeoutMs), 'base64')
  }

  windowRect() {
    return this.call('GET', '/window/rect')
  }

  async consoleLog() {
    return (await this.executeScript('return window.__e2eConsole || []', [], { timeoutMs: 3000 })) ?? []
  }

  async deleteSession({ timeoutMs } = {}) {
    if (this.deleted) return
    this.deleted = true
    await request(this.driver.url, 'DELETE', this.base, undefined, timeoutMs)
  }

  // Waits for the entry page with its bridge and client, then starts recording the console.
  async ready(ms = 15000) {
    const end = Date.now() + ms
    for (;;) {
      try {
        const state = await this.executeScript(
          'return document.readyState === "complete" && !!window.__PELLAN__ && !!window.desktopAPI',
          [], { timeoutMs: 3000 })
        if (state) break
      } catch (e) {
        if (Date.now() > end) throw e
      }
      if (Date.now() > end) throw new Error(`the page did not become ready within ${ms} ms`)
      await sleep(50)
    }
    await this.executeScript(CONSOLE_CAPTURE)
  }
}

// WebDriver's code points of the keys tests name.
export const KEYS = Object.freeze({
  // Null releases the modifiers held down so far.
  Null: '\uE000', Backspace: '\uE003', Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Alt: '\uE00A',
  Escape: '\uE00C', PageUp: '\uE00E', PageDown: '\uE00F', End: '\uE010', Home: '\uE011', ArrowLeft: '\uE012',
  ArrowUp: '\uE013', ArrowRight: '\uE014', ArrowDown: '\uE015', Delete: '\uE017', F5: '\uE035', Meta: '\uE03D',
})

const keyValue = (key) => KEYS[key] ?? key

// WebDriver's values of the keys held by name; a lower-case letter is the bare key (KeyW, no Shift).
export const PHYSICAL_KEYS = Object.freeze({ W: 'w', A: 'a', S: 's', D: 'd', Space: '\uE00D' })

const physicalKey = (key) => PHYSICAL_KEYS[key] ?? keyValue(key)

// WebDriver's named keys (Space, the arrows, the modifiers) sit in the private-use block from U+E000.
const isCharacterKey = (value) => !(value >= '\uE000' && value <= '\uF8FF')

// The page function and its arguments of a run()/value() call, and the call's options before them.
function pageCall(call) {
  const [first, ...rest] = call
  if (typeof first === 'function') return { options: {}, fn: first, args: rest }
  const [fn, ...args] = rest
  if (!first || typeof first !== 'object' || typeof fn !== 'function') {
    throw new TypeError('a page call is (fn, ...args) or ({ timeoutMs }, fn, ...args)')
  }
  return { options: { timeoutMs: first.timeoutMs }, fn, args }
}

function pointParts(point) {
  return point && point[ELEMENT_KEY] ? { element: point } : point
}

const pointerSource = (actions) => ({ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions })

function xpathLiteral(text) {
  if (!text.includes("'")) return `'${text}'`
  return `concat('${text.split("'").join(`', "'", '`)}')`
}

function elementId(element) {
  const id = typeof element === 'string' ? element : element?.[ELEMENT_KEY]
  if (!id) throw new Error(`not an element reference: ${JSON.stringify(element)}`)
  return id
}

// certificates: [{ host, certificateFile }], TLS certificates the window accepts for those hosts
// (for a test server, its own certificate: tests/peers/tls/ca.mjs).
export async function createSession(driver, { binary = BINARY, args = ['--automation'], certificates } = {}) {
  const browserOptions = { binary, args }
  if (certificates?.length) browserOptions.certificates = certificates.map(({ host, certificateFile }) => ({ host, certificateFile }))
  const value = await request(driver.url, 'POST', '/session', {
    capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': browserOptions } },
  }, SESSION_TIMEOUT_MS)
  const session = new Session(driver, value.sessionId, value.capabilities)
  await session.ready()
  return session
}

// ----------------------------------------------------------------- harness --

// The first-run wizard and the set-up prompt would cover every other test's window; their own tests
// start without these.
export const STORAGE_PRESETS = Object.freeze({ 'wizard-completed': '1', 'quickSetup.promptDismissed': '1' })

// Writes the entries and, when that changed anything, reloads the page so it starts with them.
export async function presetStorage(session, entries) {
  const changed = await session.executeScript(`
    let changed = false
    for (const [key, value] of Object.entries(arguments[0])) {
      const now = localStorage.getItem(key)
      if (value === null) {
        if (now !== null) { localStorage.removeItem(key); changed = true }
      } else if (now !== String(value)) {
        localStorage.setItem(key, String(value))
        changed = true
      }
    }
    if (changed) {
      window.__e2eOldPage = true
      setTimeout(() => location.reload(), 0)
    }
    return changed
  `, [entries])
  if (changed) await newPage(session)
}

// Reloads the page, after script (run in the old page with args) where one is given, and waits for the
// new page's bridge.
export async function reloadPage(session, script = '', args = []) {
  await session.executeScript(`${script}\nwindow.__e2eOldPage = true\nsetTimeout(() => location.reload(), 0)`, args)
  await newPage(session)
}

// Waits for a page marked old (window.__e2eOldPage) to be replaced, then for the new page's bridge. A
// reload on two busy cores can take longer than the usual wait.
export async function newPage(session) {
  await until('the old page going', async () => !(await session.executeScript('return window.__e2eOldPage === true').catch(() => true)), 20000)
  await session.ready()
}

// Waits for the frame to be up: ready, the splash gone, in locale and showing readyCss where given.
export function frameUp(session, { locale, readyCss, ms = 15000 } = {}) {
  return until(`the frame up${locale ? ` in ${locale}` : ''}`, () => session.executeScript(`
    const [locale, readyCss] = arguments
    const ready = readyCss ? document.querySelector(readyCss) : document.body
    return (!locale || document.documentElement.lang === locale) && document.documentElement.classList.contains('app-ready')
      && !document.getElementById('boot-splash') && !!ready && ready.getClientRects().length > 0
  `, [locale ?? null, readyCss ?? null]), ms)
}

// One program in its own window: its folders, its driver, its session and its pid.
// pathPrefix: a folder put first on the program's PATH (stand-in helper programs).
// exe: the program's file name when binary is a wrapper that starts it.
// certificates: see createSession.
// home: the folders of an earlier run (its app.home) to start on again, as after a restart; keepHome:
// close() leaves the folders for such a run. Folders passed in are the caller's to remove.
// storage: local-storage entries the page starts with, over STORAGE_PRESETS (null removes an entry).
// saveDialog: the save dialog's program answers as the test says (app.saveDialog, see standins.mjs).
// serialPorts: [{ path, vendor, product, manufacturer, serial }], the ports udev lists to the program
// (it runs under umockdev).
export async function launch({ pathPrefix, binary: givenBinary, exe, env = {}, certificates, home: givenHome,
  keepHome = !!givenHome, storage = {}, saveDialog: withSaveDialog = false, serialPorts } = {}) {
  const program = givenBinary ?? BINARY
  if (!existsSync(program)) throw new Error(`no program at ${program}`)
  const home = givenHome ?? tempHome()
  const standIns = []
  const saveDialog = withSaveDialog ? saveDialogStandIn() : null
  if (saveDialog) standIns.push(saveDialog)
  const ports = serialPorts ? serialPortsStandIn(serialPorts, program) : null
  if (ports) standIns.push(ports)
  const binary = ports?.wrapper ?? program
  const programName = exe ?? basename(program)
  const cleanUp = () => {
    for (const standIn of standIns) standIn.remove()
    if (!keepHome) home.remove()
  }
  let driver
  try {
    // The update check goes to a closed local port unless the test serves its own manifest.
    driver = await startDriver({
      env: { ...home.env, ARDUPILOT_PELLAN_UPDATE_URL: 'https://127.0.0.1:9/updates/{{target}}-{{arch}}/latest.json', ...env },
      pathPrefix: [saveDialog?.dir, pathPrefix].filter(Boolean).join(':') || undefined,
    })
    const session = await createSession(driver, { binary, certificates })
    await presetStorage(session, { ...STORAGE_PRESETS, ...storage })
    const pid = findProgramPid(home.marker, programName)
    if (!pid) throw new Error('the program runs, but its process was not found')
    return {
      home,
      driver,
      session,
      pid,
      saveDialog,
      saveArtifacts: (name) => saveArtifacts(name, session, driver),
      async close() {
        // The program may already be gone; the driver's stop ends whatever is left.
        if (isAlive(pid)) await session.deleteSession({ timeoutMs: 3000 }).catch(() => {})
        if (!(await waitForExit(pid, 1000))) signal(pid, 'SIGTERM')
        if (!(await waitForExit(pid, 2000))) signal(pid, 'SIGKILL')
        await driver.stop()
        cleanUp()
      },
    }
  } catch (e) {
    // A window lost while it starts gets the file its second run, as one lost in a test does.
    if (LOST_WINDOW.test(e.message)) markLostWindow('launch')
    if (driver) {
      e.message += `\n--- driver log ---\n${driver.log()}`
      await driver.stop()
    }
    cleanUp()
    throw e
  }
}

// A screenshot kept under build/e2e/ for a person to look at; gives its path.
export async function keepScreenshot(session, name) {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  const file = join(ARTIFACTS_DIR, `${name}.png`)
  writeFileSync(file, await session.screenshot({ timeoutMs: 10000 }))
  return file
}

// The X display of the program's window (DISPLAY, and XAUTHORITY where it has one), from its environment.
export function programDisplay(pid) {
  const environ = readEnviron(pid) ?? []
  const value = (name) => environ.find((entry) => entry.startsWith(`${name}=`))?.slice(name.length + 1)
  const display = value('DISPLAY')
  if (!display) throw new Error(`the program (pid ${pid}) has no DISPLAY`)
  return { DISPLAY: display, ...(value('XAUTHORITY') && { XAUTHORITY: value('XAUTHORITY') }) }
}

// Another program's window takes the keyboard focus from the program's, as when a person clicks another
// window: an xmessage on the program's display, activated through the window manager. restore() gives
// the focus back to the program's window and ends the xmessage (also when the test failed meanwhile).
export async function focusElsewhere(app, { title = 'pellan-e2e-elsewhere', timeoutMs = 10000 } = {}) {
  const env = { ...process.env, ...programDisplay(app.pid) }
  // Asynchronous: the test's own peers keep answering meanwhile.
  const xdotool = (...args) => new Promise((resolveRun, reject) => {
    execFile('xdotool', args, { env, encoding: 'utf8', timeout: timeoutMs }, (error, stdout) => (error ? reject(error) : resolveRun(stdout.trim())))
  })
  const own = await xdotool('getactivewindow')
  const other = spawn('xmessage', ['-name', title, '-title', title, title], { env, stdio: 'ignore' })
  const gone = new Promise((r) => other.once('exit', r))
  const end = async () => {
    signal(other.pid, 'SIGTERM')
    await Promise.race([gone, sleep(2000)])
  }
  let window
  try {
    window = (await xdotool('search', '--sync', '--name', `^${title}$`)).split('\n')[0]
    await xdotool('windowactivate', '--sync', window)
  } catch (e) {
    await end()
    throw e
  }
  return {
    window,
    active: () => xdotool('getactivewindow'),
    async restore() {
      try {
        await xdotool('windowactivate', '--sync', own)
      } finally {
        await end()
      }
    },
  }
}

// The two window sizes every page is looked at in.
// The message of the open global dialog, or null when none is open.
export const dialogMessage = (session) =>
  session.value(() => document.querySelector('.gd-box .gd-message')?.textContent.trim() ?? null)

// Waits for every dialog to be gone, its fading out included, so that a click reaches the page.
export const noOverlay = (session) =>
  until('no dialog over the page', () => session.value(() => !document.querySelector('.bm-overlay, .gd-overlay')))

// A click on the page itself, once no dialog covers it.
export async function clickOnPage(session, css, options) {
  await noOverlay(session)
  return session.clickOn(css, options)
}

// Answers the open global dialog and waits until it is gone or another question took its place.
export async function answerDialog(session, { confirm = true } = {}) {
  const asked = await until('the dialog', () => dialogMessage(session))
  await session.clickOn(confirm ? '.gd-box .gd-confirm' : '.gd-box .gd-cancel')
  await until('the dialog answered', async () => (await dialogMessage(session)) !== asked)
}

// A page taller than the window: a person scrolls to a control before using it.
export async function scrollTo(session, css, block = 'center') {
  await session.waitFor(css)
  await session.value((c, b) => document.querySelector(c).scrollIntoView({ block: b }), css, block)
}

// Types over what the field holds, as a person does (select all, type), then Enter. WebDriver's
// clear would commit the emptied field on its own.
export async function typeInto(session, css, value, { commit = true } = {}) {
  await scrollTo(session, css)
  const field = await session.waitFor(css)
  await session.sendKeys(field, `${KEYS.Control}a${KEYS.Null}`)
  await session.sendKeys(field, `${value || KEYS.Backspace}${commit ? KEYS.Enter : ''}`)
}

// Opens the write bar's confirmation and confirms it; what the write then shows is the caller's.
export async function writeFromBar(session) {
  await noOverlay(session)
  await session.clickOn('[data-test=param-write-open]')
  await session.waitFor('[data-test=param-write-confirm]')
  await session.clickOn('[data-test=param-write-confirm-ok]')
}

export const LOOK_SIZES = [{ width: 1280, height: 800 }, { width: 1024, height: 700 }]

// Resolves once the page has laid out and painted at its size (two frames) and no transition or
// animation that ends is still running (a dialog fading in, a panel sliding), or after ms. Endless ones
// (a spinner) are not waited for.
export function settledPage(session, ms = 250) {
  return session.value((limit) => new Promise((resolve) => {
    const end = performance.now() + limit
    const moving = () => document.getAnimations().some((a) => a.playState === 'running' && Number.isFinite(a.effect?.getComputedTiming().endTime))
    const frame = () => new Promise((r) => requestAnimationFrame(r))
    ;(async () => {
      await frame()
      await frame()
      while (moving() && performance.now() < end) await frame()
      resolve()
    })()
  }), ms)
}

// Words on screen shaped like a catalogue key ("topbar.mode"): a text the catalogue lacks.
export function rawKeys(session) {
  return session.value(() => document.body.innerText.split(/\s+/).filter((w) => /^[a-z][a-zA-Z]*(\.[a-zA-Z]+)+$/.test(w)))
}

// The page as it is now at every look size, kept as `${name}-${width}x${height}.png`; gives the raw
// catalogue keys seen on screen (none, when all is well). open() and close(), when given, run at each
// size before and after its shot: for what is laid out for the window it opens in (a context menu).
// Each shot waits for the page's transitions to end (at most 250 ms); a settleMs given is instead a fixed
// pause after the page's first frames at the size, for what draws on by itself (a globe refining its tiles).
export async function lookAtSizes(session, name, { settleMs, open, close } = {}) {
  const keys = new Set()
  for (const size of LOOK_SIZES) {
    await session.setWindowRect(size)
    await open?.()
    if (settleMs === undefined) {
      await settledPage(session)
    } else {
      await session.value(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))))
      await sleep(settleMs)
    }
    await keepScreenshot(session, `${name}-${size.width}x${size.height}`)
    for (const key of await rawKeys(session)) keys.add(key)
    await close?.()
  }
  return [...keys]
}

// The connection dialog from the top bar's button, as a person opens it.
export async function openConnectDialog(session) {
  await session.clickOn('[data-test="connect-button"]')
  return session.waitFor('[role="dialog"]', { ms: 5000 })
}

// The dialog's TCP path to host (the field's own default when not given) and port, up to the press on
// Connect; the caller waits for what it expects of the link.
export async function connectByDialog(session, { host, port }) {
  await openConnectDialog(session)
  await session.clickOn('[data-test="transport-tcp"]')
  if (host !== undefined) await session.typeInto('[data-test="tcp-host"]', host)
  await session.typeInto('[data-test="tcp-port"]', String(port))
  await session.clickOn('[data-test="connect-submit"]')
}

// The top bar's button ends the link; resolves once the connection store says so.
export async function disconnectByButton(session) {
  await session.clickOn('[data-test="connect-button"]')
  await session.executeScript(STORE_HELPERS)
  await until('disconnected', () => session.value(() => window.__e2eStores.store('connection').status === 'disconnected'))
}

export const LOCALES = ['en', 'zh-CN']

// A file's looks at its page, for the one test at its end that checks them all. inLocales(name) shoots
// the page in each language at both sizes (the page has STORE_HELPERS) and goes back to English at the
// first size, giving the keys this look saw; here(name) shoots it as it is; note(name, keys) adds keys a test found itself. rawKeys()
// gives what was seen as "name: key", and fails when nothing was looked at. Both take lookAtSizes'
// { open, close }.
export function pageLooks(session, prefix, { settleMs } = {}) {
  const seen = new Map()
  const here = async (name, { open, close } = {}) => {
    const keys = await lookAtSizes(session, `${prefix}-${name}`, { settleMs, open, close })
    seen.set(name, keys)
    return keys
  }
  return {
    here,
    async inLocales(name, { locales = LOCALES, open, close } = {}) {
      const keys = []
      for (const locale of locales) {
        await session.value((l) => window.__e2eStores.setLocale(l), locale)
        keys.push(...(await here(`${name}-${locale}`, { open, close })).map((key) => `${name}-${locale}: ${key}`))
      }
      await session.value(() => window.__e2eStores.setLocale('en'))
      await session.setWindowRect(LOOK_SIZES[0])
      return keys
    },
    // A question (a dialog whose text is made when it opens) in each language: open() asks it afresh in
    // each, both sizes are shot under it, close() answers it. Gives the keys seen, as inLocales.
    async questionInLocales(name, { open, close, locales = LOCALES }) {
      const keys = []
      for (const locale of locales) {
        await session.value((l) => window.__e2eStores.setLocale(l), locale)
        await open()
        try {
          keys.push(...(await here(`${name}-${locale}`)).map((key) => `${name}-${locale}: ${key}`))
        } finally {
          await close()
        }
      }
      await session.value(() => window.__e2eStores.setLocale('en'))
      await session.setWindowRect(LOOK_SIZES[0])
      return keys
    },
    note: (name, keys) => seen.set(name, keys),
    rawKeys() {
      if (!seen.size) throw new Error('no look at the page was taken, so there is nothing to check')
      return [...seen].flatMap(([name, keys]) => keys.map((key) => `${name}: ${key}`))
    },
  }
}

// A fresh page in the given language, up once `readyCss` is shown; the link goes with the old page.
// pageScripts run again on the new page.
export async function reloadInLocale(session, locale, { readyCss, pageScripts = [], attempts = 3 } = {}) {
  await reloadPage(session, "localStorage.setItem('locale', arguments[0])", [locale])
  const up = await frameUp(session, { locale, readyCss }).catch(() => false)
  if (!up) {
    if (attempts <= 1) throw new Error(`the page did not come up in ${locale}`)
    return reloadInLocale(session, locale, { readyCss, pageScripts, attempts: attempts - 1 })
  }
  for (const script of pageScripts) await session.executeScript(script)
  await dialogLayerUp(session)
}

// The frame mounts its dialog layer (GlobalDialog and the other overlays) on one timer and installs its
// notices and set-up prompt on a second, due a moment later; this waits for the layer, then past the
// second timer. A page that never shows the layer is waited for no longer than a fixed pause would be.
const NOTICES_AFTER_OVERLAYS_MS = 300
export function dialogLayerUp(session, { ms = 2500 } = {}) {
  return session.executeAsync(`
    const [ms, after, done] = arguments
    const find = (vnode) => {
      if (!vnode || typeof vnode !== 'object') return false
      const c = vnode.component
      if (c) return c.type.__name === 'GlobalDialog' || c.type.name === 'GlobalDialog' || find(c.subTree)
      return Array.isArray(vnode.children) && vnode.children.some(find)
    }
    const end = performance.now() + ms
    const poll = () => {
      if (find(document.querySelector('#app')?._vnode) || performance.now() > end) setTimeout(() => done(null), after)
      else setTimeout(poll, 50)
    }
    poll()
  `, [ms, NOTICES_AFTER_OVERLAYS_MS], { timeoutMs: ms + DEFAULT_CALL_TIMEOUT_MS })
}

// Screenshot, console log and driver log of a failed test, under build/e2e/.
export async function saveArtifacts(name, session, driver) {
  mkdirSync(ARTIFACTS_DIR, { recursive: true })
  const stem = join(ARTIFACTS_DIR, `${name.replace(/[^A-Za-z0-9._-]+/g, '_').slice(0, 100)}-${Date.now()}`)
  const saved = []
  const attempt = async (what, fn) => {
    try {
      await fn()
      saved.push(what)
    } catch (e) {
      writeFileSync(`${stem}.${what}.failed.txt`, String(e?.stack || e))
    }
  }
  await attempt('png', async () => writeFileSync(`${stem}.png`, await session.screenshot({ timeoutMs: 5000 })))
  await attempt('console', async () => writeFileSync(`${stem}.console.json`, JSON.stringify(await session.consoleLog(), null, 2)))
  if (driver && existsSync(driver.logFile)) await attempt('log', async () => copyFileSync(driver.logFile, `${stem}.driver.log`))
  return { stem, saved }
}

// A driver call with no answer at all is a window that stopped: umockdev's preload, which the serial
// stand-in needs, also reaches WebKit's processes and can now and then leave the page's thread stuck.
const LOST_WINDOW = /invalid session id|Could not parse script result|page crash|ECONNREFUSED|socket hang up|no answer within/i

// The WebKit helper processes the program started, as "name pid".
export function webProcesses(pid) {
  const found = []
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8')
      const [, name, rest] = stat.match(/^\d+ \((.*)\) (.*)$/s)
      if (Number(rest.split(' ')[1]) === pid) found.push(`${name} ${entry}`)
    } catch {
      // gone meanwhile
    }
  }
  return found
}

// Whether the program still runs, the end of the driver's log and the stacks of any core left behind.
export function lostWindowReport(app) {
  const lines = [app.pid ? `the program (pid ${app.pid}) ${isAlive(app.pid) ? 'still runs' : 'has ended'}` : 'no program pid']
  if (app.pid && isAlive(app.pid)) lines.push(`its web processes: ${webProcesses(app.pid).join(', ') || 'none'}`)
  if (app.driver?.logFile && existsSync(app.driver.logFile)) {
    lines.push('--- end of the driver log ---', ...readFileSync(app.driver.logFile, 'utf8').split('\n').slice(-40))
  }
  const dir = app.driver?.dir
  const cores = dir && existsSync(dir) ? readdirSync(dir).filter((f) => /^core(\.\d+)?$/.test(f)) : []
  for (const core of cores) {
    const file = join(dir, core)
    const exe = (() => {
      try {
        return execFileSync('gdb', ['-batch', '-ex', 'info proc exe', '-c', file], { encoding: 'utf8', timeout: 30000, stdio: ['ignore', 'pipe', 'ignore'] })
          .match(/Core was generated by `([^ `']+)/)?.[1]
      } catch {
        return null
      }
    })()
    lines.push(`--- ${core}${exe ? ` of ${exe}` : ''} ---`)
    try {
      // The crashed thread first: the rest are cut at 200 lines.
      const out = execFileSync('gdb', ['-batch', '-ex', 'bt 40', '-ex', 'thread apply all bt 25', ...(exe ? [exe] : []), '-c', file],
        { encoding: 'utf8', timeout: 60000, maxBuffer: 64 * 1024 * 1024, stdio: ['ignore', 'pipe', 'ignore'] })
      lines.push(...out.split('\n').filter((l) => /^(#|Thread|Program terminated)/.test(l)).slice(0, 200))
    } catch (err) {
      lines.push(`gdb: ${err.message.split('\n')[0]}`)
    }
  }
  if (!cores.length) lines.push('no core file')
  return lines.join('\n')
}

// The runner (run.mjs) gives a file whose window was lost a second run.
function markLostWindow(name) {
  if (process.env.PELLAN_E2E_LOST_WINDOW_MARK) appendFileSync(process.env.PELLAN_E2E_LOST_WINDOW_MARK, `${name}\n`)
}

// Wraps a test body: on failure saves the artifacts of getApp()'s window, then fails.
export function savingArtifacts(getApp, body) {
  return async (t) => {
    try {
      await body(t)
    } catch (e) {
      const app = getApp()
      if (app) {
        const { stem } = await saveArtifacts(t.name, app.session, app.driver)
        e.message += `\n(artifacts: ${stem}.*)`
        // A window that died says why only in the driver's log and the program's core, which CI does not keep.
        if (LOST_WINDOW.test(e.message)) {
          e.message += `\n${lostWindowReport(app)}`
          markLostWindow(t.name)
        }
      }
      throw e
    }
  }
}

// Page helper: window.__e2eExposed(name) gives what the first mounted component of that name
// exposes (defineExpose), found through the app's component tree (a built page has no devtools links).
export const EXPOSED_HELPER = `
if (!window.__e2eExposed) {
  const find = (vnode, name) => {
    if (!vnode || typeof vnode !== 'object') return null
    const c = vnode.component
    if (c) return c.type.__name === name || c.type.name === name ? c : find(c.subTree, name)
    if (vnode.suspense) return find(vnode.suspense.activeBranch, name)
    if (Array.isArray(vnode.children)) {
      for (const child of vnode.children) {
        const found = find(child, name)
        if (found) return found
      }
    }
    return null
  }
  window.__e2eExposed = (name) => {
    return find(document.querySelector('#app')._vnode, name)?.exposed ?? null
  }
}
`

// Page call (the page has STORE_HELPERS): awaits store(id)[method](...args) and gives { value } (a JSON
// copy, null for nothing) when it resolved, { error } (the message) when it threw or rejected.
export function storeCall(session, id, method, ...args) {
  return session.value({ timeoutMs: 120000 }, async (storeId, name, list) => {
    try {
      const value = await window.__e2eStores.store(storeId)[name](...list)
      return { value: value === undefined ? null : JSON.parse(JSON.stringify(value)) }
    } catch (e) {
      return { error: String(e?.message ?? e) }
    }
  }, id, method, args)
}

// The mission store for page scripts, on STORE_HELPERS: window.__e2eMission.plan({home, items, fence, circle,
// rally}) makes a new local plan (items {command, lat, lng, alt, fields}) and state() reads the store back.
export const MISSION_HELPERS = `${STORE_HELPERS}
if (!window.__e2eMission) {
  const { store } = window.__e2eStores
  const pick = (o, keys) => Object.fromEntries(keys.map((k) => [k, o[k]]))
  window.__e2eMission = {
    // A new local plan: home, items ({command, lat, lng, alt, fields}), fence vertices and circle, rally points.
    plan({ home, items = [], fence = [], circle = 0, rally = [] }) {
      const m = store('mission')
      m.clearMission()
      m.clearFence()
      m.clearRallyPoints()
      if (home) m.setHome(home.lat, home.lng, home.alt)
      for (const it of items) m.addWaypointWithCommand(it.lat, it.lng, it.command, it.alt, it.fields ?? {})
      for (const p of fence) m.addFencePoint(p.lat, p.lng)
      if (circle > 0 && m.setFenceCircle(circle) === false) throw new Error('no fence circle without home')
      for (const p of rally) m.addRallyPoint(p.lat, p.lng, p.alt)
      return window.__e2eMission.state()
    },
    state() {
      const m = store('mission')
      return {
        items: m.items.map((it) => pick(it, ['seq', 'command', 'frame', 'lat', 'lng', 'alt', 'param1', 'param2', 'param3', 'param4', 'autocontinue'])),
        home: m.homePosition ? { ...m.homePosition } : null,
        vehicleHome: m.vehicleHome ? { ...m.vehicleHome } : null,
        homeMoveOnUpload: m.homeMoveOnUpload ? { ...m.homeMoveOnUpload } : null,
        fencePoints: m.fencePoints.map((p) => ({ lat: p.lat, lng: p.lng })),
        fenceCircleRadius: m.fenceCircleRadius,
        rallyPoints: m.rallyPoints.map((p) => ({ lat: p.lat, lng: p.lng, alt: p.alt })),
        currentWaypoint: m.currentWaypoint,
        loading: m.loading,
        uploading: m.uploading,
        error: m.error,
      }
    },
  }
}
`
