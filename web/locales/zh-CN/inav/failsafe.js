// Texts of the INAV failsafe page.
export default {
}
