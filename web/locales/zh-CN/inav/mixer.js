// Texts of the INAV mixer page.
export default {
}
