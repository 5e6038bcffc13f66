// Overlay texts of the quick-setup wizard: quickSetup.enums.
export default {}
