import { beforeEach, describe, expect, it } from 'vitest'
import { getMapServices, MAP_SERVICES_STORAGE_KEY, setMapServices } from './mapServices.js'

beforeEach(() => localStorage.clear())

describe('the elevation service setting', () => {
  it('is empty unless set, and a user value wins until it is removed again', () => {
    expect(getMapServices().elevationUrl).toBe('')
    expect(setMapServices({ elevationUrl: 'https://127.0.0.1:9443/elev/' }).elevationUrl).toBe('https://127.0.0.1:9443/elev')
    setMapServices({ terrainUrl: 'https://127.0.0.1:9444' })
    expect(getMapServices()).toMatchObject({ elevationUrl: 'https://127.0.0.1:9443/elev', terrainUrl: 'https://127.0.0.1:9444' })
    setMapServices({ elevationUrl: null })
    expect(getMapServices()).toMatchObject({ elevationUrl: '', terrainUrl: 'https://127.0.0.1:9444' })
  })

  it.each([
    ['another scheme', 'file:///etc/passwd'],
    ['a query', 'https://127.0.0.1:9443/?latitude=1'],
    ['not a text', 9443],
  ])('ignores a value with %s', (_, value) => {
    localStorage.setItem(MAP_SERVICES_STORAGE_KEY, JSON.stringify({ elevationUrl: value }))
    expect(getMapServices().elevationUrl).toBe('')
  })
})
