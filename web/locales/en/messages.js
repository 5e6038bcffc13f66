// Texts of the messages namespace.
export default {
}
