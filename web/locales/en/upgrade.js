// The full-window notice for a client too old to run.
export default {
  title: 'Update Required',
  desc: 'Your client is outdated. Please download the latest version to continue.',
  btn: 'Copy Download Link',
  btnCopied: 'Copied!',
}
