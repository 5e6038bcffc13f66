import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import { useDialogState } from '../../../components/useDialog.js'
import { loadLocaleMessages } from '../../../locales/index.js'
import { useMissionStore } from '../../../stores/mission.js'

vi.mock('../../../stores/connection.js', async () => {
  const { defineStore } = await import('pinia')
  const { ref } = await import('vue')
  return { useConnectionStore: defineStore('connection', () => ({ connected: ref(true) })) }
})
const { useConnectionStore } = await import('../../../stores/connection.js')
const { default: MissionChangesBar } = await import('./MissionChangesBar.vue')

const { state: dialog, dismiss } = useDialogState()
const bar = (wrapper) => wrapper.host.querySelector('[data-test="mission-changes-bar"]')
const button = (wrapper, name) => wrapper.host.querySelector(`[data-test="mission-${name}"]`)

describe('mission-changes bar', () => {
  let wrapper
  let mission
  beforeAll(() => loadLocaleMessages('en'))
  beforeEach(() => {
    setActivePinia(createPinia())
    mission = useMissionStore()
    mission.uploadMission = vi.fn(async () => {})
  })
  afterEach(() => {
    if (dialog.visible) dismiss()
    wrapper?.unmount()
    wrapper = null
  })

  it.each([
    ['a clean mission', false, true, false],
    ['local edits with the link down', true, false, false],
    ['local edits with the link up', true, true, true],
  ])('with %s is shown: %s', async (_, edited, connected, shown) => {
    if (edited) mission.addWaypoint(47.1, 8.5, 30)
    useConnectionStore().connected = connected
    wrapper = mount(MissionChangesBar)
    await nextTick()
    expect(!!bar(wrapper)).toBe(shown)
    if (shown) expect(bar(wrapper).textContent).toContain('Local mission modified · 1 waypoint(s)')
  })

  it('with every waypoint removed says there is nothing to upload and sends nothing', async () => {
    mission.addWaypoint(47.1, 8.5, 30)
    mission.clearMission()
    wrapper = mount(MissionChangesBar)
    await nextTick()
    button(wrapper, 'upload').click()
    await vi.waitFor(() => expect(dialog.visible).toBe(true))
    expect(dialog).toMatchObject({ type: 'alert', message: 'No waypoints to upload' })
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('refuses a mission the check finds errors in: here, no home', async () => {
    mission.addWaypoint(47.1, 8.5, 30)
    wrapper = mount(MissionChangesBar)
    await nextTick()
    button(wrapper, 'upload').click()
    await vi.waitFor(() => expect(dialog.visible).toBe(true))
    expect(dialog.type).toBe('alert')
    expect(dialog.message).toContain('Home not set')
    expect(mission.uploadMission).not.toHaveBeenCalled()
  })

  it('shows the progress of a running upload on its disabled button, and Discard disabled', async () => {
    mission.addWaypoint(47.1, 8.5, 30)
    Object.assign(mission, { uploading: true, progress: 42 })
    wrapper = mount(MissionChangesBar)
    await nextTick()
    expect(button(wrapper, 'upload').textContent.trim()).toBe('Uploading 42%')
    expect(button(wrapper, 'upload').disabled).toBe(true)
    expect(button(wrapper, 'discard').disabled).toBe(true)
  })
})
