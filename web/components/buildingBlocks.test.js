import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { h, nextTick } from 'vue'
import BaseButton from './BaseButton.vue'
import BaseDropdown from './BaseDropdown.vue'
import BaseInput from './BaseInput.vue'
import BasePicker from './BasePicker.vue'
import ProgressBar from './ProgressBar.vue'
import TabLayout from './TabLayout.vue'
import { mount } from './mountForTest.js'
import { loadLocaleMessages } from '../locales/index.js'

let views = []
const show = (component, options) => {
  const view = mount(component, options)
  views.push(view)
  return view
}
const type = (input, text) => {
  input.value = text
  input.dispatchEvent(new Event('input'))
}

beforeAll(() => loadLocaleMessages('en'))
afterEach(() => {
  for (const v of views) v.unmount()
  views = []
  document.body.innerHTML = ''
})

describe('BaseButton', () => {
  it('carries its variant and size and blocks clicks while disabled', async () => {
    const onClick = vi.fn()
    const view = show(BaseButton, { props: { variant: 'danger', size: 'sm', onClick }, slots: { default: () => 'Go' } })
    const button = view.host.querySelector('button')
    expect([...button.classList]).toEqual(expect.arrayContaining(['btn-danger', 'btn-sm']))
    button.click()
    view.props.disabled = true
    await nextTick()
    button.click()
    expect(onClick).toHaveBeenCalledTimes(1)
  })
})

describe('BaseInput', () => {
  it('emits the text on every input', () => {
    const onUpdate = vi.fn()
    const view = show(BaseInput, { props: { 'onUpdate:modelValue': onUpdate } })
    type(view.host.querySelector('input'), '12')
    expect(onUpdate).toHaveBeenCalledWith('12')
    expect(view.host.querySelector('.bi-icon')).toBeNull()
  })

  it('turns the text into a number with the number modifier', () => {
    const onUpdate = vi.fn()
    const view = show(BaseInput, { props: { modelModifiers: { number: true }, 'onUpdate:modelValue': onUpdate, type: 'number' } })
    type(view.host.querySelector('input'), '12.5')
    expect(onUpdate).toHaveBeenCalledWith(12.5)
  })
})

describe('ProgressBar', () => {
  it.each([
    [150, '100%'],
    [-5, '0%'],
    [42, '42%'],
    [Number.NaN, '0%'],
  ])('value %s fills %s', (value, width) => {
    const view = show(ProgressBar, { props: { value } })
    expect(view.host.querySelector('.pb-fill').style.width).toBe(width)
  })

  it('takes a fill colour', () => {
    const view = show(ProgressBar, { props: { value: 10, color: 'red' } })
    expect(view.host.querySelector('.pb-fill').style.background).toBe('red')
  })
})

describe('TabLayout', () => {
  it('highlights the active tab, emits the clicked id and draws icons without inserting their markup', () => {
    const onUpdate = vi.fn()
    const icon = '<svg xmlns="http://www.w3.org/2000/svg"><script>alert(1)</script><circle r="4"/></svg>'
    const view = show(TabLayout, {
      props: { tabs: [{ id: 'a', label: 'Alpha', icon }, { id: 'b', label: 'Beta' }], modelValue: 'a', 'onUpdate:modelValue': onUpdate },
      slots: { default: () => h('p', 'content'), actions: () => h('button', { class: 'act' }, 'Act') },
    })
    const tabs = view.host.querySelectorAll('.tl-tab')
    expect(tabs[0].classList.contains('active')).toBe(true)
    expect(tabs[1].classList.contains('active')).toBe(false)
    tabs[1].click()
    expect(onUpdate).toHaveBeenCalledWith('b')
    expect(view.host.querySelector('svg, script, circle')).toBeNull()
    expect(view.host.querySelector('.tl-icon').getAttribute('style')).toContain('data:image/svg+xml')
    expect(view.host.querySelector('.tl-actions .act')).not.toBeNull()
  })
})

