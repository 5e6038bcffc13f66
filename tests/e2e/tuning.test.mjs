// The PID tuning page and the PX4 setup page in the real window, by clicks and keys against the test
// vehicle: gains moved by keys, the simulated curves, the live stream and its return to the default;
// a PX4 airframe and its reboot, a motor test confirmed, stopped and left mid-spin. The paths live in
// tests/e2e/tuning/. TUNING_WALKS=px4 runs only the named walks.

import { describeWalks } from './walks.mjs'
import * as pid from './tuning/pid.mjs'
import * as px4 from './tuning/px4.mjs'

describeWalks('PID tuning and PX4 setup in the real window', {
  prefix: 'tuning',
  walks: { pid, px4 },
  only: process.env.TUNING_WALKS,
})
