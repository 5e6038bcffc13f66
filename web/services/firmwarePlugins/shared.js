// Pieces both firmware plugins build on.

// Degrees as the 10^7-scaled integers of MISSION_ITEM_INT.
export const toE7 = (degrees) => Math.round(degrees * 1e7)

// quickTable: [key, colour] pairs; modes: the plugin's {id, key} list for the family.
// A key the family has no mode for is dropped.
export function resolveQuickModes(quickTable, modes) {
  if (!quickTable) return []
  const idByKey = new Map(modes.map((m) => [m.key, m.id]))
  return quickTable.filter(([key]) => idByKey.has(key)).map(([key, color]) => ({ key, id: idByKey.get(key), color }))
}

// "stabilize:outline loiter:blue" -> [['stabilize', 'outline'], ['loiter', 'blue']]
export const quickTable = (text) => text.trim().split(/\s+/).map((entry) => entry.split(':'))

export const isFiniteNumber = (value) => typeof value === 'number' && Number.isFinite(value)

// Mission rows as the editor and the download hand them over; a transfer may leave holes.
export const presentRows = (rows) => (rows ?? []).filter((row) => row != null)