describe('BaseDropdown', () => {
  const options = [{ value: 1, label: 'One' }, { value: 2, label: 'Two' }]
  const menu = () => document.querySelector('.bd-menu')

  it('shows the selection, toggles the menu, emits the chosen value and closes', async () => {
    const onUpdate = vi.fn()
    const view = show(BaseDropdown, { props: { modelValue: 2, options, 'onUpdate:modelValue': onUpdate } })
    expect(view.host.querySelector('.bd-label').textContent).toBe('Two')
    view.host.querySelector('.bd-trigger').click()
    await nextTick()
    const items = menu().querySelectorAll('.bd-option')
    expect(items[1].querySelector('.bd-check')).not.toBeNull()
    expect(items[0].querySelector('.bd-check')).toBeNull()
    items[0].click()
    await nextTick()
    expect(onUpdate).toHaveBeenCalledWith(1)
    expect(menu()).toBeNull()
  })

  it('shows the placeholder without a selection and closes on a press outside', async () => {
    const view = show(BaseDropdown, { props: { options, placeholder: 'Pick' } })
    expect(view.host.querySelector('.bd-label').textContent).toBe('Pick')
    view.host.querySelector('.bd-trigger').click()
    await nextTick()
    menu().dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(menu()).not.toBeNull()
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }))
    await nextTick()
    expect(menu()).toBeNull()
  })

  it('places a teleported menu in the body, 6 px under its trigger, and follows it', async () => {
    const view = show(BaseDropdown, { props: { options, teleport: true, block: true, menuZIndex: 7000 } })
    const trigger = view.host.querySelector('.bd-trigger')
    let rect = { left: 100, right: 300, top: 40, bottom: 70, width: 200, height: 30 }
    trigger.getBoundingClientRect = () => rect
    trigger.click()
    await nextTick()
    await nextTick()
    expect(menu().parentElement).toBe(document.body)
    expect(menu().style).toMatchObject({ position: 'fixed', top: '76px', left: '100px', width: '200px', zIndex: '7000' })
    rect = { ...rect, top: 10, bottom: 40 }
    window.dispatchEvent(new Event('scroll'))
    await nextTick()
    expect(menu().style.top).toBe('46px')
  })

  it('right-aligns a teleported menu that is not a block', async () => {
    const view = show(BaseDropdown, { props: { options, teleport: true } })
    const trigger = view.host.querySelector('.bd-trigger')
    trigger.getBoundingClientRect = () => ({ left: 100, right: 300, top: 40, bottom: 70, width: 200, height: 30 })
    trigger.click()
    await nextTick()
    expect(menu().style.right).toBe(`${window.innerWidth - 300}px`)
  })
})

describe('BasePicker', () => {
  const options = [
    { value: 1, label: 'Ublox M8', group: 'GPS', desc: 'Serial receiver' },
    { value: 2, label: 'NMEA', group: 'GPS' },
    { value: 3, label: 'Lidar', group: 'Range', desc: 'distance sensor' },
    { value: 4, label: 'Off', disabled: true },
  ]
  const modal = () => document.querySelector('.bm-overlay:not(.bm-leave-active)')

  async function openPicker(props = {}) {
    const onUpdate = vi.fn()
    const view = show(BasePicker, { props: { options, placeholder: 'Choose', 'onUpdate:modelValue': onUpdate, ...props } })
    view.host.querySelector('.bp-trigger').click()
    await nextTick()
    return { view, onUpdate }
  }

  it('groups the cards in first-seen order and titles the dialog', async () => {
    await openPicker({ modelValue: 3 })
    expect(modal().querySelector('.bm-title').textContent).toBe('Choose')
    expect([...modal().querySelectorAll('.bp-group-label')].map((e) => e.textContent)).toEqual(['GPS', 'Range'])
    expect(modal().querySelector('.bp-card.selected .bp-card-label').textContent).toBe('Lidar')
  })

  it.each([
    ['gps', ['Ublox M8', 'NMEA']],
    ['  DISTANCE ', ['Lidar']],
    ['serial', ['Ublox M8']],
  ])('searching %j finds %o', async (text, labels) => {
    await openPicker({ searchable: true, title: 'Sensor' })
    type(modal().querySelector('.bp-search input'), text)
    await nextTick()
    expect([...modal().querySelectorAll('.bp-card-label')].map((e) => e.textContent)).toEqual(labels)
  })

  it('shows "No matches" and clears the search when closed', async () => {
    const { view } = await openPicker({ searchable: true })
    type(modal().querySelector('.bp-search input'), 'zzz')
    await nextTick()
    expect(modal().querySelector('.bp-empty').textContent).toBe('No matches')
    modal().querySelector('.bm-close').click()
    await nextTick()
    view.host.querySelector('.bp-trigger').click()
    await nextTick()
    expect(modal().querySelector('.bp-search input').value).toBe('')
    expect(modal().querySelectorAll('.bp-card')).toHaveLength(4)
  })

  it('emits the chosen value as it is and closes; ignores disabled cards', async () => {
    const { onUpdate } = await openPicker()
    const cards = modal().querySelectorAll('.bp-card')
    cards[3].click()
    expect(onUpdate).not.toHaveBeenCalled()
    cards[1].click()
    await nextTick()
    expect(onUpdate).toHaveBeenCalledWith(2)
    expect(modal()).toBeNull()
  })

  it('does not open while disabled', async () => {
    await openPicker({ disabled: true })
    expect(modal()).toBeNull()
  })
})
