// Texts of the welcome wizard.
export default {
}
