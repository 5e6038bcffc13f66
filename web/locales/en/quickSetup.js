// Texts of the quick-setup page and of the prompt that suggests it.
export default {
  prompt: {
    title: 'Setup recommended',
    message: 'Several required settings on this flight controller are still missing. Open the setup wizard?',
    dontAsk: "Don't ask again",
    later: 'Later',
    open: 'Open wizard',
  },
}
