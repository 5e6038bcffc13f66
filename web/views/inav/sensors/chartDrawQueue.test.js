import { describe, expect, it, vi } from 'vitest'
import { createDrawQueue } from './chartDrawQueue.js'

// Frames come every 16 ms of a clock the test moves.
function harness() {
  const frames = []
  let clock = 0
  const drawn = []
  const queue = createDrawQueue({ frame: (fn) => frames.push(fn), now: () => clock, intervalMs: 50 })
  const chart = (name) => () => drawn.push(`${name}@${clock}`)
  const nextFrame = () => {
    clock += 16
    frames.shift()?.()
  }
  return { queue, chart, drawn, frames, nextFrame }
}

describe('the chart draw queue', () => {
  it('draws every waiting chart in one frame, then waits 50 ms before the next such frame', () => {
    const { queue, chart, drawn, frames, nextFrame } = harness()
    for (const name of ['gyro', 'accel', 'mag']) queue.request(name, chart(name))
    nextFrame()
    expect(drawn).toEqual(['gyro@16', 'accel@16', 'mag@16'])
    queue.request('gyro', chart('gyro'))
    nextFrame()
    nextFrame()
    expect(drawn).toHaveLength(3)
    queue.request('accel', chart('accel'))
    nextFrame()
    expect(drawn).toHaveLength(3)
    nextFrame()
    expect(drawn.slice(3)).toEqual(['gyro@80', 'accel@80'])
    nextFrame()
    expect(frames).toHaveLength(0)
  })

  it('draws a chart asked for again while it waits only once, and one cancelled not at all', () => {
    const { queue, chart, drawn, nextFrame } = harness()
    const gyro = vi.fn(chart('gyro'))
    queue.request('gyro', gyro)
    queue.request('gyro', gyro)
    queue.request('mag', chart('mag'))
    queue.cancel('mag')
    nextFrame()
    expect([gyro.mock.calls.length, drawn]).toEqual([1, ['gyro@16']])
  })

  it('goes on with the others when a draw throws', () => {
    const { queue, chart, drawn, nextFrame } = harness()
    vi.spyOn(console, 'error').mockImplementation(() => {})
    queue.request('gyro', () => { throw new Error('no canvas') })
    queue.request('accel', chart('accel'))
    nextFrame()
    expect(drawn).toEqual(['accel@16'])
  })
})
