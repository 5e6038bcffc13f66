// Texts of the INAV magnetometer alignment page.
export default {
}
