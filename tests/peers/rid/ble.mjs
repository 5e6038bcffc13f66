// Bluetooth Remote ID broadcasters on the stand-in BlueZ (tests/peers/ble/bus.mjs): each device
// advertises 0xFFFA service data [application code, counter, message or pack], renewed every
// intervalMs with the next message of its cycle and the counter raised, beside other service and
// manufacturer data when given. The adapter is the test's (bus.addAdapter()), or none at all.
//
//   const bus = await startBleBus(); await bus.addAdapter()
//   const air = await startRidBroadcasters(bus, [{ address: 'AA:BB:CC:DD:EE:01', uasId: 'BLE-0001' }])
//   air.advertisements()   // how many were sent
//   await air.stop()
//
// Device: address; name ('' for none); uasId; pack (true: one Message Pack of all parts per
// advertisement, a Bluetooth 5 broadcaster); otherServiceData {uuid: bytes}; manufacturerData
// {companyId: bytes}; serviceUuids (advertised service UUIDs; by default none, as most broadcasters).
import { encodeBasicId, encodeLocation, encodeOperatorId, encodePack, encodeSelfId, encodeSystem, SERVICE_UUID, serviceData } from './odid.mjs'

const DEFAULT_INTERVAL_MS = 250

export async function startRidBroadcasters(bus, devices, { intervalMs = DEFAULT_INTERVAL_MS } = {}) {
  const broadcasters = []
  for (const [i, device] of devices.entries()) {
    const path = await bus.addDevice({ address: device.address, name: device.name ?? '', rssi: -60 - i, profile: 'none' })
    broadcasters.push({ ...device, path, counter: 0, next: 0, messages: cycle(device, i) })
  }
  let sent = 0
  let stopped = false
  let running = Promise.resolve()

  const advertiseAll = async () => {
    for (const b of broadcasters) {
      if (stopped) return
      const payload = b.pack ? encodePack(b.messages) : b.messages[b.next]
      b.next = (b.next + 1) % b.messages.length
      await bus.advertise(b.path, {
        serviceData: { ...(b.otherServiceData ?? {}), [SERVICE_UUID]: serviceData(b.counter, payload) },
        ...(b.manufacturerData ? { manufacturerData: b.manufacturerData } : {}),
        ...(b.serviceUuids ? { uuids: b.serviceUuids } : {}),
      })
      b.counter = (b.counter + 1) & 0xff
      sent += 1
    }
  }
  const timer = setInterval(() => {
    running = running.then(advertiseAll).catch(() => {})
  }, intervalMs)
  timer.unref()
  await advertiseAll()

  return {
    devices: broadcasters.map(({ address, path, uasId }) => ({ address, path, uasId })),
    advertisements: () => sent,
    async stop() {
      stopped = true
      clearInterval(timer)
      await running
    },
  }
}

function cycle(device, i) {
  const uasId = device.uasId ?? `BLE-${String(i + 1).padStart(4, '0')}`
  return [
    encodeBasicId({ idType: 1, uaType: 2, uasId }),
    encodeLocation({ latitude: 47.3977 + i * 0.001, longitude: 8.5456, altGeodetic: 430, speedHorizontal: 5, direction: 45 }),
    encodeSystem({ operatorLatitude: 47.3977, operatorLongitude: 8.5456, classificationType: 1, categoryEu: 1, classEu: 2 }),
    encodeSelfId({ description: `ble ${i + 1}` }),
    encodeOperatorId({ operatorId: `FINBLE${String(i + 1).padStart(4, '0')}` }),
  ]
}
