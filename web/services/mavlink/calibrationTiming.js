// How long the calibration commands wait for the vehicle, shared by the service's own calibration
// operations and the firmware plugins' calibration adapters.
//
//   service._sendCommandAck(MAV_CMD_PREFLIGHT_CALIBRATION, 0, 0, 0, 0, 2, 0, 0, ANSWERED_WHEN_DONE)
//
// Every calibration command goes out once: a resent start restarts the run the vehicle is in, and a
// resent position confirmation can confirm a position the vehicle has not reached yet. Each waits
// longer than the part of the run that comes before its answer.

// Commands the vehicle answers as soon as it has taken them (the run reports by itself afterwards).
export const ANSWERED_AT_ONCE = Object.freeze({ retries: 0, timeoutMs: 5000 })

// Level and barometer: answered when the vehicle is done (a few seconds); IN_PROGRESS waits on.
export const ANSWERED_WHEN_DONE = Object.freeze({ retries: 0, timeoutMs: 10000 })

// The motor-interference measurement runs at most this long before the program ends it.
export const COMPASSMOT_LIMIT_MS = 120000

// Its start is answered only after the program's ending acknowledgement, so the wait covers the
// limit, the ending's own 3 s and some room; an IN_PROGRESS must not shorten it.
export const COMPASSMOT_START = Object.freeze({ retries: 0, timeoutMs: COMPASSMOT_LIMIT_MS + 10000, progressTimeoutMs: COMPASSMOT_LIMIT_MS + 10000 })

// A calibration set through a parameter (ESC_CALIBRATION): one write, taken when the vehicle echoes it.
export const CALIBRATION_PARAM_WRITE = Object.freeze({ retries: 0, timeoutMs: 3000 })
