// Texts of this INAV page.
export default {}
