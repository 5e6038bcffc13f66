// The MAVLink service: the command-acknowledgement listeners the frame registers.
const commandAckListeners = new Set()

export const mavlinkService = {
  addCommandAckListener(fn) {
    commandAckListeners.add(fn)
  },
  removeCommandAckListener(fn) {
    commandAckListeners.delete(fn)
  },
  // {command, result, progress} of a COMMAND_ACK that was not ACCEPTED, or result -1 on a time-out.
  notifyCommandAck(ack) {
    for (const fn of [...commandAckListeners]) {
      try {
        fn(ack)
      } catch {
        // One listener's failure must not keep the acknowledgement from the others.
      }
    }
  },
}

export default mavlinkService
