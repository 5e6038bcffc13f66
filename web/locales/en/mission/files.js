// Waypoint files, exports and imports.
export default {}
