import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import InavRangeSlider from './InavRangeSlider.vue'
import InavSliderRow from './InavSliderRow.vue'
import { mount } from './mountForTest.js'
import { dragValue, movePair, samePair, sliderToValue, typedSliderValue, valueToSlider } from './inavSliders.js'

// A track 400 px wide starting 100 px from the left, as getBoundingClientRect gives it.
const TRACK = { left: 100, width: 400 }
const RANGE = { min: 900, max: 2100, step: 25, margin: 50 }
const ROW = { min: 0, max: 200, normalMax: 100, step: 1 }

// A handle dragged to x: the pair it gives, or null when nothing is emitted.
function drag(pair, handle, x, options = RANGE) {
  const next = movePair(pair, handle, dragValue(x, TRACK, options), options)
  return samePair(next, pair) ? null : next
}

describe('INAV sliders', () => {
  it.each([
    ['low at [1300, 1350] dragged right stays (no emit)', () => drag([1300, 1350], 'low', 450), null],
    ['low dragged to the far left end', () => drag([1300, 1600], 'low', 0), [900, 1600]],
    ['high dragged to the far left end stops at low + margin', () => drag([1000, 1600], 'high', 0), [1000, 1050]],
    ['high never below 950, even from [900, 1000]', () => drag([900, 1000], 'high', 100), [900, 950]],
    ['high dragged past the right end', () => drag([1300, 1600], 'high', 900), [1300, 2100]],
    ['low never above max - margin', () => drag([2050, 2100], 'low', 900), null],
    ['the track middle snaps to 1500', () => drag([1000, 2000], 'low', 300), [1500, 2000]],
    ['1512 snaps down to the grid', () => drag([1000, 2000], 'low', 100 + 400 * (612 / 1200)), [1500, 2000]],
    ['1513 snaps up to the grid', () => drag([1000, 2000], 'low', 100 + 400 * (613 / 1200)), [1525, 2000]],
    ['a track without width reads as its left end', () => movePair([1300, 1600], 'low', dragValue(300, { left: 0, width: 0 }, RANGE), RANGE), [900, 1600]],
    ['non-linear: 100 sits at 320 of 0..400', () => valueToSlider(100, ROW), 320],
    ['non-linear: 101 sits at 321', () => valueToSlider(101, ROW), 321],
    ['non-linear: 200 sits at the end', () => valueToSlider(200, ROW), 400],
    ['non-linear: 50 sits at 160', () => valueToSlider(50, ROW), 160],
    ['non-linear: position 320 reads 100', () => sliderToValue(320, ROW), 100],
    ['non-linear: position 321 reads 101', () => sliderToValue(321, ROW), 101],
    ['non-linear: position 400 reads 200', () => sliderToValue(400, ROW), 200],
    ['non-linear: position 360 reads 149 (floor)', () => sliderToValue(360, ROW), 149],
    ['non-linear with min -10: -10 sits at -20', () => valueToSlider(-10, { ...ROW, min: -10 }), -20],
    ['linear: a value out of range is clamped', () => sliderToValue(250, { ...ROW, normalMax: 0 }), 200],
    ['typed "-" with min -10 gives -10', () => typedSliderValue('-', { min: -10, max: 10, step: 1 }), -10],
    ['typed "" gives min', () => typedSliderValue('', { min: 3, max: 10, step: 1 }), 3],
    ['typed "abc" gives nothing', () => typedSliderValue('abc', { min: -10, max: 10, step: 1 }), null],
    ['typed "250" is clamped to max', () => typedSliderValue('250', ROW), 200],
    ['typed "7.8" reads whole with a whole step', () => typedSliderValue('7.8', ROW), 7],
    ['typed "0.35" reads decimal with step 0.05', () => typedSliderValue('0.35', { min: 0, max: 1, step: 0.05 }), 0.35],
  ])('%s', (_, run, expected) => {
    expect(run()).toEqual(expected)
  })
})

describe('the slider widgets', () => {
  let view
  afterEach(() => {
    view?.unmount()
    view = null
  })
  const el = (test) => view.host.querySelector(`[data-test="${test}"]`)

  function rangeSlider(props) {
    const onUpdate = vi.fn((pair) => { view.props.modelValue = pair })
    view = mount(InavRangeSlider, { props: { modelValue: [1300, 1600], marker: 3000, 'onUpdate:modelValue': onUpdate, ...props } })
    view.host.querySelector('.irs-track').getBoundingClientRect = () => ({ ...TRACK, right: 500, top: 0, height: 6 })
    return onUpdate
  }

  it('drags a handle by mouse until released, and draws the marker clamped to the end', async () => {
    const onUpdate = rangeSlider()
    expect(el('irs-marker').style.left).toBe('100%')
    el('irs-low').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }))
    await nextTick()
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }))
    window.dispatchEvent(new MouseEvent('mouseup'))
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 300 }))
    expect(onUpdate.mock.calls).toEqual([[[900, 1600]]])
    await nextTick()
    expect(el('irs-low').style.left).toBe('0%')
  })

  it('keeps the page from scrolling under a touch drag, and a disabled slider does not move', async () => {
    const onUpdate = rangeSlider()
    el('irs-high').dispatchEvent(new TouchEvent('touchstart', { bubbles: true, cancelable: true }))
    const move = new TouchEvent('touchmove', { cancelable: true, touches: [{ clientX: 500 }] })
    window.dispatchEvent(move)
    window.dispatchEvent(new TouchEvent('touchend'))
    expect([move.defaultPrevented, onUpdate.mock.calls]).toEqual([true, [[[1300, 2100]]]])
    view.props.disabled = true
    await nextTick()
    el('irs-low').dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }))
    window.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }))
    expect(onUpdate).toHaveBeenCalledTimes(1)
  })

  it('emits what the number box and the non-linear slider give', () => {
    const onUpdate = vi.fn()
    view = mount(InavSliderRow, { props: { modelValue: 5, min: -10, max: 200, normalMax: 100, 'onUpdate:modelValue': onUpdate } })
    const type = (text) => {
      el('isr-number').value = text
      el('isr-number').dispatchEvent(new Event('input'))
    }
    type('abc')
    type('-')
    type('999')
    el('isr-range').value = '321'
    el('isr-range').dispatchEvent(new Event('input'))
    expect(onUpdate.mock.calls).toEqual([[-10], [200], [101]])
    expect([el('isr-range').min, el('isr-range').max]).toEqual(['-20', '400'])
  })
})
