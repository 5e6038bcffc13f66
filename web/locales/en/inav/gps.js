// Texts of the INAV gps page.
export default {
}
