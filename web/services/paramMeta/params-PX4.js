// Parameter metadata for the PX4 key: none shipped yet, so its vehicles show bare names rather than
// the texts of another firmware.
export default {}
