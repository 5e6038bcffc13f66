// The MAVLink messages a store reads, as a table in the store's own file, and its subscription.
//
//   export const MISSION_READS = { MISSION_CURRENT: ['onMissionCurrent', (msg) => [msg.seq]] }
//   const end = subscribeReads(mavlinkService, missionStore, MISSION_READS)
//
// reads: message name -> [method, arguments(msg, sysid, target)]; arguments null pass the message by.
// Only the messages whose method the target has are subscribed, so a store holding none of them
// takes nothing, and one that gains a method starts taking its message.

export function subscribeReads(service, target, reads, options) {
  const names = Object.keys(reads).filter((name) => typeof target[reads[name][0]] === 'function')
  return service.subscribe(names, (msg, device, sysid) => {
    const [method, args] = reads[msg.name]
    const values = args(msg, sysid, target)
    if (values) target[method](...values)
  }, options)
}
