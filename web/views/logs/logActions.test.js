import { describe, expect, it, vi } from 'vitest'
import { bytesText, createLogActions, logTableState } from './logActions.js'

function world({ armed = false, answer = true, got = { bytes: new ArrayBuffer(4), partial: false } } = {}) {
  const logs = {
    armed,
    refreshList: vi.fn(),
    downloadLog: vi.fn(async () => 'saved'),
    downloadAll: vi.fn(async () => 'saved'),
    downloadLogToMemory: vi.fn(async () => got),
  }
  const store = { loadFromArrayBuffer: vi.fn(), loadFromFile: vi.fn() }
  const order = []
  const openAnalysis = vi.fn(async () => order.push('open'))
  store.loadFromArrayBuffer.mockImplementation(() => order.push('load'))
  const confirm = vi.fn(async () => answer)
  const actions = createLogActions({ logs, confirm, t: (key) => key, openAnalysis, analysis: () => store })
  return { logs, store, confirm, actions, openAnalysis, order }
}

const ACTIONS = [
  ['Refresh', (a) => a.refresh(), 'refreshList'],
  ['Download', (a) => a.download('LOG_0001.bin'), 'downloadLog'],
  ['Download All', (a) => a.downloadAll(), 'downloadAll'],
  ['Analyze', (a) => a.analyze('LOG_0001.bin'), 'downloadLogToMemory'],
]

describe('an action that reaches the vehicle logs', () => {
  it.each(ACTIONS)('%s goes ahead at once while the vehicle is disarmed', async (what, act, method) => {
    const { logs, confirm, actions } = world()
    await act(actions)
    expect(confirm).not.toHaveBeenCalled()
    expect(logs[method]).toHaveBeenCalled()
  })

  it.each(ACTIONS)('%s asks first while armed, and a no sends nothing', async (what, act, method) => {
    const { logs, confirm, actions, openAnalysis } = world({ armed: true, answer: false })
    await act(actions)
    expect(confirm).toHaveBeenCalledWith('logs.armedMessage', expect.objectContaining({ title: 'logs.armedTitle', variant: 'warning' }))
    expect(logs[method]).not.toHaveBeenCalled()
    expect(openAnalysis).not.toHaveBeenCalled()
  })

  it.each(ACTIONS)('%s goes ahead on a yes while armed', async (what, act, method) => {
    const { logs, actions } = world({ armed: true, answer: true })
    await act(actions)
    expect(logs[method]).toHaveBeenCalled()
  })
})

describe('Analyze', () => {
  it('opens the analysis page, then hands it the bytes and whether they are partial', async () => {
    const bytes = new ArrayBuffer(8)
    const { store, actions, order } = world({ got: { bytes, partial: true, missingBytes: 90 } })
    expect(await actions.analyze('LOG_0003.bin')).toBe(true)
    expect(order).toEqual(['open', 'load'])
    expect(store.loadFromArrayBuffer).toHaveBeenCalledWith(bytes, 'LOG_0003.bin', { partial: true })
  })

  it('stays on the page when the download was cancelled', async () => {
    const { store, actions, openAnalysis } = world({ got: null })
    expect(await actions.analyze('LOG_0003.bin')).toBe(false)
    expect(openAnalysis).not.toHaveBeenCalled()
    expect(store.loadFromArrayBuffer).not.toHaveBeenCalled()
  })

  it('opens a chosen local file in the analysis page, and nothing without a file', async () => {
    const { store, actions, openAnalysis } = world()
    await actions.openFile(undefined)
    expect(openAnalysis).not.toHaveBeenCalled()
    const file = { name: 'flight.bin' }
    await actions.openFile(file)
    expect(store.loadFromFile).toHaveBeenCalledWith(file)
  })
})

describe('the log table', () => {
  it.each([
    [{ connected: true, loading: true, count: 3 }, 'loading'],
    [{ connected: true, loading: false, count: 3 }, 'rows'],
    [{ connected: true, loading: false, count: 0 }, 'empty'],
    [{ connected: false, loading: true, count: 0 }, 'offline'],
    // The list survives the link: the rows stay to look at.
    [{ connected: false, loading: false, count: 2 }, 'rows'],
  ])('%o shows %s', (state, body) => {
    expect(logTableState(state)).toBe(body)
  })

  it.each([[512, '512 B'], [90112, '88.0 KB'], [3250586, '3.1 MB']])('writes %d bytes as %s', (bytes, text) => {
    expect(bytesText(bytes)).toBe(text)
  })
})
