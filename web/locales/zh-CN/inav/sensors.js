// Texts of the INAV sensors page.
export default {
}
