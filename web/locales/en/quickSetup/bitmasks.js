// Overlay texts of the quick-setup wizard: quickSetup.bitmasks.
export default {}
