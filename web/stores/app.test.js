import { beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useAppStore } from './app.js'
import { useConnectionStore } from './connection.js'

beforeEach(() => {
  localStorage.clear()
  setActivePinia(createPinia())
})

describe('app store', () => {
  it.each([
    [null, 'ardupilot'],
    ['inav', 'inav'],
    ['ardupilot', 'ardupilot'],
    ['betaflight', 'ardupilot'],
  ])('stored mode %s starts as %s', (stored, mode) => {
    if (stored !== null) localStorage.setItem('app-mode', stored)
    const app = useAppStore()
    expect(app.mode).toBe(mode)
    expect(app.isInav).toBe(mode === 'inav')
    expect(app.isArdupilot).toBe(mode === 'ardupilot')
  })

  it.each(['connected', 'connecting'])('disconnects a %s link before changing the mode', async (status) => {
    const connection = useConnectionStore()
    connection.status = status
    const app = useAppStore()
    const order = []
    vi.spyOn(connection, 'disconnect').mockImplementation(async () => {
      order.push(`disconnect while ${app.mode}`)
      connection.status = 'disconnected'
    })
    await app.setMode('inav')
    order.push(`now ${app.mode}`)
    expect(order).toEqual(['disconnect while ardupilot', 'now inav'])
    expect(localStorage.getItem('app-mode')).toBe('inav')
  })

  it('ignores an unknown or unchanged mode, and leaves a closed link alone', async () => {
    const connection = useConnectionStore()
    const disconnect = vi.spyOn(connection, 'disconnect')
    const app = useAppStore()
    await app.setMode('betaflight')
    await app.setMode('ardupilot')
    expect(app.mode).toBe('ardupilot')
    expect(localStorage.getItem('app-mode')).toBeNull()
    await app.setMode('inav')
    expect(disconnect).not.toHaveBeenCalled()
    expect(app.mode).toBe('inav')
  })

  it.each([
    [null, false],
    ['1', true],
    ['0', false],
    ['true', false],
  ])('INAV column collapsed flag from %s is %s and is stored as 1 or 0', (stored, collapsed) => {
    if (stored !== null) localStorage.setItem('inav-sidebar-collapsed', stored)
    const app = useAppStore()
    expect(app.inavSidebarCollapsed).toBe(collapsed)
    app.toggleInavSidebarCollapsed()
    expect(app.inavSidebarCollapsed).toBe(!collapsed)
    expect(localStorage.getItem('inav-sidebar-collapsed')).toBe(collapsed ? '0' : '1')
    app.setInavSidebarCollapsed(true)
    expect(localStorage.getItem('inav-sidebar-collapsed')).toBe('1')
  })
})
