// Texts of the INAV outputs page.
export default {
}
