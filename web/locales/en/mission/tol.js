// The takeoff and landing sequences (mission.tol.*).
export default {}
