// The mission commands, their parameters and choices, the altitude frames and the command groups.
export default {}
