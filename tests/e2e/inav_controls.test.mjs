// The INAV control pages in the real window against the test flight controller over TCP: GPS, the
// receiver and its control sticks, modes and adjustments, outputs and the motor test, failsafe and the
// mixer, each walked by clicks, drags and keys; every page and dialog is looked at in English and
// Chinese. The paths of each page live in tests/e2e/inav/ beside the setup pages'.
//
// INAV_CONTROLS_WALKS=receiver,outputs runs only the named pages' paths (for work on one page).
// e2e: runs alone on two cores (its pages poll every 25 to 200 ms, and beside another file there the other's reconnects after reboots miss their time)

import { startTileServer } from '../peers/maps/tiles.mjs'
import { makeTestCa } from '../peers/tls/ca.mjs'
import * as adjustments from './inav/adjustments.mjs'
import * as failsafe from './inav/failsafe.mjs'
import * as gps from './inav/gps.mjs'
import { describeInavWalks } from './inav/inavWalks.mjs'
import * as mixer from './inav/mixer.mjs'
import * as modes from './inav/modes.mjs'
import * as outputs from './inav/outputs.mjs'
import * as receiver from './inav/receiver.mjs'

const PEER_LIFETIME_MS = 15 * 60 * 1000

// A configured board (no welcome wizard); each walk sets the state its page needs and leaves the
// controller disarmed. The GPS page's map draws from the tile stand-in, trusted through its own
// certificate.
describeInavWalks('the INAV control pages in the real window', {
  walks: { gps, receiver, modes, adjustments, outputs, failsafe, mixer },
  only: process.env.INAV_CONTROLS_WALKS,
  prepare: async () => {
    const ca = makeTestCa()
    const tiles = await startTileServer({ tls: ca, lifetimeMs: PEER_LIFETIME_MS })
    const origin = tiles.origin
    return {
      ca,
      tiles,
      launchOptions: {
        certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
        storage: { 'map-services': JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin } }) },
      },
    }
  },
  finish: async ({ tiles, ca }) => {
    await tiles?.stop()
    ca?.remove()
  },
})
