// A stand-in for the back-end client in tests: commands are mocks, events are fired by hand.
import { vi } from 'vitest'

const COMMANDS = ['serialList', 'serialOpen', 'serialWrite', 'serialClose', 'tcpConnect', 'udpBind', 'netWrite', 'netClose',
  'bleConnect', 'bleWrite', 'bleClose']
const EVENTS = ['onSerialData', 'onSerialError', 'onSerialClosed', 'onNetData', 'onNetError', 'onNetClosed',
  'onBleData', 'onBleError', 'onBleClosed']

export function createFakeDesktopApi() {
  const subscribers = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = { isDesktop: true }
  for (const command of COMMANDS) api[command] = vi.fn(async () => null)
  for (const member of EVENTS) {
    api[member] = vi.fn((callback) => {
      const entry = { callback }
      subscribers.get(member).add(entry)
      return () => subscribers.get(member).delete(entry)
    })
  }
  api.fire = (member, ...args) => {
    for (const { callback } of [...subscribers.get(member)]) callback(...args)
  }
  api.subscriberCount = (member) => subscribers.get(member).size
  return api
}

// A promise with its settle functions, for answers that arrive when the test says so.
export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
