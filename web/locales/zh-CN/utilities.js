// Texts of the utilities namespace.
export default {
}
