// Texts of the INAV adjustments page.
export default {
}
