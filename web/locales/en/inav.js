// Texts of the INAV side; the INAV pages add theirs with their issue.
import status from './inav/status.js'
import wizard from './inav/wizard.js'
import calibration from './inav/calibration.js'
import mag from './inav/mag.js'
import sensors from './inav/sensors.js'
import ports from './inav/ports.js'
import configuration from './inav/configuration.js'
import gps from './inav/gps.js'
import receiver from './inav/receiver.js'
import auxiliary from './inav/auxiliary.js'
import adjustments from './inav/adjustments.js'
import outputs from './inav/outputs.js'
import failsafe from './inav/failsafe.js'
import mixer from './inav/mixer.js'
import pidTuning from './inav/pidTuning.js'
import programming from './inav/programming.js'
import ledStrip from './inav/ledStrip.js'
import logging from './inav/logging.js'
import advancedTuning from './inav/advancedTuning.js'
export default {
  connection: {
    firmwareIncompatible: {
      title: 'Unsupported INAV firmware',
      tooOld: 'This flight controller runs INAV {version}. This program supports INAV {min} up to below {max}: please update the firmware. The link will be closed.',
      tooNew: 'This flight controller runs INAV {version}, which is newer than this program supports (INAV {min} up to below {max}). Please update the program. The link will be closed.',
    },
  },
  nav: {
    status: 'Setup',
    calibration: 'Calibration',
    mixer: 'Mixer',
    outputs: 'Outputs',
    ports: 'Ports',
    configuration: 'Configuration',
    failsafe: 'Failsafe',
    pidTuning: 'PID Tuning',
    advancedTuning: 'Advanced Tuning',
    programming: 'Programming',
    receiver: 'Receiver',
    auxiliary: 'Modes',
    adjustments: 'Adjustments',
    gps: 'GPS',
    magnetometer: 'Compass',
    missionControl: 'Mission Control',
    osd: 'OSD',
    ledStrip: 'LED Strip',
    sensors: 'Sensors',
    logging: 'Logging',
    onboardLogging: 'Blackbox',
    cli: 'CLI',
  },
  reboot: {
    title: 'Rebooting flight controller',
    desc: 'Reboot command sent. Waiting for the FC to come back online and re-handshake...',
  },
  save: {
    title: 'Saving',
    desc: 'Writing configuration to the flight controller...',
  },
  pageLoading: {
    title: 'Loading',
    desc: 'Fetching configuration from the flight controller...',
  },
  common: {
    ok: 'OK',
    armedRefused: 'The flight controller is armed. Disarm it first: nothing was sent.',
    armedTooltip: 'Disarm the flight controller first.',
    statusFailed: 'Could not read whether the flight controller is armed, so nothing was sent: {error}',
    unsavedTitle: 'Unsaved changes',
    unsavedBody: 'This page has changes that are not saved to the flight controller. Discard them and leave?',
    stay: 'Stay',
    discard: 'Discard',
    retry: 'Retry',
  },
  status, wizard, calibration, mag, sensors, ports, configuration,
  gps, receiver, auxiliary, adjustments, outputs, failsafe, mixer,
  pidTuning, programming, ledStrip, logging, advancedTuning,
}
