// The MAVLink messages a DroneCAN service reads (see ../mavlink/messageReads.js): the CAN frames the
// vehicle forwards and the answer to the command that starts the forwarding. The DroneCAN page
// brings the service with handleCanFrame(msg, isFd) and onCanForwardAck(result).
const MAV_CMD_CAN_FORWARD = 32000

export const DRONECAN_READS = {
  COMMAND_ACK: ['onCanForwardAck', (msg) => (msg.command === MAV_CMD_CAN_FORWARD ? [msg.result] : null)],
  CAN_FRAME: ['handleCanFrame', (msg) => [msg, false]],
  CANFD_FRAME: ['handleCanFrame', (msg) => [msg, true]],
}
