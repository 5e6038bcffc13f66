// Client of the back end's Remote ID network receiver: starts and stops it and hands each datagram,
// decoded as ASTM F3411 messages or read as JSON, to the discovery store.
//
//   ridNetworkReceiver.setStore({ ingestNetwork })   // the discovery store, by its showNearby()
//   const { port, multicast } = await ridNetworkReceiver.start({ port: 5555, multicast: '224.0.0.1' })
import { desktopAPI } from '../desktopAPI.js'
import { decodeOdidFrames, parseOdidJson } from './odid.js'

export const RID_DEFAULT_PORT = 5555
export const RID_DEFAULT_GROUP = '224.0.0.1'
export const NETWORK_RID_UNSUPPORTED = 'Network RID requires Desktop'

const OPEN_BRACE = 0x7b
const OPEN_BRACKET = 0x5b
const PACK_TYPE = 15
const MAX_DECODED_TYPE = 5

export function createRidNetworkReceiver({ api = () => globalThis.window?.desktopAPI ?? desktopAPI } = {}) {
  let store = null
  let onError = null
  let offData = null
  let offError = null
  let offClosed = null
  // Receivers started on the back end whose "ridnet:closed" has not come yet. The event names no
  // receiver, so one that comes while an older receiver still owes its own is the older one's.
  let unclosed = 0
  let starting = false

  const receiver = {
    running: false,
    config: { port: RID_DEFAULT_PORT, multicast: RID_DEFAULT_GROUP },
    packetCount: 0,

    get isSupported() {
      const bridge = api()
      return Boolean(bridge?.isDesktop && typeof bridge.ridnetStart === 'function')
    },

    setStore(discovery) {
      store = discovery ?? null
    },

    setErrorHandler(handler) {
      onError = handler ?? null
    },

    async start(options = {}) {
      if (!receiver.isSupported) throw new Error(NETWORK_RID_UNSUPPORTED)
      if (receiver.running) await receiver.stop()
      const bridge = api()
      const port = Number(options.port) || receiver.config.port
      const multicast = options.multicast === '' ? null : (options.multicast ?? receiver.config.multicast)
      endDataAndError()
      offData = bridge.onRidnetData((data, rinfo) => handlePacket(data, rinfo))
      offError = bridge.onRidnetError((text) => {
        // An error comes just before its receiver's closed event: an older receiver's is not ours.
        if (unclosed > (starting ? 0 : 1)) return
        receiver.running = false
        onError?.(String(text))
      })
      offClosed ??= bridge.onRidnetClosed(() => {
        unclosed = Math.max(0, unclosed - 1)
        if (unclosed === 0) {
          receiver.running = false
          if (!offData) endClosed()
        }
      })
      let result
      starting = true
      try {
        result = await bridge.ridnetStart({ port, multicast })
      } catch (error) {
        endDataAndError()
        if (unclosed === 0) endClosed()
        throw error
      } finally {
        starting = false
      }
      unclosed += 1
      receiver.config = { port: result?.port ?? port, multicast: result?.multicast ?? null }
      receiver.running = true
      receiver.packetCount = 0
      return { ...receiver.config }
    },

    async stop() {
      if (!receiver.isSupported) return
      endDataAndError()
      // The closed event of the receiver stopped here is still to come: wait for it, so that it is
      // not taken for a later receiver's.
      if (unclosed === 0) endClosed()
      try {
        await api().ridnetStop()
      } catch {
        // stopping what is not there is no failure
      }
      receiver.running = false
    },
  }

  function endDataAndError() {
    offData?.()
    offError?.()
    offData = null
    offError = null
  }

  function endClosed() {
    offClosed?.()
    offClosed = null
  }

  function handlePacket(data, rinfo) {
    if (!store) return
    const address = `${rinfo?.address}:${rinfo?.port}`
    receiver.packetCount += 1
    const bytes = data instanceof Uint8Array ? data : Uint8Array.from(data ?? [])
    const first = firstVisible(bytes)
    if (first === OPEN_BRACE || first === OPEN_BRACKET) {
      const record = parseOdidJson(bytes)
      if (record) {
        store.ingestNetwork(record, address)
        return
      }
    }
    if (bytes.length < 25 || bytes[0] === OPEN_BRACE || bytes[0] === OPEN_BRACKET) return
    const type = bytes[0] >> 4
    if (type > MAX_DECODED_TYPE && type !== PACK_TYPE) return
    const messages = decodeOdidFrames(bytes)
    if (messages.length) store.ingestNetwork(messages, address)
  }

  return receiver
}

// The first byte that is not ASCII white space: JSON senders may lead with a blank or a newline.
function firstVisible(bytes) {
  for (let i = 0; i < bytes.length; i++) {
    const b = bytes[i]
    if (b !== 0x20 && b !== 0x09 && b !== 0x0a && b !== 0x0d) return b
  }
  return -1
}

export const ridNetworkReceiver = createRidNetworkReceiver()
export default ridNetworkReceiver
