// Vehicle-type names.
export default {
  copter: 'Copter',
  plane: 'Plane',
  rover: 'Rover/Boat',
  sub: 'Submarine',
  tracker: 'Antenna Tracker',
}
