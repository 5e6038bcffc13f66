// The notice of a page that the window restarted after its web process had stopped.
export default {
  reconnected: 'The window stopped unexpectedly and was restarted. The vehicle link was reconnected.',
  restarted: 'The window stopped unexpectedly and was restarted.',
  reconnectFailed: 'The window stopped unexpectedly and was restarted. The vehicle link could not be reconnected; connect again when ready.',
  again: 'The window stopped again soon after its restart and was restarted once more. The vehicle link was not reconnected; connect again when ready.',
  dismiss: 'Dismiss',
}
