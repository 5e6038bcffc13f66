// What a page does when it starts: after the window restarted it (its web process had died, and
// the shell left the note window.__PELLAN_RESTARTED__) it takes up the link that was up, once, and
// says so; a page restarted again soon after does not. Gives the notice's catalogue key, or null
// when the page was not restarted.
export async function resumeAfterRestart({ note, connection }) {
  if (!note || !note.reconnect) {
    connection.forgetLiveLink()
    return note ? 'pageRestart.again' : null
  }
  try {
    return (await connection.resumeLiveLink()) ? 'pageRestart.reconnected' : 'pageRestart.restarted'
  } catch (e) {
    console.error('[Window] The link was not taken up again:', e)
    return 'pageRestart.reconnectFailed'
  }
}
