// The MSP service of the INAV mode: the link life cycle the connection store drives. While running it
// keeps the link facade and the two INAV stores and takes the received blocks; no MSP is spoken yet.
export class MspService {
  constructor() {
    this._link = null
    this._fc = null
    this._session = null
    this._onData = null
  }

  get isRunning() {
    return this._link !== null
  }

  start(link, inavFcStore, inavSessionStore) {
    this.stop()
    this._link = link
    this._fc = inavFcStore
    this._session = inavSessionStore
    this._onData = () => {}
    link.onData(this._onData)
  }

  stop() {
    if (!this._link) return
    this._link.offData(this._onData)
    this._link = null
    this._fc = null
    this._session = null
    this._onData = null
  }

  // After a reconnect of the same link; there is no handshake state yet to repeat.
  resume() {}
}

export const mspService = new MspService()
export default mspService
