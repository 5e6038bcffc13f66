// A pseudo-terminal whose far end is a byte channel in this process. Node has no pty API, so a
// python3 child holds the pty and bridges its master side to the child's stdin and stdout.

import { spawn, spawnSync } from 'node:child_process'

export const DEFAULT_PEER_LIFETIME_MS = 5 * 60 * 1000

// Opens a pty in raw mode. Resolves to { path, send(bytes), onData(fn), offData(fn), close() }:
// the program opens `path`; bytes it writes arrive at onData handlers, and send() writes to it.
export function openPtyBridge({ maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS } = {}) {
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-c', PTY_BRIDGE, String(maxLifetimeMs / 1000)], { stdio: ['pipe', 'pipe', 'inherit'] })
    const handlers = new Set()
    let path = null
    let pending = Buffer.alloc(0)
    // Bytes that arrive before anyone listens are kept for the first listener.
    let early = []
    const deliver = (chunk) => {
      if (early) early.push(chunk)
      else for (const fn of handlers) fn(chunk)
    }
    const listen = (fn) => {
      handlers.add(fn)
      if (early) {
        const kept = early
        early = null
        for (const chunk of kept) fn(chunk)
      }
    }
    child.on('error', reject)
    child.stdin.on('error', () => {})
    child.once('exit', (code) => {
      if (path === null) reject(new Error(`the pty bridge ended before it was ready (${code})`))
    })
    child.stdout.on('data', (chunk) => {
      if (path !== null) {
        deliver(chunk)
        return
      }
      // The first line is the slave's path; anything after it is already data.
      pending = Buffer.concat([pending, chunk])
      const eol = pending.indexOf(0x0a)
      if (eol < 0) return
      path = pending.subarray(0, eol).toString().trim()
      const rest = pending.subarray(eol + 1)
      resolve({
        path,
        send: (bytes) => { if (child.stdin.writable) child.stdin.write(Buffer.from(bytes)) },
        onData: listen,
        offData: (fn) => handlers.delete(fn),
        close: () => close(child),
        exited: new Promise((done) => (child.exitCode !== null ? done() : child.once('exit', () => done()))),
      })
      if (rest.length) deliver(rest)
    })
  })
}

export const hasPtyBridge = () => spawnSync('python3', ['-c', 'import pty'], { stdio: 'ignore' }).status === 0

function close(child) {
  child.stdin.end()
  setTimeout(() => child.kill('SIGKILL'), 2000).unref()
}

// Writes to the master never block: with nobody reading the slave, bytes are lost as on a serial
// line. The slave stays open here so that the program closing it does not hang up the master.
const PTY_BRIDGE = `
import errno, fcntl, os, pty, select, sys, time, tty
master, slave = pty.openpty()
tty.setraw(slave)
tty.setraw(master)
fcntl.fcntl(master, fcntl.F_SETFL, fcntl.fcntl(master, fcntl.F_GETFL) | os.O_NONBLOCK)
out = sys.stdout.buffer
out.write((os.ttyname(slave) + "\\n").encode())
out.flush()
stdin = sys.stdin.fileno()
end = time.time() + float(sys.argv[1])
while time.time() < end:
    ready, _, _ = select.select([master, stdin], [], [], 0.25)
    if stdin in ready:
        data = os.read(stdin, 65536)
        if not data:
            break
        while data:
            try:
                data = data[os.write(master, data):]
            except OSError as e:
                if e.errno not in (errno.EAGAIN, errno.EIO):
                    raise
                break
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            continue
        out.write(data)
        out.flush()
`
