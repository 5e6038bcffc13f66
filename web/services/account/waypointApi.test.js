import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('./api.js', async (original) => ({ ...(await original()), apiRequest: vi.fn(), uploadSignedFile: vi.fn() }))

const { apiRequest, uploadSignedFile } = await import('./api.js')
const { createWaypoint, listMyWaypoints, normalizeWaypointRecord, updateWaypoint, uploadWaypointFile, uploadedAddress, waypointBody } = await import('./waypointApi.js')

beforeEach(() => {
  apiRequest.mockReset()
  uploadSignedFile.mockReset()
})

describe('waypoint records', () => {
  it.each([
    ['the url over waypointUrl', { url: 'https://f/a', waypointUrl: 'https://f/b' }, { url: 'https://f/a', waypointUrl: 'https://f/a' }],
    ['waypointUrl when url is empty', { url: '', waypointUrl: 'https://f/b' }, { url: 'https://f/b', waypointUrl: 'https://f/b' }],
    ['no address at all', {}, { url: '', waypointUrl: '' }],
    ['firmwareVersion over fcVersion', { firmwareVersion: '4.5.7', fcVersion: '4.4' }, { fcVersion: '4.5.7', firmwareVersion: '4.5.7' }],
    ['fcVersion alone', { fcVersion: '7.1.0' }, { fcVersion: '7.1.0', firmwareVersion: '7.1.0' }],
    ['downloadTimes over downloadCount', { downloadTimes: 3, downloadCount: 9 }, { downloadCount: 3 }],
    ['a zero download count is kept', { downloadTimes: 0, downloadCount: 9 }, { downloadCount: 0 }],
    ['no count', {}, { downloadCount: 0 }],
    ['a firmware name', { firmwareType: 'INAV' }, { firmwareType: 2, firmwareTypeLabel: 'INAV' }],
    ['a code as text', { firmwareType: '1' }, { firmwareType: 1, firmwareTypeLabel: 'ArduPilot / PX4' }],
    ['an unknown type keeps its value', { firmwareType: 'Marlin' }, { firmwareType: 'Marlin', firmwareTypeLabel: 'Marlin' }],
  ])('take %s', (_, row, expected) => {
    expect(normalizeWaypointRecord(row)).toMatchObject(expected)
  })

  it('keep the fields the client does not know', () => {
    expect(normalizeWaypointRecord({ id: 4, title: 'Field', extra: true })).toMatchObject({ id: 4, title: 'Field', extra: true })
  })

  it('send only the entries that have a value, the firmware as its code and the address as url', () => {
    expect(waypointBody({ firmwareType: 'ArduPilot', fcVersion: '4.5.7', deviceName: '', title: 'Loop', description: undefined, waypointUrl: 'https://f/x' }))
      .toEqual({ firmwareType: 1, firmwareVersion: '4.5.7', title: 'Loop', url: 'https://f/x' })
  })
})

describe('waypoint endpoints', () => {
  it('list a page with the firmware as a code, and turn the answer into a page result', async () => {
    apiRequest.mockResolvedValue({ list: [{ id: 1, waypointUrl: 'https://f/1' }], total: 25, page: 2, size: 12 })
    const result = await listMyWaypoints({ page: 2, size: 12, firmwareType: 'INAV' })
    expect(apiRequest).toHaveBeenCalledWith('/waypoint', { query: { page: 2, size: 12, firmwareType: 2 }, needAuth: true })
    expect(result).toMatchObject({ total: 25, pages: 3, current: 2, size: 12 })
    expect(result.list[0]).toMatchObject({ id: 1, url: 'https://f/1' })
  })

  it('leave the firmware out of the list query when none is chosen', async () => {
    apiRequest.mockResolvedValue(null)
    expect(await listMyWaypoints()).toMatchObject({ list: [], total: 0, pages: 1, current: 1 })
    expect(apiRequest.mock.calls[0][1].query).toEqual({ page: 1, size: 10, firmwareType: undefined })
  })

  it('refuse an update without an id before any request', async () => {
    await expect(updateWaypoint('', { title: 'x' })).rejects.toThrow('updateWaypoint: missing id')
    expect(apiRequest).not.toHaveBeenCalled()
  })

  it('create with POST and update with PUT to the record', async () => {
    apiRequest.mockResolvedValue({ id: 7, url: 'https://f/7' })
    expect(await createWaypoint({ firmwareType: 2, title: 'A', waypointUrl: 'https://f/7' })).toMatchObject({ id: 7, waypointUrl: 'https://f/7' })
    await updateWaypoint(7, { firmwareType: 2, title: 'B' })
    expect(apiRequest.mock.calls.map(([path, o]) => [o.method, path])).toEqual([['POST', '/waypoint'], ['PUT', '/waypoint/7']])
  })

  it('upload files under the waypoint scope', async () => {
    const file = new File(['QGC WPL 110'], 'm.waypoints')
    const progress = () => {}
    await uploadWaypointFile(file, progress)
    expect(uploadSignedFile).toHaveBeenCalledWith(file, { scope: 'waypoint', onProgress: progress })
  })

  it.each([
    ['a text', ' https://f/a ', 'https://f/a'],
    ['url', { url: 'https://f/b' }, 'https://f/b'],
    ['waypointUrl', { waypointUrl: 'https://f/c' }, 'https://f/c'],
    ['data', { data: 'https://f/d' }, 'https://f/d'],
    ['nothing', {}, ''],
    ['no answer', undefined, ''],
  ])('find the uploaded file address in %s', (_, answer, expected) => {
    expect(uploadedAddress(answer)).toBe(expected)
  })
})
