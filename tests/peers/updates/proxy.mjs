// Debian's tinyproxy as the test's HTTP proxy: its own config in the test folder (127.0.0.1, a free
// port, CONNECT to any port, log in the folder), run in the foreground and stopped by its pid. The log
// shows what went through it: "Request ... GET http://..." for plain requests, "CONNECT" for tunnels.
//
// Command line (for the native tests): node proxy.mjs --dir <folder> prints one JSON line
// { url, port, logFile } and runs until stdin closes or SIGTERM.
import { spawn } from 'node:child_process'
import { existsSync, readFileSync, writeFileSync } from 'node:fs'
import { createConnection, createServer } from 'node:net'
import { join } from 'node:path'
import { pathToFileURL } from 'node:url'

const START_TIMEOUT_MS = 5000
export const DEFAULT_PROXY_LIFETIME_MS = 10 * 60 * 1000

// Resolves to { url, port, log() -> the log's text, stop() }.
export async function startProxy({ dir, lifetimeMs = DEFAULT_PROXY_LIFETIME_MS }) {
  const port = await freePort()
  const logFile = join(dir, 'tinyproxy.log')
  const config = join(dir, 'tinyproxy.conf')
  // No ConnectPort line: tinyproxy then allows CONNECT to every port (the stand-ins use free ones).
  writeFileSync(config, [
    `Port ${port}`,
    'Listen 127.0.0.1',
    'Timeout 60',
    `LogFile "${logFile}"`,
    'LogLevel Info',
    'MaxClients 20',
    'Allow 127.0.0.1',
    'DisableViaHeader Yes',
    '',
  ].join('\n'))
  writeFileSync(logFile, '')
  const child = spawn('tinyproxy', ['-d', '-c', config], { stdio: ['ignore', 'ignore', 'pipe'] })
  let stderr = ''
  child.stderr.on('data', (d) => { stderr += d })
  const exited = new Promise((resolve) => child.once('exit', resolve))
  const spawnError = new Promise((resolve) => child.once('error', resolve))

  const stop = async () => {
    clearTimeout(lifetime)
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(child.pid, 'SIGTERM')
      await exited
    }
  }
  const lifetime = setTimeout(stop, lifetimeMs)
  lifetime.unref()

  const deadline = Date.now() + START_TIMEOUT_MS
  for (;;) {
    const failed = await Promise.race([spawnError, exited.then(() => new Error(`tinyproxy exited: ${stderr}`)),
      new Promise((resolve) => setTimeout(resolve, 50, null))])
    if (failed) {
      clearTimeout(lifetime)
      throw new Error(`tinyproxy could not start (the Makefile's set-up installs it): ${failed.message}`)
    }
    if (await accepts(port)) break
    if (Date.now() > deadline) {
      await stop()
      throw new Error(`tinyproxy did not listen within ${START_TIMEOUT_MS} ms: ${stderr}`)
    }
  }
  return {
    url: `http://127.0.0.1:${port}`,
    port,
    pid: child.pid,
    log: () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : ''),
    stop,
  }
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer()
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address()
      server.close(() => resolve(port))
    })
  })
}

function accepts(port) {
  return new Promise((resolve) => {
    const socket = createConnection({ host: '127.0.0.1', port })
    socket.once('connect', () => { socket.destroy(); resolve(true) })
    socket.once('error', () => resolve(false))
  })
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  const at = process.argv.indexOf('--dir')
  if (at < 0) {
    process.stderr.write('usage: node proxy.mjs --dir <folder>\n')
    process.exit(2)
  }
  const dir = process.argv[at + 1]
  const proxy = await startProxy({ dir })
  const quit = async () => {
    await proxy.stop()
    process.exit(0)
  }
  process.on('SIGTERM', quit)
  process.stdin.on('end', quit)
  process.stdin.resume()
  process.stdout.write(JSON.stringify({ url: proxy.url, port: proxy.port, logFile: join(dir, 'tinyproxy.log') }) + '\n')
}
