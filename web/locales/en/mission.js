// Texts of the mission namespace.
export default {
}
