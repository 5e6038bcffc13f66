import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { effectScope, nextTick, reactive } from 'vue'
import { useInavPageLoad, useInavSessionStore } from './inavSession.js'

const connection = vi.hoisted(() => ({ state: null }))
vi.mock('./connection.js', () => ({ useConnectionStore: () => connection.state }))

let session
beforeEach(() => {
  vi.useFakeTimers()
  setActivePinia(createPinia())
  connection.state = reactive({ connected: false })
  session = useInavSessionStore()
})
afterEach(() => vi.useRealTimers())

describe('inavSession', () => {
  it('resets every flag', () => {
    Object.assign(session, { connectionValid: true, cliMode: true, rebooting: true, firmwareIncompatible: { reason: 'tooOld' } })
    session.reset()
    expect(session.$state).toEqual({
      connectionValid: false, cliMode: false, isLoadingProfile: false, shouldShowWizard: false,
      firmwareIncompatible: null, rebooting: false, saving: false, pageLoading: false,
    })
  })

  it.each([
    ['succeeds', async () => 'saved', { value: 'saved' }],
    ['fails', async () => { throw new Error('MSP_EEPROM_WRITE refused by the flight controller') }, { error: 'MSP_EEPROM_WRITE refused by the flight controller' }],
  ])('holds saving while a save task runs and clears it when the task %s', async (_, body, outcome) => {
    let during
    const result = session.runSave(async () => {
      during = session.saving
      return body()
    })
    if (outcome.error) await expect(result).rejects.toThrow(outcome.error)
    else await expect(result).resolves.toBe(outcome.value)
    expect([during, session.saving]).toEqual([true, false])
  })
})

describe('useInavPageLoad', () => {
  // A page: the loader finishes when the test says so.
  function openPage({ onReady = vi.fn(), onTeardown = vi.fn() } = {}) {
    const loads = []
    const loader = vi.fn(() => new Promise((resolve, reject) => loads.push({ resolve, reject })))
    const scope = effectScope()
    const page = scope.run(() => useInavPageLoad(loader, { onReady, onTeardown }))
    return { ...page, loader, loads, onReady, onTeardown, close: () => scope.stop() }
  }
  const linkUp = async () => {
    connection.state.connected = true
    session.connectionValid = true
    await nextTick()
  }

  it('loads once both the link and the handshake are up, then calls onReady', async () => {
    const page = openPage()
    connection.state.connected = true
    await nextTick()
    expect(page.loader).not.toHaveBeenCalled()
    session.connectionValid = true
    await nextTick()
    expect(page.loader).toHaveBeenCalledTimes(1)
    expect(page.loading.value).toBe(true)
    page.refresh() // already loading
    expect(page.loader).toHaveBeenCalledTimes(1)
    page.loads[0].resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(page.onReady).toHaveBeenCalledTimes(1)
    expect(page.loading.value).toBe(false)
  })

  it.each([
    ['finishes within 300 ms', 299, false],
    ['takes longer', 300, true],
  ])('shows the loading overlay only when a load %s', async (_, ms, shown) => {
    const page = openPage()
    await linkUp()
    await vi.advanceTimersByTimeAsync(ms)
    expect(session.pageLoading).toBe(shown)
    page.loads[0].resolve()
    await vi.advanceTimersByTimeAsync(1000)
    expect(session.pageLoading).toBe(false)
  })

  it('keeps the failure message and loads again on refresh', async () => {
    const page = openPage()
    await linkUp()
    page.loads[0].reject(new Error('MSP timeout waiting for code 8208'))
    await vi.advanceTimersByTimeAsync(0)
    expect(page.error.value).toBe('MSP timeout waiting for code 8208')
    expect(page.onReady).not.toHaveBeenCalled()
    page.refresh()
    expect(page.error.value).toBe('')
    expect(page.loader).toHaveBeenCalledTimes(2)
  })

  it('tears down once when the link drops and loads again when it comes back with a valid handshake', async () => {
    const page = openPage()
    await linkUp()
    page.loads[0].resolve()
    session.connectionValid = false
    await nextTick()
    connection.state.connected = false
    await nextTick()
    expect(page.onTeardown).toHaveBeenCalledTimes(1)
    await linkUp()
    expect(page.loader).toHaveBeenCalledTimes(2)
    page.close()
    expect(page.onTeardown).toHaveBeenCalledTimes(2)
  })

  // What onReady starts (a page's live polls) would otherwise outlive the page or the link.
  it.each([
    ['the page is left', (page) => page.close()],
    ['the link drops', async () => {
      connection.state.connected = false
      await nextTick()
    }],
  ])('skips onReady when %s while the load is still out', async (_, leave) => {
    const page = openPage()
    await linkUp()
    await leave(page)
    page.loads[0].resolve()
    await vi.advanceTimersByTimeAsync(0)
    expect(page.onTeardown).toHaveBeenCalledTimes(1)
    expect(page.onReady).not.toHaveBeenCalled()
    expect(page.loading.value).toBe(false)
  })

  it('does not tear down a page that closes before it was ever active', () => {
    const page = openPage()
    page.close()
    expect(page.onTeardown).not.toHaveBeenCalled()
  })
})
