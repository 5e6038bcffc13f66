// The console input's history: Up walks back from the newest command, Down walks forward and,
// past the newest, gives back what was being typed before browsing began.
export const HISTORY_LIMIT = 100

export function createCommandHistory(limit = HISTORY_LIMIT) {
  const entries = []
  let position = -1
  let saved = ''
  return {
    add(command) {
      entries.push(command)
      if (entries.length > limit) entries.shift()
      position = -1
      saved = ''
    },
    // The text to show, or null to leave the input as it is.
    up(pending) {
      if (!entries.length) return null
      if (position === -1) {
        saved = pending
        position = entries.length - 1
      } else if (position > 0) {
        position -= 1
      }
      return entries[position]
    },
    down() {
      if (position === -1) return null
      if (position < entries.length - 1) {
        position += 1
        return entries[position]
      }
      position = -1
      return saved
    },
  }
}
