import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../components/mountForTest.js'
import { loadLocaleMessages } from '../../locales/index.js'
import MessageDetail from './MessageDetail.vue'

const clipboard = vi.hoisted(() => ({ answer: true, texts: [] }))
vi.mock('../../services/platform.js', () => ({
  copyText: async (text) => {
    clipboard.texts.push(text)
    return clipboard.answer
  },
}))

const record = {
  name: 'SYS_STATUS', msgId: 1, srcSystem: 1, srcComponent: 1, timestamp: 0,
  fields: { load: 500 }, rawLength: 3, rawHex: 'FD 01 02',
}
const settle = async () => {
  for (let i = 0; i < 3; i++) await nextTick()
}

let view
beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  vi.useFakeTimers()
  clipboard.texts = []
  view = mount(MessageDetail, { props: { selection: { record, rate: 2, count: 7 } } })
})
afterEach(() => {
  view.unmount()
  vi.useRealTimers()
})

describe('Copy', () => {
  const button = () => view.host.querySelector('[data-test=msg-copy]')

  it('puts the hex text on the clipboard and says so for a moment', async () => {
    clipboard.answer = true
    button().click()
    await settle()
    expect(clipboard.texts).toEqual(['FD 01 02'])
    expect(button().textContent.trim()).toBe('Copied')
    vi.advanceTimersByTime(1499)
    await settle()
    expect(button().textContent.trim()).toBe('Copied')
    vi.advanceTimersByTime(1)
    await settle()
    expect(button().textContent.trim()).toBe('Copy')
  })

  it('claims nothing when the clipboard refused the text', async () => {
    clipboard.answer = false
    button().click()
    await settle()
    expect(clipboard.texts).toEqual(['FD 01 02'])
    expect(button().textContent.trim()).toBe('Copy')
  })
})
