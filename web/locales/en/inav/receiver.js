// Texts of the INAV receiver page.
export default {
}
