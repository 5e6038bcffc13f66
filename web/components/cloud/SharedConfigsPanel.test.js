import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { createPinia, setActivePinia } from 'pinia'
import { loadLocaleMessages } from '../../locales/index.js'
import { mount } from '../mountForTest.js'

vi.mock('../../services/account/fcConfigApi.js', async (importOriginal) => ({
  ...(await importOriginal()),
  listSharedConfigs: vi.fn(async ({ page }) => ({ list: [], records: [], total: 0, pages: 1, current: page, size: 12 })),
}))

const { listSharedConfigs } = await import('../../services/account/fcConfigApi.js')
const { default: SharedConfigsPanel } = await import('./SharedConfigsPanel.vue')

let view
let pinia

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  pinia = createPinia()
  setActivePinia(pinia)
  listSharedConfigs.mockClear()
})
afterEach(() => {
  view?.unmount()
  vi.useRealTimers()
})

async function type(text) {
  const field = view.host.querySelector('[data-test=shared-search] input')
  field.value = text
  field.dispatchEvent(new Event('input'))
  await nextTick()
}

const asked = () => listSharedConfigs.mock.calls.map(([query]) => ({ page: query.page, keyword: query.keyword }))

describe('the shared list search', () => {
  it('asks once, 350 ms after the last key, from page 1 with the trimmed text', async () => {
    view = mount(SharedConfigsPanel, { plugins: [pinia] })
    await vi.advanceTimersByTimeAsync(0)
    expect(asked()).toEqual([{ page: 1, keyword: undefined }])
    for (const text of ['w', 'wi', 'win', ' wing ']) {
      await type(text)
      await vi.advanceTimersByTimeAsync(200)
    }
    expect(asked()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(149)
    expect(asked()).toHaveLength(1)
    await vi.advanceTimersByTimeAsync(1)
    expect(asked()).toEqual([{ page: 1, keyword: undefined }, { page: 1, keyword: 'wing' }])
  })

  it('leaves the keyword out once the field is emptied', async () => {
    view = mount(SharedConfigsPanel, { plugins: [pinia] })
    await type('wing')
    await vi.advanceTimersByTimeAsync(350)
    await type('  ')
    await vi.advanceTimersByTimeAsync(350)
    expect(asked().map((q) => q.keyword)).toEqual([undefined, 'wing', undefined])
  })
})
