import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('./api.js', async (original) => ({ ...(await original()), apiRequest: vi.fn() }))

const { apiRequest } = await import('./api.js')
const { feedbackStatusKey, feedbackStatusTone, listMyFeedback, sendFeedback } = await import('./feedbackApi.js')

beforeEach(() => apiRequest.mockReset())

describe('feedback endpoints', () => {
  it('send without sign-in and leave out empty details and contact', async () => {
    apiRequest.mockResolvedValue(null)
    await sendFeedback({ feedbackType: 'bug', title: 'Map freezes', content: '', contact: '' })
    expect(apiRequest).toHaveBeenCalledWith('/feedback', { method: 'POST', body: { feedbackType: 'bug', title: 'Map freezes' } })
  })

  it.each([
    ['a list', [{ id: 1 }, { id: 2 }], [1, 2]],
    ['an object holding a list', { list: [{ id: 3 }], total: 140 }, [3]],
    ['an object without a list', { records: [{ id: 4 }] }, []],
    ['nothing', null, []],
    ['a text', 'ok', []],
  ])('read my feedback from %s', async (_, answer, ids) => {
    apiRequest.mockResolvedValue(answer)
    expect((await listMyFeedback()).map((f) => f.id)).toEqual(ids)
    expect(apiRequest).toHaveBeenCalledWith('/feedback', { query: { page: 1, size: 100 }, needAuth: true })
  })
})

describe('feedback status', () => {
  it.each([
    [0, 'pending', 'pending'],
    [1, 'inProgress', 'progress'],
    [2, 'resolved', 'ok'],
    [3, 'closed', 'closed'],
    [7, 'unknown', 'pending'],
    [null, 'unknown', 'pending'],
  ])('%s reads %s in the %s style', (status, key, tone) => {
    expect([feedbackStatusKey(status), feedbackStatusTone(status)]).toEqual([key, tone])
  })
})
