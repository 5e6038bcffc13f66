// A stand-in for the back-end client's NTRIP members in tests: commands are mocks, events are fired by hand.
import { vi } from 'vitest'

const EVENTS = ['onNtripData', 'onNtripError', 'onNtripClosed']

export function createFakeNtripApi({ isDesktop = true } = {}) {
  const subscribers = new Map(EVENTS.map((member) => [member, new Set()]))
  const api = {
    isDesktop,
    ntripConnect: vi.fn(async () => '1'),
    ntripSendGga: vi.fn(async () => null),
    ntripClose: vi.fn(async () => null),
    serialList: vi.fn(async () => []),
  }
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
  api.subscriberCounts = () => EVENTS.map((member) => subscribers.get(member).size)
  return api
}

// A vehicle link that records every GPS_RTCM_DATA it is handed.
export function createFakeMavlink({ running = true } = {}) {
  const sent = []
  return {
    isRunning: running,
    sent,
    sendGpsRtcmPieces: vi.fn((pieces) => {
      for (const { flags, len, data } of pieces) sent.push({ flags, len, data: Uint8Array.from(data) })
    }),
  }
}

export function deferred() {
  let resolve
  let reject
  const promise = new Promise((res, rej) => {
    resolve = res
    reject = rej
  })
  return { promise, resolve, reject }
}
