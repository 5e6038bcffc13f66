// The quick setup wizard and the radio page in the real window, by clicks and keys against the test
// vehicle: the set-up prompt's way in, a copter's wizard through its pickers, the write and its
// reboot, a rover's steps; a radio calibration against a scripted sweep and a receiver preset. The
// paths live in tests/e2e/quick_setup/. QUICK_SETUP_WALKS=radio runs only the named walks.

import { describeWalks } from './walks.mjs'
import * as radio from './quick_setup/radio.mjs'
import * as wizard from './quick_setup/wizard.mjs'

describeWalks('quick setup and radio in the real window', {
  prefix: 'quick-setup',
  walks: { wizard, radio },
  only: process.env.QUICK_SETUP_WALKS,
  // The set-up prompt may appear: a vehicle lacking its basic setup is how users find the wizard.
  launchOptions: { storage: { 'quickSetup.promptDismissed': null } },
})
