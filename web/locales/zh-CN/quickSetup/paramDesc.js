// Overlay texts of the quick-setup wizard: quickSetup.paramDesc.
export default {}
