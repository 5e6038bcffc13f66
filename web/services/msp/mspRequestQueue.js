// Runs MSP requests one at a time in call order. A request whose key is already queued or running is
// not performed again: its caller shares the earlier caller's promise.
//
//   queue.enqueue('101', () => sendAndWait(frame))          // merges with a pending '101'
//   queue.enqueue('200:…', task, { dedupe: false })         // always its own request
export const QUEUE_RESET = 'MSP queue reset'

export class MspRequestQueue {
  constructor() {
    this._queue = []
    this._active = null
    this._dedupeRequests = new Map()
    this._generation = 0
  }

  enqueue(key, task, { dedupe = true } = {}) {
    const dedupeKey = dedupe && key != null ? String(key) : ''
    if (dedupeKey && this._dedupeRequests.has(dedupeKey)) return this._dedupeRequests.get(dedupeKey)
    const entry = { task, dedupeKey, generation: this._generation }
    entry.promise = new Promise((resolve, reject) => {
      entry.resolve = resolve
      entry.reject = reject
    })
    if (dedupeKey) this._dedupeRequests.set(dedupeKey, entry.promise)
    this._queue.push(entry)
    this._drain()
    return entry.promise
  }

  // A task already running keeps running; only its result no longer reaches its caller.
  reset() {
    this._generation++
    const pending = [this._active, ...this._queue].filter(Boolean)
    this._active = null
    this._queue = []
    this._dedupeRequests.clear()
    for (const entry of pending) entry.reject(new Error(QUEUE_RESET))
  }

  _drain() {
    while (!this._active && this._queue.length > 0) {
      const entry = this._queue.shift()
      if (entry.generation !== this._generation) {
        entry.reject(new Error(QUEUE_RESET))
        continue
      }
      this._active = entry
      // On the next turn, so that requests made in the same turn still merge with this one.
      setTimeout(() => this._run(entry), 0)
    }
  }

  async _run(entry) {
    // Reset between scheduling and this turn: the caller has its rejection; nothing goes out.
    if (entry.generation !== this._generation) return
    try {
      const result = await entry.task()
      if (entry.generation === this._generation) entry.resolve(result)
      else entry.reject(new Error(QUEUE_RESET))
    } catch (error) {
      entry.reject(error)
    } finally {
      if (entry.dedupeKey && this._dedupeRequests.get(entry.dedupeKey) === entry.promise) {
        this._dedupeRequests.delete(entry.dedupeKey)
      }
      if (this._active === entry) this._active = null
      this._drain()
    }
  }
}
