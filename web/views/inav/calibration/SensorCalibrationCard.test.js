import { beforeAll, describe, expect, it } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import SensorCalibrationCard from './SensorCalibrationCard.vue'

beforeAll(() => loadLocaleMessages('en'))

const button = (view) => view.host.querySelector('[data-test="cal-mag-button"]')
const card = (view) => view.host.querySelector('[data-test="cal-mag-card"]')

describe('a 30-second calibration card', () => {
  it('is greyed out with its button disabled when the controller has no such sensor', async () => {
    const view = mount(SensorCalibrationCard, { props: { sensor: 'mag', present: false } })
    await nextTick()
    expect(card(view).classList.contains('absent')).toBe(true)
    expect(button(view).disabled).toBe(true)
    expect(card(view).textContent).toContain('The flight controller reports no magnetometer.')
    view.props.present = true
    await nextTick()
    expect(card(view).classList.contains('absent')).toBe(false)
    expect(button(view).disabled).toBe(false)
    view.unmount()
  })

  it.each([
    ['counting', { remaining: 17 }, 'Calibrating… 17s', null],
    ['armed', { armed: true }, 'Calibrate magnetometer', 'Disarm the flight controller first.'],
  ])('while %s the button is disabled', async (_, props, text, tooltip) => {
    const view = mount(SensorCalibrationCard, { props: { sensor: 'mag', ...props } })
    await nextTick()
    expect(button(view).disabled).toBe(true)
    expect(button(view).textContent.trim()).toBe(text)
    expect(view.host.querySelector('.armed-hold').getAttribute('title')).toBe(tooltip)
    view.unmount()
  })
})
