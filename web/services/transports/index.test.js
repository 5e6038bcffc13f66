import { afterEach, describe, expect, it, vi } from 'vitest'

// The table is fixed when the module loads, so each host gets a fresh copy of the module.
async function loadFor({ desktop, userAgent }) {
  vi.resetModules()
  if (desktop) window.__PELLAN__ = {}
  vi.stubGlobal('navigator', { userAgent, maxTouchPoints: 0 })
  return import('./index.js')
}

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15'
const IPHONE = 'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15'

afterEach(() => {
  delete window.__PELLAN__
  vi.unstubAllGlobals()
})

describe('transport table', () => {
  it.each([
    ['the desktop shell', { desktop: true, userAgent: LINUX },
      { serial: 'DesktopSerialTransport', bluetooth: 'DesktopBluetoothTransport', tcp: 'TcpTransport', udp: 'UdpTransport' }],
    ['a plain browser', { desktop: false, userAgent: LINUX },
      { serial: 'WebSerialTransport', bluetooth: 'WebBluetoothTransport', tcp: 'TcpTransport', udp: 'UdpTransport' }],
    ['a plain browser on iOS', { desktop: false, userAgent: IPHONE },
      { bluetooth: 'WebBluetoothTransport', tcp: 'TcpTransport', udp: 'UdpTransport' }],
  ])('in %s', async (_, host, expected) => {
    const { TRANSPORTS, createTransport } = await loadFor(host)
    expect(Object.fromEntries(Object.entries(TRANSPORTS).map(([type, Kind]) => [type, Kind.name]))).toEqual(expected)
    for (const [type, name] of Object.entries(expected)) expect(createTransport(type).constructor.name).toBe(name)
  })

  it('keeps the table the module was loaded with when the host changes later', async () => {
    const { TRANSPORTS } = await loadFor({ desktop: false, userAgent: LINUX })
    window.__PELLAN__ = {}
    expect(TRANSPORTS.serial.name).toBe('WebSerialTransport')
  })

  it.each([
    ['websocket', LINUX],
    ['serial', IPHONE],
    ['toString', LINUX],
  ])('refuses the unknown type %s', async (type, userAgent) => {
    const { createTransport } = await loadFor({ desktop: false, userAgent })
    expect(() => createTransport(type)).toThrow(`Unknown transport: ${type}`)
  })

  it('gives a new transport each time', async () => {
    const { createTransport } = await loadFor({ desktop: true, userAgent: LINUX })
    expect(createTransport('tcp')).not.toBe(createTransport('tcp'))
  })
})
