// The life of a stand-in HTTPS service on 127.0.0.1: it listens on the given port (0 for any), keeps
// its connections so that stop() ends them at once, and stops by itself after its lifetime.
import { createServer as createHttpServer } from 'node:http'
import { createServer } from 'node:https'

// tls: { certPem, keyPem } (./ca.mjs). accept(socket) -> false drops a connection as it comes.
// Resolves to { server, port, origin, sockets, stop }.
// stop() for a server and its open connections (each with destroy()): closes once, whoever asks,
// and by itself after lifetimeMs.
export function stopper(server, connections, lifetimeMs) {
  let stopped = null
  const stop = () => {
    if (!stopped) {
      clearTimeout(lifetime)
      stopped = new Promise((resolve) => {
        server.close(() => resolve())
        for (const connection of connections) connection.destroy()
      })
    }
    return stopped
  }
  const lifetime = setTimeout(stop, lifetimeMs)
  lifetime.unref()
  return stop
}

export function serveHttps({ tls, port = 0, lifetimeMs, handler, accept = () => true, what = 'the server' }) {
  if (!tls?.certPem || !tls?.keyPem) throw new Error(`${what} needs a certificate and its key`)
  const sockets = new Set()
  const server = createServer({ cert: tls.certPem, key: tls.keyPem }, handler)
  server.on('connection', (socket) => {
    if (!accept(socket)) return socket.destroy()
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
  })
  // A client that gives up the handshake (an untrusted certificate) is not the server's failure.
  server.on('tlsClientError', () => {})

  const stop = stopper(server, sockets, lifetimeMs)

  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(port, '127.0.0.1', () => {
      const bound = server.address().port
      resolve({ server, port: bound, origin: `https://127.0.0.1:${bound}`, sockets, stop })
    })
  })
}

// The same handler over plain HTTP on 127.0.0.1 (where a stand-in's redirect down to http: leads).
// Resolves to { port, origin, stop }.
export function servePlain(handler, lifetimeMs) {
  const sockets = new Set()
  const server = createHttpServer(handler)
  server.on('connection', (socket) => {
    sockets.add(socket)
    socket.on('close', () => sockets.delete(socket))
  })
  const stop = stopper(server, sockets, lifetimeMs)
  return new Promise((resolve, reject) => {
    server.once('error', reject)
    server.listen(0, '127.0.0.1', () => {
      const bound = server.address().port
      resolve({ port: bound, origin: `http://127.0.0.1:${bound}`, stop })
    })
  })
}
