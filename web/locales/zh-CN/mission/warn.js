// The mission check's findings (mission.warn.*).
export default {}
