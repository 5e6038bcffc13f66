import { beforeEach, describe, expect, it, vi } from 'vitest'

vi.mock('./api.js', async (importOriginal) => ({ ...(await importOriginal()), apiRequest: vi.fn(), uploadSignedFile: vi.fn() }))

const { apiRequest, uploadSignedFile } = await import('./api.js')
const {
  configBody, createConfig, createInavConfig, listMyConfigs, listSharedConfigs, normalizeConfigRecord, paramFileName,
  updateConfig, uploadConfigFile, uploadedAddress,
} = await import('./fcConfigApi.js')

beforeEach(() => {
  apiRequest.mockReset()
  uploadSignedFile.mockReset()
})

describe('record normalisation', () => {
  it.each([
    ['firmwareVersion wins over fcVersion', { firmwareVersion: '4.5.7', fcVersion: '4.4.0' }, { fcVersion: '4.5.7', firmwareVersion: '4.5.7' }],
    ['fcVersion when firmwareVersion is empty', { firmwareVersion: '', fcVersion: '7.1.2' }, { fcVersion: '7.1.2', firmwareVersion: '7.1.2' }],
    ['no version at all', {}, { fcVersion: '', firmwareVersion: '' }],
    ['url wins over configUrl', { url: 'https://f/a.param', configUrl: 'https://f/b.param' }, { url: 'https://f/a.param', configUrl: 'https://f/a.param' }],
    ['configUrl alone', { configUrl: 'https://f/b.param' }, { url: 'https://f/b.param', configUrl: 'https://f/b.param' }],
    ['downloadTimes wins, a zero included', { downloadTimes: 0, downloadCount: 9 }, { downloadTimes: 0, downloadCount: 0 }],
    ['downloadCount alone', { downloadCount: '12' }, { downloadTimes: 12, downloadCount: 12 }],
    ['a type name becomes its code', { firmwareType: 'ArduCopter2' }, { firmwareType: 1, firmwareTypeLabel: 'ArduPilot / PX4' }],
    ['a code as text', { firmwareType: '2' }, { firmwareType: 2, firmwareTypeLabel: 'INAV' }],
    ['an unknown type keeps its text', { firmwareType: 'Marlin' }, { firmwareType: 'Marlin', firmwareTypeLabel: 'Marlin' }],
  ])('%s', (_, row, expected) => {
    expect(normalizeConfigRecord(row)).toMatchObject(expected)
  })

  it('passes unlisted fields through', () => {
    expect(normalizeConfigRecord({ id: 7, title: '<b>x</b>', auditErrorMsg: 'blurry', status: 2 }))
      .toMatchObject({ id: 7, title: '<b>x</b>', auditErrorMsg: 'blurry', status: 2 })
  })
})

describe('record body', () => {
  it('leaves out absent and empty entries and sends codes', () => {
    expect(configBody({ firmwareType: 'INAV', fcVersion: '7.1.2', deviceName: '', title: 'Wing', description: undefined, configUrl: 'https://f/c.txt', isShared: 0 }))
      .toEqual({ firmwareType: 2, firmwareVersion: '7.1.2', title: 'Wing', url: 'https://f/c.txt', isShared: 0 })
  })

  it('creates an INAV record with code 2 whatever it was given', async () => {
    apiRequest.mockResolvedValue({ id: 1, firmwareType: 2 })
    await createInavConfig({ firmwareType: 1, firmwareVersion: '7.1.2', title: 'cli', url: 'https://f/x.txt' })
    expect(apiRequest).toHaveBeenCalledWith('/fc-config', expect.objectContaining({ method: 'POST', needAuth: true,
      body: { firmwareType: 2, firmwareVersion: '7.1.2', title: 'cli', url: 'https://f/x.txt' } }))
  })

  it('refuses an update without an id before any request', async () => {
    await expect(updateConfig('', { title: 'x' })).rejects.toThrow('updateConfig: missing id')
    expect(apiRequest).not.toHaveBeenCalled()
  })

  it('normalises the record a create answers', async () => {
    apiRequest.mockResolvedValue({ id: 5, firmwareType: 1, configUrl: 'https://f/a.param', downloadCount: 3 })
    expect(await createConfig({ firmwareType: 1, title: 't' })).toMatchObject({ id: 5, url: 'https://f/a.param', downloadTimes: 3 })
  })
})

describe('lists', () => {
  it('asks for the page with the type code and leaves out what is not set', async () => {
    apiRequest.mockResolvedValue({ list: [], total: 0 })
    await listMyConfigs({ page: 2, size: 12, firmwareType: 'INAV' })
    await listSharedConfigs({ page: 1, size: 12, keyword: 'wing', sortBy: 'download' })
    expect(apiRequest.mock.calls).toEqual([
      ['/fc-config', { query: { page: 2, size: 12, firmwareType: 2 }, needAuth: true }],
      ['/fc-config/shared', { query: { page: 1, size: 12, firmwareType: null, keyword: 'wing', sortBy: 'download', uid: undefined } }],
    ])
  })

  it.each([
    ['rows from list, normalised', { list: [{ id: 1, fcVersion: '4.4.1' }], total: 25, page: 2, size: 12 }, { total: 25, pages: 3, current: 2, size: 12, versions: ['4.4.1'] }],
    ['rows from records, total from the rows', { records: [{ id: 1 }, { id: 2 }] }, { total: 2, pages: 1, current: 1, size: 12, versions: ['', ''] }],
    ['no answer', null, { total: 0, pages: 1, current: 1, size: 12, versions: [] }],
  ])('page result: %s', async (_, answer, expected) => {
    apiRequest.mockResolvedValue(answer)
    const result = await listMyConfigs({ page: 1, size: 12 })
    expect(result.records).toEqual(result.list)
    expect({ total: result.total, pages: result.pages, current: result.current, size: result.size, versions: result.list.map((r) => r.fcVersion) })
      .toEqual(expected)
  })
})

describe('uploads', () => {
  it('uploads with the scope "fc"', async () => {
    uploadSignedFile.mockResolvedValue('https://files/x.param')
    const file = new File(['A,1'], 'x.param')
    const onProgress = () => {}
    expect(await uploadConfigFile(file, onProgress)).toBe('https://files/x.param')
    expect(uploadSignedFile).toHaveBeenCalledWith(file, { scope: 'fc', onProgress })
  })

  it.each([
    ['a text', ' https://f/a ', 'https://f/a'],
    ['a record with url', { url: 'https://f/b' }, 'https://f/b'],
    ['a record with data', { data: 'https://f/c' }, 'https://f/c'],
    ['an empty text', '', ''],
    ['nothing', undefined, ''],
  ])('the stored address from %s', (_, result, address) => {
    expect(uploadedAddress(result)).toBe(address)
  })

  it.each([
    ['letters and digits', 'Quad 5inch', 'Quad_5inch-1700000000000.param'],
    ['Chinese title', '我的 配置', '我的_配置-1700000000000.param'],
    ['punctuation only', '!!! ???', 'config-1700000000000.param'],
    ['empty', '   ', 'config-1700000000000.param'],
    ['long title cut to 40', 'x'.repeat(60), `${'x'.repeat(40)}-1700000000000.param`],
    ['path characters', '../etc/passwd', '.._etc_passwd-1700000000000.param'],
  ])('file name from %s', (_, title, name) => {
    expect(paramFileName(title, 1700000000000)).toBe(name)
  })
})
