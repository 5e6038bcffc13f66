import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { useDialogState } from '../../../components/useDialog.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import PointList from './PointList.vue'

let view
beforeAll(() => loadLocaleMessages('en'))
afterEach(() => {
  view?.unmount()
  const { state, close } = useDialogState()
  if (state.visible) close(false)
  document.body.innerHTML = ''
})

const RALLY = [{ lat: 22.1, lng: 113.1, alt: 40 }, { lat: 22.2, lng: 113.2, alt: 60 }]

async function show(kind, points) {
  const onUpdate = vi.fn()
  const onRemove = vi.fn()
  view = mount(PointList, { props: { kind, points, onUpdate, onRemove } })
  await nextTick()
  return { onUpdate, onRemove }
}
const rows = () => [...document.querySelectorAll('[data-test="point-row"]')]
const flush = async () => { for (let i = 0; i < 3; i++) await nextTick() }

async function enter(row, name, text, how = 'Enter') {
  rows()[row].querySelector(`button[data-field="${name}"]`).click()
  await flush()
  const input = rows()[row].querySelector(`input[data-field="${name}"]`)
  input.value = text
  input.dispatchEvent(new Event('input'))
  if (how === 'blur') input.dispatchEvent(new Event('blur'))
  else input.dispatchEvent(new KeyboardEvent('keydown', { key: how }))
  await flush()
}

describe('the point lists', () => {
  it('shows the badge, the numbers and, for rally points, the altitude', async () => {
    await show('rally', RALLY)
    expect([...rows()[1].children].map((cell) => cell.textContent.trim())).toEqual(['R2', '22.20000', '113.20000', '60m', '✕'])
    view.unmount()
    await show('fence', RALLY)
    expect(rows()[0].querySelectorAll('button[data-field]')).toHaveLength(2)
    expect(rows()[0].querySelector('.pl-badge').textContent).toBe('F1')
  })

  it.each([
    ['a latitude that is not a number', 'lat', 'abc', 'Enter', null],
    ['a latitude beyond 90', 'lat', '95', 'Enter', null],
    ['a longitude beyond 180', 'lng', '181', 'Enter', null],
    ['a latitude, by Enter', 'lat', '22.5', 'Enter', { lat: 22.5 }],
    ['a longitude, by leaving the field', 'lng', '-179.5', 'blur', { lng: -179.5 }],
    ['an altitude', 'alt', '120', 'Enter', { alt: 120 }],
    ['anything, by Escape', 'lat', '22.5', 'Escape', null],
  ])('%s', async (_, name, text, how, update) => {
    const { onUpdate } = await show('rally', RALLY)
    await enter(1, name, text, how)
    if (update) expect(onUpdate.mock.calls).toEqual([[1, update]])
    else expect(onUpdate).not.toHaveBeenCalled()
    expect(rows()[1].querySelector('input')).toBeNull()
  })

  it.each([
    ['rally', 'Remove rally point 2? Rally point edits cannot be undone.'],
    ['fence', 'Remove fence vertex 2? Fence edits cannot be undone.'],
  ])('asks before removing a %s point, which has no undo', async (kind, question) => {
    const { onRemove } = await show(kind, RALLY)
    const { state, close } = useDialogState()
    rows()[1].querySelector('[data-test="point-remove"]').click()
    await flush()
    expect([state.visible, state.message]).toEqual([true, question])
    close(false)
    await flush()
    expect(onRemove).not.toHaveBeenCalled()
    rows()[1].querySelector('[data-test="point-remove"]').click()
    await flush()
    close(true)
    await flush()
    expect(onRemove.mock.calls).toEqual([[1]])
  })

  it.each([
    ['rally', 'Click on the map to add rally points'],
    ['fence', 'Click on the map to add fence vertices'],
  ])('an empty %s list says how to add points', async (kind, text) => {
    await show(kind, [])
    expect(document.querySelector('.pl-empty').textContent).toBe(text)
  })
})
