// Overlay texts of the quick-setup wizard: quickSetup.params.
export default {}
