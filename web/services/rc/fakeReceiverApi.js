// Stand-ins for the tests: the back end's serial commands and events, and the MAVLink service's override send.
import { vi } from 'vitest'

export const PORT_ID = 'serial-7'

// emit('data' | 'error' | 'closed' | 'closeRequested', ...args) delivers an event as the back end would.
export function createFakeReceiverApi({ ports = [] } = {}) {
  const listeners = { data: new Set(), error: new Set(), closed: new Set(), closeRequested: new Set() }
  const listen = (kind) => (fn) => {
    listeners[kind].add(fn)
    return () => listeners[kind].delete(fn)
  }
  return {
    isDesktop: true,
    serialList: vi.fn(async () => ports),
    serialOpen: vi.fn(async () => PORT_ID),
    serialClose: vi.fn(async () => {}),
    onSerialData: listen('data'),
    onSerialError: listen('error'),
    onSerialClosed: listen('closed'),
    onCloseRequested: listen('closeRequested'),
    emit(kind, ...args) {
      for (const fn of [...listeners[kind]]) fn(...args)
    },
    listenerCount: () => Object.values(listeners).reduce((n, set) => n + set.size, 0),
  }
}

// sent: the channel lists of every RC_CHANNELS_OVERRIDE, [] for a release.
export function createFakeOverrideService() {
  return {
    isRunning: true,
    sent: [],
    sendRcChannelsOverride(values) {
      this.sent.push([...values])
    },
  }
}
