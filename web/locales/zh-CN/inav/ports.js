// Texts of the INAV ports page.
export default {
}
