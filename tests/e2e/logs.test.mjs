// The onboard logs in the real window, in one launch: the Data Logs page against the test vehicle's
// log server (list, downloads through the save dialog's stand-in, Cancel, an armed vehicle, Analyze),
// then the log analysis page on a generated log, its map on the tile stand-in. The paths live in
// tests/e2e/logs/. LOGS_WALKS=download runs only the named walks.

import { after } from 'node:test'

import { startTileServer } from '../peers/maps/tiles.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import * as analysis from './logs/analysis.mjs'
import * as download from './logs/download.mjs'
import { describeWalks } from './walks.mjs'

const TILES_LIFETIME_MS = 10 * 60 * 1000

const ca = makeTestCa()
const tiles = await startTileServer({ tls: ca, lifetimeMs: TILES_LIFETIME_MS })
analysis.setTiles?.(tiles)
after(() => {
  tiles.stop()
  ca.remove()
  download.removeFiles()
})

describeWalks('onboard logs in the real window', {
  prefix: 'logs',
  walks: { download, analysis },
  only: process.env.LOGS_WALKS,
  launchOptions: { saveDialog: true, certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }] },
})
