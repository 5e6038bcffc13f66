// The account: sign-in.
export default {
  signIn: 'Sign in',
  notSetUp: 'The account service is not set up in this version.',
}
