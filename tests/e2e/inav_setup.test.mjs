// The INAV setup pages in the real window against the test flight controller over TCP: the status
// page and the welcome wizard, calibration, magnetometer alignment, the live sensors, ports and the
// hardware configuration, each walked by clicks, drags and keys; every page and dialog is looked at
// in English and Chinese. The paths of each page live in tests/e2e/inav/.
//
// INAV_WALKS=ports,configuration runs only the named pages' paths (for work on one page).
// e2e: runs alone on two cores (beside another file there its pages miss their reload times after the reboots)

import * as calibration from './inav/calibration.mjs'
import * as configuration from './inav/configuration.mjs'
import { describeInavWalks } from './inav/inavWalks.mjs'
import * as lossy from './inav/lossy.mjs'
import * as magnetometer from './inav/magnetometer.mjs'
import * as ports from './inav/ports.mjs'
import * as sensors from './inav/sensors.mjs'
import * as status from './inav/status.mjs'

// A fresh board: untouched defaults (the wizard opens) and an uncalibrated accelerometer; live sensors
// move, and calibrations end within a second.
describeInavWalks('the INAV setup pages in the real window', {
  walks: { status, calibration, magnetometer, sensors, ports, configuration, lossy },
  only: process.env.INAV_WALKS,
  fc: {
    waves: true,
    calibrationDelayMs: 1000,
    state: {
      settings: { applied_defaults: { value: 0 } },
      calibration: { accPositions: 0, accZero: [0, 0, 0], accGain: [4096, 4096, 4096] },
    },
  },
})
