import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest'
import { mount } from '../../../components/mountForTest.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import MagPreview from './MagPreview.vue'

beforeAll(() => loadLocaleMessages('en'))
afterEach(() => vi.restoreAllMocks())

describe('the 3-D preview', () => {
  // happy-dom's canvas has no WebGL context, as a web view without GL has none.
  it('says so when WebGL cannot be initialized, and logs why', async () => {
    const warn = vi.spyOn(console, 'warn')
    const view = mount(MagPreview, { props: { craft: 'quad_x', element: 3, magAngles: { roll: 0, pitch: 0, yaw: 90 }, board: { roll: 0, pitch: 0, yaw: 0 } } })
    const root = view.host.querySelector('[data-test="mag-preview"]')
    await vi.waitFor(() => expect(root.dataset.state).toBe('unavailable'), { timeout: 5000 })
    expect(root.textContent.trim()).toBe('3D preview unavailable — WebGL could not be initialized in this environment.')
    expect(warn).toHaveBeenCalledWith('[Magnetometer] WebGLRenderer creation failed:', expect.any(Error))
    expect(root.dataset.element).toBe('ak8975')
    view.unmount()
  })
})
