// Stick overrides reach the vehicle from one source at a time (the receiver panel or the keyboard),
// and a vehicle whose link went while a source was overriding is still owed its release: the
// zero-channel RC_CHANNELS_OVERRIDE goes out first when an ArduPilot vehicle is next identified.
//
//   if (!claimOverride('keyboard')) showRefusal(overrideOwner())
//   releaseOverride('keyboard')
//   const stop = onOverrideOwnerChange((owner) => { ... })

export const OVERRIDE_SOURCES = Object.freeze(['receiver', 'keyboard'])

let owner = null
let releaseOwed = false
const listeners = new Set()

export function overrideOwner() {
  return owner
}

// true when source now forwards (or already did); false while the other source forwards.
export function claimOverride(source) {
  if (!OVERRIDE_SOURCES.includes(source)) throw new Error(`unknown override source ${source}`)
  if (owner && owner !== source) return false
  setOwner(source)
  return true
}

export function releaseOverride(source) {
  if (owner === source) setOwner(null)
}

export function onOverrideOwnerChange(fn) {
  listeners.add(fn)
  return () => listeners.delete(fn)
}

// The link went while overriding: no release could be sent.
export function oweOverrideRelease() {
  releaseOwed = true
}

// Called once per identified vehicle; true when that vehicle should get the release now.
export function takeOwedOverrideRelease(plugin) {
  const owed = releaseOwed
  releaseOwed = false
  return owed && plugin?.joystickProtocol === 'rc_override'
}

function setOwner(next) {
  if (owner === next) return
  owner = next
  for (const fn of listeners) fn(owner)
}

// For tests: back to no owner and nothing owed.
export function resetOverrideGate() {
  owner = null
  releaseOwed = false
  listeners.clear()
}
