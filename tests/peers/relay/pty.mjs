// A pseudo-terminal whose far end is a byte channel in this process. Node has no pty API, so a
// python3 child holds the pty and bridges its master side to the child's stdin and stdout.

import { spawn, spawnSync } from 'node:child_process'

export const DEFAULT_PEER_LIFETIME_MS = 5 * 60 * 1000

// Opens a pty in raw mode. Resolves to { path, send(bytes), onData(fn), offData(fn), close() }:
// the program opens `path`; bytes it writes arrive at onData handlers, and send() writes to it.
// bytesPerSecond (0 = at once): what send() hands over reaches the program no faster than this,
// each byte once its time on the line is over (written in pieces of at most a millisecond's worth),
// as from a UART: 11520 for 115200 baud 8N1.
export function openPtyBridge({ maxLifetimeMs = DEFAULT_PEER_LIFETIME_MS, bytesPerSecond = 0 } = {}) {
  if (!(bytesPerSecond >= 0)) throw new RangeError(`a byte rate of 0 or more, not ${bytesPerSecond}`)
  return new Promise((resolve, reject) => {
    const child = spawn('python3', ['-c', PTY_BRIDGE, String(maxLifetimeMs / 1000), String(bytesPerSecond)],
      { stdio: ['pipe', 'pipe', 'inherit'] })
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
// With a byte rate, bytes from stdin wait in `line` and each goes out once its time on the line is
// over; free_at is when the first of them started on the line.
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
end = time.monotonic() + float(sys.argv[1])
rate = float(sys.argv[2])
line = bytearray()
free_at = 0.0

def to_master(data):
    while data:
        try:
            data = data[os.write(master, data):]
        except OSError as e:
            if e.errno not in (errno.EAGAIN, errno.EIO):
                raise
            break

def due_bytes(now):
    # The bytes of the line whose last bit has left by now.
    return min(len(line), int((now - free_at) * rate + 1e-6))

while time.monotonic() < end:
    timeout = 0.25
    if line:
        # Wake when the whole line is out, or after a millisecond's worth of it.
        timeout = max(0.0, min(free_at + len(line) / rate - time.monotonic(), 0.001))
    ready, _, _ = select.select([master, stdin], [], [], timeout)
    if stdin in ready:
        data = os.read(stdin, 65536)
        if not data:
            break
        if rate > 0:
            if not line:
                free_at = max(free_at, time.monotonic())
            line += data
        else:
            to_master(data)
    if line:
        n = due_bytes(time.monotonic())
        if n:
            to_master(bytes(line[:n]))
            del line[:n]
            free_at += n / rate
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            continue
        out.write(data)
        out.flush()
`
