// Transfers of the mission, fence and rally points with the vehicle.
export default {}
