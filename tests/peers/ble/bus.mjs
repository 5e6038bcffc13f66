// The stand-in BlueZ (mock.py) on its private system bus, driven from Node: the program under test gets
// `env` (DBUS_SYSTEM_BUS_ADDRESS); the test adds adapters and devices and reads what the devices saw.
import { spawn } from 'node:child_process'
import { existsSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

const HERE = dirname(fileURLToPath(import.meta.url))
const ROOT = resolve(HERE, '../../..')
// Debian's interpreter: the one on PATH may be another without python3-dbus.
const PYTHON = '/usr/bin/python3'
export const DBUSMOCK_PATH = join(ROOT, 'build/dbusmock/usr/lib/python3/dist-packages')
const START_TIMEOUT_MS = 15000
const COMMAND_TIMEOUT_MS = 60000

export const NORDIC = Object.freeze({
  service: '6e400001-b5a3-f393-e0a9-e50e24dcca9e',
  rx: '6e400002-b5a3-f393-e0a9-e50e24dcca9e',
  tx: '6e400003-b5a3-f393-e0a9-e50e24dcca9e',
})

// Why the mock cannot run here, or null when it can.
export function bleMockMissing() {
  if (!existsSync(PYTHON)) return `${PYTHON} not found`
  if (!existsSync(join(DBUSMOCK_PATH, 'dbusmock'))) return 'python3-dbusmock not unpacked (make setup)'
  return null
}

export function devicePath(address, adapter = 'hci0') {
  return `/org/bluez/${adapter}/dev_${address.toUpperCase().replaceAll(':', '_')}`
}

export async function startBleBus({ lifetimeMs = 20 * 60 * 1000 } = {}) {
  const missing = bleMockMissing()
  if (missing) throw new Error(`mock BlueZ unavailable: ${missing}`)
  const child = spawn(PYTHON, [join(HERE, 'mock.py')], {
    env: { ...process.env, PYTHONPATH: DBUSMOCK_PATH, PYTHONUNBUFFERED: '1' },
    stdio: ['pipe', 'pipe', 'pipe'],
  })
  let stderr = ''
  child.stderr.on('data', (d) => {
    stderr = (stderr + d).slice(-4000)
  })
  const lines = createInterface({ input: child.stdout })
  const waiting = new Map()
  let first = null
  let nextId = 0
  const exited = new Promise((done) => child.once('exit', (code, signal) => done({ code, signal })))
  lines.on('line', (line) => {
    let message
    try {
      message = JSON.parse(line)
    } catch {
      return
    }
    if (!first) {
      first = message
      return
    }
    const entry = waiting.get(message.id)
    if (!entry) return
    waiting.delete(message.id)
    clearTimeout(entry.timer)
    if (message.ok) entry.resolve(message.result)
    else entry.reject(new Error(`mock BlueZ ${entry.cmd}: ${message.error}`))
  })
  exited.then(({ code, signal }) => {
    for (const entry of waiting.values()) {
      clearTimeout(entry.timer)
      entry.reject(new Error(`mock BlueZ exited (${code ?? signal}): ${stderr.trim()}`))
    }
    waiting.clear()
  })

  const address = await new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`mock BlueZ did not start: ${stderr.trim()}`)), START_TIMEOUT_MS)
    lines.once('line', () => {
      clearTimeout(timer)
      if (first?.address) done(first.address)
      else fail(new Error(`mock BlueZ said: ${JSON.stringify(first)}`))
    })
    exited.then(({ code }) => {
      clearTimeout(timer)
      fail(new Error(`mock BlueZ exited (${code}) before it started: ${stderr.trim()}`))
    })
  })
  const lifetime = setTimeout(() => child.kill('SIGTERM'), lifetimeMs)
  lifetime.unref()

  const command = (cmd, args = {}) =>
    new Promise((done, fail) => {
      if (child.exitCode !== null || child.signalCode !== null) {
        fail(new Error('mock BlueZ is not running'))
        return
      }
      const id = ++nextId
      const timer = setTimeout(() => {
        waiting.delete(id)
        fail(new Error(`mock BlueZ ${cmd}: no answer`))
      }, COMMAND_TIMEOUT_MS)
      waiting.set(id, { resolve: done, reject: fail, timer, cmd })
      child.stdin.write(`${JSON.stringify({ ...args, id, cmd })}\n`)
    })

  return {
    address,
    env: { DBUS_SYSTEM_BUS_ADDRESS: address },
    pid: child.pid,
    command,
    addAdapter: (args = {}) => command('adapter', { name: 'hci0', ...args }),
    power: (powered, name = 'hci0') => command('power', { name, powered }),
    addDevice: (args) => command('device', { adapter: 'hci0', ...args }),
    advertise: (path, args) => command('advertise', { path, ...args }),
    writes: (path) => command('writes', { path }),
    notify: (path, data) => command('notify', { path, data: Array.from(data) }),
    flood: (path, count, size) => command('flood', { path, count, size }),
    disconnect: (path) => command('disconnect', { path }),
    state: (path) => command('state', { path }),
    remove: (path) => command('remove', { path }),
    async stop() {
      clearTimeout(lifetime)
      if (child.exitCode !== null || child.signalCode !== null) return
      child.stdin.end()
      const timer = setTimeout(() => child.kill('SIGKILL'), 3000)
      await exited
      clearTimeout(timer)
    },
  }
}
