// The craft model of the INAV 3-D views (status page, magnetometer preview): its key from the applied
// mixer preset, its file, a load that falls back to the generic model, and the teardown of a scene.
import { mixerPreset } from '../../services/inav/inavTables.js'

export const FALLBACK_MODEL = 'fallback'
export const MODEL_SCALE = 15

// "fallback" for no preset (-1), an unknown one, or a preset without a model of its own ("custom").
export function craftModelKey(mixerConfig) {
  const model = mixerPreset(mixerConfig?.appliedMixerPreset)?.model
  return !model || model === 'custom' ? FALLBACK_MODEL : model
}

export function craftModelPath(key) {
  return `/inav/models/model_${key}.gltf`
}

// loader: a three.js GLTFLoader. Resolves the loaded scene, or the fallback's after a logged warning;
// the scene's userData.modelKey says which of the two it is.
export async function loadCraftModel(loader, key, { warn = console.warn } = {}) {
  const path = craftModelPath(key)
  try {
    return keyed(await loader.loadAsync(path), key)
  } catch (error) {
    warn(`[iNav] failed to load model ${path}:`, error)
    if (key === FALLBACK_MODEL) throw error
    return keyed(await loader.loadAsync(craftModelPath(FALLBACK_MODEL)), FALLBACK_MODEL)
  }
}

// A WebGL 2 context of the canvas, or null where the web view has none.
export function glContext(canvas) {
  try {
    return canvas.getContext('webgl2', { antialias: true, alpha: true })
  } catch {
    return null
  }
}

// Frees every geometry, material and texture under root.
export function disposeObject(root) {
  root?.traverse?.((node) => {
    node.geometry?.dispose?.()
    for (const material of [node.material].flat().filter(Boolean)) {
      for (const value of Object.values(material)) if (value?.isTexture) value.dispose()
      material.dispose?.()
    }
  })
}

function keyed({ scene }, key) {
  scene.userData = { ...scene.userData, modelKey: key }
  return scene
}
