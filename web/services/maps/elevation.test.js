import { describe, expect, it, vi } from 'vitest'
import { fetchElevations } from './elevation.js'

const answer = (body, { status = 200, text } = {}) => vi.fn(async () => ({
  ok: status >= 200 && status < 300,
  status,
  json: async () => (text !== undefined ? JSON.parse(text) : body),
}))

const POINTS = [{ lat: 22.37851234, lng: 113.5485 }, { lat: -0.0000001, lng: -179.99 }]

describe('fetchElevations', () => {
  it('asks for every point in order, at full precision and without exponents', async () => {
    const fetch = answer({ elevation: [12.5, 3] })
    expect(await fetchElevations(POINTS, { baseUrl: 'https://elev.test/base', fetch })).toEqual([12.5, 3])
    const url = new URL(fetch.mock.calls[0][0])
    expect(url.origin + url.pathname).toBe('https://elev.test/base/v1/elevation')
    expect(url.searchParams.get('latitude')).toBe('22.37851234,-0.0000001')
    expect(url.searchParams.get('longitude')).toBe('113.5485,-179.99')
  })

  it('gives null for a value that is not a finite number', async () => {
    const fetch = answer({ elevation: [null, 'NaN', 7, 1e400] })
    const points = [...POINTS, ...POINTS]
    expect(await fetchElevations(points, { baseUrl: '', fetch })).toEqual([null, null, 7, null])
  })

  it.each([
    ['an error status', answer({ elevation: [1, 2] }, { status: 429 }), 'HTTP 429'],
    ['a server error', answer({}, { status: 500 }), 'HTTP 500'],
    ['no list', answer({ elevation: 5 }), 'bad elevation response'],
    ['no body at all', answer(null), 'bad elevation response'],
    ['a list shorter than the points', answer({ elevation: [1] }), 'bad elevation response'],
    ['a body that is not JSON', answer(null, { text: '<html>' }), 'bad elevation response'],
  ])('fails on %s', async (_, fetch, message) => {
    await expect(fetchElevations(POINTS, { baseUrl: '', fetch })).rejects.toThrow(message)
  })
})
