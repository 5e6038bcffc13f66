import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createGlobe, terrainProvider, modelUri } from './cesiumGlobe.js'

// A stand-in of the globe library: records what the set-up asks of it.
function standInCesium({ viewerThrows = false, terrainFails = false } = {}) {
  const made = { viewerOptions: null, imagery: [], terrainUrls: [], inputs: new Map(), lookAtTransforms: 0 }
  const scene = {
    globe: {}, fog: {}, moon: {}, sun: {}, skyBox: {}, skyAtmosphere: {},
    postProcessStages: { fxaa: { enabled: true } },
    canvas: {},
    terrainProvider: null,
    renders: 0,
    requestRender() { this.renders++ },
    imageryLayers: {
      layers: [],
      removeAll() { this.layers = [] },
      addImageryProvider(p) { this.layers.push(p) },
    },
  }
  const Cesium = {
    Ion: { defaultAccessToken: 'stock token' },
    Matrix4: { IDENTITY: 'identity' },
    ScreenSpaceEventType: { LEFT_DOWN: 'LEFT_DOWN', MIDDLE_DOWN: 'MIDDLE_DOWN', RIGHT_DOWN: 'RIGHT_DOWN', WHEEL: 'WHEEL', PINCH_START: 'PINCH_START' },
    Viewer: class {
      constructor(container, options) {
        if (viewerThrows) throw new Error('context lost')
        made.viewerOptions = options
        this.scene = scene
        this.camera = { lookAtTransform: () => { made.lookAtTransforms++ } }
        this.destroyed = false
      }
      isDestroyed() { return this.destroyed }
      destroy() { this.destroyed = true }
    },
    ScreenSpaceEventHandler: class {
      setInputAction(fn, type) { made.inputs.set(type, fn) }
      destroy() {}
    },
    UrlTemplateImageryProvider: class { constructor(options) { Object.assign(this, options) } },
    EllipsoidTerrainProvider: class { flat = true },
    CesiumTerrainProvider: {
      async fromUrl(url, options) {
        made.terrainUrls.push({ url, options })
        if (terrainFails) throw new Error('connection refused')
        return { url }
      },
    },
  }
  return { Cesium, made, scene }
}

const container = () => document.createElement('div')

beforeEach(() => {
  localStorage.setItem('map-services', JSON.stringify({ hosts: { osm: 'https://tiles.test' }, terrainUrl: 'https://terrain.test' }))
  // happy-dom has no WebGL; the probe answers as a window that has it.
  vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockImplementation((kind) => (kind.startsWith('webgl') ? { getExtension: () => null } : null))
})
afterEach(() => {
  localStorage.clear()
  vi.restoreAllMocks()
})


