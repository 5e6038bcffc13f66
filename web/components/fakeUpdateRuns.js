// For tests: the events of one update check in the order the back end's worker sends them, as
// [listener member, payload] pairs, so that a test plays a whole check to the page.
import { CLIENT_VERSION } from '../services/desktopAPI.js'

export const RUN_VERSION = '9.9.9'
export const STALL_MS = 30000 // the back end's download gives up after this long without a byte

export const RUN_ERRORS = {
  'refused checksum': 'Update checksum verification failed',
  stall: `No data received for ${STALL_MS / 1000} s; the transfer stalled`,
  'network error': "Couldn't connect to server: Connection refused",
}

// outcome: 'installed' | 'refused checksum' | 'stall' | 'older' | 'network error'. A silent check keeps a
// failure to itself until it has announced its update; a check the user started reports every failure.
export function updateRunEvents(outcome, { silent }) {
  const version = RUN_VERSION
  const installerUrl = `https://updates.test/orvane-pellan-${version}.AppImage`
  const announced = [
    ['onUpdateAvailable', { runtimeVersion: version, version, notes: null, pubDate: null, mandatory: false, installerUrl, silent }],
    ['onUpdateDownloading', { runtimeVersion: version, version, notes: null, size: 1000 }],
    ['onUpdateProgress', { percent: 49, received: 490, total: 1000 }],
  ]
  const done = ['onUpdateProgress', { percent: 100, received: 1000, total: 1000 }]
  switch (outcome) {
    case 'installed':
      return [...announced, done, ['onUpdateReady', { runtimeVersion: version, version, notes: null,
        installerPath: `/cache/updates/orvane-pellan-${version}.AppImage`, installerUrl, installMode: 'installer', mandatory: false }]]
    case 'refused checksum':
      return [...announced, done, ['onUpdateError', RUN_ERRORS[outcome]]]
    case 'stall':
      return [...announced, ['onUpdateError', RUN_ERRORS[outcome]]]
    case 'older':
      return [['onUpdateNone', { version: CLIENT_VERSION, silent }]]
    case 'network error':
      return silent ? [] : [['onUpdateError', RUN_ERRORS[outcome]]]
    default:
      throw new Error(`no such outcome: ${outcome}`)
  }
}
