// Texts of the INAV configuration page.
export default {
}