describe('globe set-up', () => {
  it('starts a viewer without stock widgets, base map or online services, drawing only on request', async () => {
    const { Cesium, made, scene } = standInCesium()
    await createGlobe(container(), { providerKey: 'osm' }, { Cesium })
    const o = made.viewerOptions
    for (const widget of ['animation', 'baseLayerPicker', 'fullscreenButton', 'geocoder', 'homeButton', 'infoBox',
      'sceneModePicker', 'selectionIndicator', 'timeline', 'navigationHelpButton']) expect(o[widget], widget).toBe(false)
    expect(o.baseLayer).toBe(false)
    expect(o.creditContainer.isConnected).toBe(false)
    expect([o.requestRenderMode, o.maximumRenderTimeChange, o.targetFrameRate, o.msaaSamples]).toEqual([true, 0.05, 60, 1])
    expect(scene.globe).toMatchObject({ depthTestAgainstTerrain: true, enableLighting: false, showGroundAtmosphere: false, maximumScreenSpaceError: 4, tileCacheSize: 100 })
    expect([scene.skyAtmosphere.show, scene.fog.enabled, scene.moon.show, scene.sun.show, scene.skyBox.show, scene.postProcessStages.fxaa.enabled])
      .toEqual([false, false, false, false, false, false])
    expect(scene.imageryLayers.layers.map((l) => l.url)).toEqual(['https://tiles.test/{z}/{x}/{y}.png'])
  })

  it('replaces every imagery layer with the chosen provider\'s and asks for a frame', async () => {
    const { Cesium, scene } = standInCesium()
    const globe = await createGlobe(container(), { providerKey: 'osm' }, { Cesium })
    const renders = scene.renders
    globe.setProvider('esri_sat')
    expect(scene.imageryLayers.layers).toHaveLength(1)
    expect(scene.imageryLayers.layers[0].url).toMatch(/^https:\/\/server\.arcgisonline\.com\//)
    expect(scene.renders).toBeGreaterThan(renders)
  })

  it.each(['LEFT_DOWN', 'MIDDLE_DOWN', 'RIGHT_DOWN', 'WHEEL', 'PINCH_START'])('%s on the globe ends follow and frees the camera', async (type) => {
    const { Cesium, made } = standInCesium()
    const onUserInput = vi.fn()
    await createGlobe(container(), { providerKey: 'osm', onUserInput }, { Cesium })
    made.inputs.get(type)()
    expect(onUserInput).toHaveBeenCalledOnce()
    expect(made.lookAtTransforms).toBe(1)
  })

  it('rejects with code webgl when the viewer cannot start', async () => {
    const { Cesium } = standInCesium({ viewerThrows: true })
    await expect(createGlobe(container(), { providerKey: 'osm' }, { Cesium })).rejects.toMatchObject({ code: 'webgl' })
  })

  it('rejects with code webgl where the window has no WebGL at all', async () => {
    HTMLCanvasElement.prototype.getContext.mockImplementation(() => null)
    const { Cesium, made } = standInCesium()
    await expect(createGlobe(container(), { providerKey: 'osm' }, { Cesium })).rejects.toMatchObject({ code: 'webgl' })
    expect(made.viewerOptions).toBeNull()
  })
})

describe('terrain choice', () => {
  const log = () => ({ warn: vi.fn() })

  it('asks the terrain service under /api/ion/ with vertex normals', async () => {
    const { Cesium, made } = standInCesium()
    const result = await terrainProvider(Cesium, 'pellan', { services: { terrainUrl: 'https://terrain.test/base' }, log: log() })
    expect(result.actual).toBe('pellan')
    expect(made.terrainUrls).toEqual([{ url: 'https://terrain.test/base/api/ion/', options: { requestVertexNormals: true } }])
  })

  it.each([
    ['the service is unreachable', { terrainFails: true }, 'https://terrain.test'],
    ['no service is set', {}, ''],
  ])('falls back to the flat ellipsoid when %s, and says so', async (_, options, terrainUrl) => {
    const { Cesium } = standInCesium(options)
    const out = log()
    const result = await terrainProvider(Cesium, 'pellan', { services: { terrainUrl }, log: out })
    expect(result.actual).toBe('none')
    expect(result.provider.flat).toBe(true)
    expect(out.warn.mock.calls[0][0]).toBe('[terrain] pellan unreachable, falling back to flat ellipsoid')
  })

  it('keeps the latest choice when an earlier, slower one answers last', async () => {
    const { Cesium, scene } = standInCesium()
    let release
    Cesium.CesiumTerrainProvider.fromUrl = () => new Promise((resolve) => { release = () => resolve({ slow: true }) })
    const globe = await createGlobe(container(), { providerKey: 'osm' }, { Cesium })
    const slow = globe.setTerrain('pellan')
    await globe.setTerrain('none')
    release()
    await slow
    expect(scene.terrainProvider.flat).toBe(true)
  })

  it.each([['plane', 'CesiumAir'], ['rover', 'CesiumMilkTruck'], ['copter', 'CesiumDrone'], ['sub', 'CesiumDrone'], ['tracker', 'CesiumDrone'], [undefined, 'CesiumDrone']])(
    'draws a %s as %s', (type, model) => expect(modelUri(type)).toBe(`/models/${model}.glb`))
})
