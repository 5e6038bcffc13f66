import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('./api.js', async (original) => ({ ...(await original()), apiRequest: vi.fn() }))

const { apiRequest } = await import('./api.js')
const { cssColour, listCategories, listTutorials, normalizeCategory, normalizeTutorial, tutorialLink } = await import('./tutorialApi.js')

beforeEach(() => apiRequest.mockReset())

describe('category colours', () => {
  it.each([
    ['#2f80ed', '#2f80ed'],
    ['#fff', '#fff'],
    [' #2F80EDCC ', '#2F80EDCC'],
    ['rgb(39, 174, 96)', 'rgb(39, 174, 96)'],
    ['rgba(39,174,96,0.5)', 'rgba(39,174,96,0.5)'],
    ['hsl(210 80% 50% / 40%)', 'hsl(210 80% 50% / 40%)'],
    ['#12345', ''],
    ['red', ''],
    ['url(https://127.0.0.2/x.png)', ''],
    ['rgb(1,2,3); background: url(x)', ''],
    ['expression(alert(1))', ''],
    ['rgb(var(--x), 1, 2)', ''],
    ['', ''],
    [12, ''],
  ])('%j gives %j', (value, expected) => {
    expect(cssColour(value)).toBe(expected)
  })
})

describe('tutorial records', () => {
  it.each([
    [{ categoryTitle: 'A', title: 'B', name: 'C' }, 'A'],
    [{ title: 'B', name: 'C' }, 'B'],
    [{ name: 'C' }, 'C'],
    [{}, ''],
  ])('take the category title of %j', (row, title) => {
    expect(normalizeCategory(row).categoryTitle).toBe(title)
  })

  it('fall back to title, the category object, url and a zero count', () => {
    expect(normalizeTutorial({ id: 1, title: 'Radio', category: { name: 'Setup' }, url: 'https://d/r' }))
      .toMatchObject({ tutorialTitle: 'Radio', categoryTitle: 'Setup', knowledgeUrl: 'https://d/r', viewCount: 0, description: '' })
  })

  it('give no categories for an answer that is not a list, and tutorials as a page result', async () => {
    apiRequest.mockResolvedValueOnce({ list: [{ id: 1 }] })
    expect(await listCategories()).toEqual([])
    apiRequest.mockResolvedValueOnce({ list: [{ id: 1, tutorialTitle: 'T' }], total: 13 })
    expect(await listTutorials({ page: 1, keyword: '' })).toMatchObject({ total: 13, pages: 2, list: [{ tutorialTitle: 'T' }] })
    expect(apiRequest).toHaveBeenLastCalledWith('/tutorial', { query: { page: 1, size: 12, categoryId: undefined, keyword: '', recommended: undefined } })
  })
})

describe('the address a tutorial opens', () => {
  const NO_LINK = 'This tutorial has no external link yet'
  const detail = (answer) => (answer instanceof Error ? vi.fn().mockRejectedValue(answer) : vi.fn().mockResolvedValue(answer))

  it.each([
    ['the list address when the details give none', ' https://docs.example/a ', { knowledgeUrl: '' }, 'https://docs.example/a'],
    ['the details address over the list', 'https://docs.example/a', { knowledgeUrl: ' https://docs.example/b ' }, 'https://docs.example/b'],
    ['the details address when the list has none', '', { knowledgeUrl: 'https://docs.example/b' }, 'https://docs.example/b'],
    ['the list address when the details fail', 'https://docs.example/a', new Error('offline'), 'https://docs.example/a'],
  ])('%s', async (_, listUrl, answer, expected) => {
    expect(await tutorialLink({ id: 3, knowledgeUrl: listUrl }, { fetchDetail: detail(answer), noLinkMessage: NO_LINK })).toBe(expected)
  })

  it.each([
    ['no address anywhere', '', { knowledgeUrl: '  ' }, NO_LINK],
    ['a foreign http address', 'http://example.net/compass', null, 'not a known address'],
    ['a script address', 'javascript:alert(1)', null, 'not a known address'],
    ['a relative address', '/docs/a', null, 'not a known address'],
  ])('refuse %s', async (_, listUrl, answer, message) => {
    await expect(tutorialLink({ id: 4, knowledgeUrl: listUrl }, { fetchDetail: detail(answer), noLinkMessage: NO_LINK })).rejects.toThrow(message)
  })
})
