// Texts of the INAV calibration page.
export default {
}
