// Texts of the INAV auxiliary page.
export default {
}
