import { describe, expect, it, vi } from 'vitest'
import { craftModelKey, loadCraftModel } from './craftModel.js'

describe('craft model', () => {
  it.each([
    [{ appliedMixerPreset: 3 }, 'quad_x'],
    [{ appliedMixerPreset: -1 }, 'fallback'],
    [{ appliedMixerPreset: 999 }, 'fallback'],
    [{ appliedMixerPreset: 23 }, 'fallback'],
    [undefined, 'fallback'],
  ])('mixer %j shows %s', (mixer, key) => {
    expect(craftModelKey(mixer)).toBe(key)
  })

  it('falls back to the generic model after a failed load, and gives up on a failed fallback', async () => {
    const scene = { name: 'fallback' }
    const loader = { loadAsync: vi.fn(async (path) => (path.endsWith('model_fallback.gltf') ? { scene } : Promise.reject(new Error('404')))) }
    const warn = vi.fn()
    await expect(loadCraftModel(loader, 'y6', { warn })).resolves.toBe(scene)
    expect(scene.userData.modelKey).toBe('fallback')
    expect(warn).toHaveBeenCalledWith('[iNav] failed to load model /inav/models/model_y6.gltf:', expect.any(Error))
    loader.loadAsync = vi.fn(async () => Promise.reject(new Error('404')))
    await expect(loadCraftModel(loader, 'fallback', { warn })).rejects.toThrow('404')
    expect(loader.loadAsync).toHaveBeenCalledTimes(1)
  })
})
