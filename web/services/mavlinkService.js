// The MAVLink service: the link life cycle the connection store drives and the
// command-acknowledgement listeners the frame registers.
const commandAckListeners = new Set()

// While running: the link facade and the stores given to start, and the handler subscribed for
// received blocks. No MAVLink is decoded or sent yet, so the handler takes the blocks and drops them.
let session = null

export const mavlinkService = {
  get isRunning() {
    return session !== null
  },
  start(connection, vehiclesStore, parametersStore, logsStore = null, messagesStore = null) {
    this.stop()
    const onData = () => {}
    session = { connection, vehiclesStore, parametersStore, logsStore, messagesStore, onData }
    connection.onData(onData)
  },
  stop() {
    if (!session) return
    session.connection.offData(session.onData)
    session = null
  },
  // After a reconnect of the same link; a decoder keeps no state yet that would need renewing.
  resume() {},
  // Starts a full parameter download for the active device; with nothing sent over the link yet it has no effect.
  requestParamList() {},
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
