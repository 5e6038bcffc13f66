// Client of the back end's Bluetooth Remote ID scanner: starts and stops the scan and hands the
// ASTM F3411 messages of each advertisement's 0xFFFA service data to the discovery store.
//
//   ridBleScanner.setStore({ ingestBle })   // the discovery store, by its showNearby()
//   await ridBleScanner.start()
import { desktopAPI } from '../desktopAPI.js'
import { decodeOdidFrames } from './odid.js'

export const BLE_RID_UNSUPPORTED = 'BLE Remote ID scan requires the desktop client'

const RID_SERVICE_UUIDS = new Set(['fffa', '0000fffa', '0000fffa-0000-1000-8000-00805f9b34fb'])
// Service data: application code, message counter, then the message or pack.
const SERVICE_DATA_HEADER = 2

export function createRidBleScanner({ api = () => globalThis.window?.desktopAPI ?? desktopAPI } = {}) {
  let store = null
  let onError = null
  let offData = null
  let offError = null
  // After a scan that ended by itself the back end may still count it as running: start it afresh.
  let ended = false

  const scanner = {
    running: false,
    packetCount: 0,

    get isSupported() {
      const bridge = api()
      return Boolean(bridge?.isDesktop && typeof bridge.ridbleStart === 'function')
    },

    setStore(discovery) {
      store = discovery ?? null
    },

    setErrorHandler(handler) {
      onError = handler ?? null
    },

    async start() {
      if (!scanner.isSupported) throw new Error(BLE_RID_UNSUPPORTED)
      if (scanner.running) return
      const bridge = api()
      unsubscribe()
      offData = bridge.onRidbleData((advertisement) => handleAdvertisement(advertisement))
      offError = bridge.onRidbleError((text) => {
        // Every scanner failure ends its scan.
        scanner.running = false
        ended = true
        unsubscribe()
        onError?.(String(text))
      })
      try {
        if (ended) await bridge.ridbleStop().catch(() => {})
        ended = false
        const status = await bridge.ridbleStart()
        // A failure may be told before the answer of the start it ended.
        scanner.running = Boolean(status?.running) && !ended
        scanner.packetCount = 0
      } catch (error) {
        unsubscribe()
        throw error
      }
    },

    async stop() {
      unsubscribe()
      if (scanner.isSupported) {
        try {
          await api().ridbleStop()
        } catch {
          // stopping what is not there is no failure
        }
      }
      ended = false
      scanner.running = false
    },
  }

  function unsubscribe() {
    offData?.()
    offError?.()
    offData = null
    offError = null
  }

  function handleAdvertisement(advertisement) {
    if (!store || !advertisement) return
    const entry = advertisement.serviceData?.find((e) => RID_SERVICE_UUIDS.has(String(e?.uuid).toLowerCase()))
    if (!entry?.data?.length) return
    const bytes = entry.data instanceof Uint8Array ? entry.data : Uint8Array.from(entry.data)
    const messages = decodeOdidFrames(bytes.subarray(SERVICE_DATA_HEADER))
    if (!messages.length) return
    scanner.packetCount += 1
    const key = advertisement.id || advertisement.address || advertisement.localName || 'ble'
    try {
      store.ingestBle(messages, key)
    } catch (error) {
      onError?.(String(error?.message ?? error))
    }
  }

  return scanner
}

export const ridBleScanner = createRidBleScanner()
export default ridBleScanner
