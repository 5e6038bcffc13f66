// Feedback to the maker.
export default {
  btn: 'Feedback',
  title: 'Feedback',
  notSetUp: 'Sending feedback is not available in this version.',
}
