// The INAV tuning and logging pages in the real window against the test flight controller over TCP: PID
// tuning with Ez Tune, programming (logic conditions, programming PIDs, status and GVARs), the LED strip,
// data logging to a file, onboard logging (blackbox, dataflash download and erase) and advanced tuning,
// each walked by clicks, drags and keys; every page and dialog is looked at in English and Chinese. The
// paths of each page live in tests/e2e/inav/ beside the other INAV pages'.
//
// INAV_TUNING_WALKS=programming,logging runs only the named pages' paths (for work on one page).

import * as advancedTuning from './inav/advancedTuning.mjs'
import { describeInavWalks } from './inav/inavWalks.mjs'
import * as ledStrip from './inav/ledStrip.mjs'
import * as logging from './inav/logging.mjs'
import * as pidTuning from './inav/pidTuning.mjs'
import * as programming from './inav/programming.mjs'

// A configured board (no welcome wizard); each walk sets the state its page needs and leaves the
// controller disarmed. The logging pages save through the save dialog, which the stand-in answers as
// each path says.
describeInavWalks('the INAV tuning and logging pages in the real window', {
  walks: { pidTuning, programming, ledStrip, logging, advancedTuning },
  only: process.env.INAV_TUNING_WALKS,
  prepare: async () => ({ launchOptions: { saveDialog: true } }),
})
