// The telemetry-stream requests of the two firmware families, as operations of the MAVLink service:
// ArduPilot is driven by REQUEST_DATA_STREAM groups, PX4 by per-message intervals.
//
//   Object.assign(service, createStreamOperations(service))
//   service.requestDataStreams()
//   service._setMessageInterval(30, 100000)

// ArduPilot stream groups, requested in this order.
export const ARDUPILOT_DATA_STREAMS = [
  { name: 'RAW_SENSORS', id: 1, rate: 2 },
  { name: 'EXTENDED_STATUS', id: 2, rate: 2 },
  { name: 'RC_CHANNELS', id: 3, rate: 2 },
  { name: 'POSITION', id: 6, rate: 2 },
  { name: 'EXTRA1', id: 10, rate: 4 },
  { name: 'EXTRA2', id: 11, rate: 2 },
  { name: 'EXTRA3', id: 12, rate: 2 },
]

// PX4 messages and their rates (Hz), requested in this order.
export const PX4_MESSAGE_INTERVALS = [
  { name: 'HEARTBEAT', id: 0, rate: 1 },
  { name: 'SYS_STATUS', id: 1, rate: 2 },
  { name: 'BATTERY_STATUS', id: 147, rate: 2 },
  { name: 'GPS_RAW_INT', id: 24, rate: 2 },
  { name: 'ATTITUDE', id: 30, rate: 10 },
  { name: 'GLOBAL_POSITION_INT', id: 33, rate: 4 },
  { name: 'VFR_HUD', id: 74, rate: 4 },
  { name: 'RC_CHANNELS', id: 65, rate: 2 },
  { name: 'SERVO_OUTPUT_RAW', id: 36, rate: 2 },
  { name: 'HOME_POSITION', id: 242, rate: 0.5 },
  { name: 'EXTENDED_SYS_STATE', id: 245, rate: 1 },
].map((m) => ({ ...m, intervalUs: Math.round(1e6 / m.rate) }))

export const MAV_CMD_SET_MESSAGE_INTERVAL = 511

// service: the MAVLink service's `_send`({name, ...fields}), `_target`() and `_sendCommand`(command, p1..p7).
export function createStreamOperations(service) {
  const setStreamRate = (streamId, rate) => {
    service._send({ name: 'REQUEST_DATA_STREAM', ...service._target(), req_stream_id: streamId, req_message_rate: rate, start_stop: 1 })
  }
  return {
    setStreamRate,
    requestDataStreams() {
      for (const stream of ARDUPILOT_DATA_STREAMS) setStreamRate(stream.id, stream.rate)
    },
    // Untracked: PX4 answers each with a COMMAND_ACK nobody waits for.
    _setMessageInterval(messageId, intervalUs) {
      service._sendCommand(MAV_CMD_SET_MESSAGE_INTERVAL, messageId, intervalUs, 0, 0, 0, 0, 0)
    },
  }
}
