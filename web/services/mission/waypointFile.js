// Waypoint files ("QGC WPL 110"). (Skeleton: the reader and writer come with their own change.)
export function parseWaypointsFile() {
  throw new Error('not built yet')
}

export function serializeWaypointsFile() {
  throw new Error('not built yet')
}
