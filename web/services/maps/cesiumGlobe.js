// The 3-D globe both 3-D views stand on: the library loaded on first use from our own files, a
// viewer without stock widgets or online services, imagery from the chosen tile provider and
// terrain from the configured terrain service (flat when there is none).
import { globeImageryProviders } from './tileProviders.js'
import { getMapServices } from './mapServices.js'

export const CESIUM_BASE_URL = '/cesium/'
export const TERRAIN_PATH = '/api/ion/'

let loading = null

// The vehicle model by vehicle family: planes and rovers have their own, everything else flies as a copter.
export function modelUri(vehicleType) {
  if (vehicleType === 'plane') return '/models/CesiumAir.glb'
  if (vehicleType === 'rover') return '/models/CesiumMilkTruck.glb'
  return '/models/CesiumDrone.glb'
}

// The library and its style sheet, once per page; a failed load is forgotten so a later use retries.
export function loadCesium({ importer = () => import('cesium'), document = globalThis.document } = {}) {
  if (!loading) {
    // The library reads its base when it first builds a worker or asset URL.
    globalThis.CESIUM_BASE_URL = CESIUM_BASE_URL
    loading = Promise.all([importer(), loadStyleSheet(document)]).then(([module]) => {
      const Cesium = module.default && !module.Viewer ? module.default : module
      // No token: nothing may reach the library's own online services.
      Cesium.Ion.defaultAccessToken = ''
      return Cesium
    })
    loading.catch(() => { loading = null })
  }
  return loading
}

// options: providerKey, terrain ('pellan' | 'none'), onUserInput (a press, wheel turn or pinch on the globe).
// Resolves { Cesium, viewer, setProvider(key), setTerrain(choice) -> Promise<actual choice>, destroy() };
// rejects with code 'webgl' when the globe cannot draw here.
export async function createGlobe(container, { providerKey, terrain = 'pellan', onUserInput } = {}, { Cesium } = {}) {
  Cesium ??= await loadCesium()
  if (!canUseWebGL(container.ownerDocument ?? globalThis.document)) throw webglError()
  let viewer
  try {
    viewer = new Cesium.Viewer(container, {
      animation: false,
      baseLayerPicker: false,
      fullscreenButton: false,
      geocoder: false,
      homeButton: false,
      infoBox: false,
      sceneModePicker: false,
      selectionIndicator: false,
      timeline: false,
      navigationHelpButton: false,
      navigationInstructionsInitiallyVisible: false,
      baseLayer: false,
      creditContainer: (container.ownerDocument ?? document).createElement('div'),
      requestRenderMode: true,
      maximumRenderTimeChange: 0.05,
      targetFrameRate: 60,
      msaaSamples: 1,
      // The see-through trails blend well enough in draw order; the sorting passes cost a frame's worth.
      orderIndependentTranslucency: false,
    })
  } catch (err) {
    throw webglError(err)
  }
  const { scene } = viewer
  scene.globe.depthTestAgainstTerrain = true
  scene.globe.enableLighting = false
  scene.globe.showGroundAtmosphere = false
  scene.globe.maximumScreenSpaceError = 4
  scene.globe.tileCacheSize = 100
  if (scene.skyAtmosphere) scene.skyAtmosphere.show = false
  scene.fog.enabled = false
  if (scene.moon) scene.moon.show = false
  if (scene.sun) scene.sun.show = false
  if (scene.skyBox) scene.skyBox.show = false
  scene.postProcessStages.fxaa.enabled = false

  const handler = new Cesium.ScreenSpaceEventHandler(scene.canvas)
  const released = () => {
    // Out of the vehicle's frame, so the user's own camera moves are not undone by the next look-at.
    viewer.camera.lookAtTransform(Cesium.Matrix4.IDENTITY)
    onUserInput?.()
  }
  for (const type of ['LEFT_DOWN', 'MIDDLE_DOWN', 'RIGHT_DOWN', 'WHEEL', 'PINCH_START']) {
    handler.setInputAction(released, Cesium.ScreenSpaceEventType[type])
  }

  let terrainEpoch = 0
  let destroyed = false
  const globe = {
    Cesium,
    viewer,
    setProvider(key) {
      const layers = scene.imageryLayers
      layers.removeAll()
      for (const { url, subdomains, maximumLevel } of globeImageryProviders(key)) {
        layers.addImageryProvider(new Cesium.UrlTemplateImageryProvider({ url, subdomains, maximumLevel }))
      }
      scene.requestRender()
    },
    async setTerrain(choice) {
      const epoch = ++terrainEpoch
      const { provider, actual } = await terrainProvider(Cesium, choice)
      // A later choice or the end of the view wins over a slow answer.
      if (destroyed || epoch !== terrainEpoch) return actual
      scene.terrainProvider = provider
      scene.requestRender()
      return actual
    },
    destroy() {
      if (destroyed) return
      destroyed = true
      handler.destroy()
      if (!viewer.isDestroyed()) viewer.destroy()
    },
  }
  globe.setProvider(providerKey)
  return globe
}

// { provider, actual }: the quantized-mesh terrain of the terrain service, else the flat ellipsoid.
export async function terrainProvider(Cesium, choice, { services = getMapServices(), log = console } = {}) {
  const flat = () => ({ provider: new Cesium.EllipsoidTerrainProvider(), actual: 'none' })
  if (choice !== 'pellan') return flat()
  try {
    if (!services.terrainUrl) throw new Error('no terrain service is set')
    const provider = await Cesium.CesiumTerrainProvider.fromUrl(services.terrainUrl + TERRAIN_PATH, { requestVertexNormals: true })
    return { provider, actual: 'pellan' }
  } catch (err) {
    log.warn('[terrain] pellan unreachable, falling back to flat ellipsoid', err)
    return flat()
  }
}

function canUseWebGL(document) {
  try {
    const canvas = document.createElement('canvas')
    const gl = canvas.getContext('webgl2') ?? canvas.getContext('webgl')
    // Hand the probe's context back at once: the page may hold only a few.
    gl?.getExtension('WEBGL_lose_context')?.loseContext()
    return !!gl
  } catch {
    return false
  }
}

function webglError(cause) {
  const err = new Error(`WebGL is not available${cause?.message ? `: ${cause.message}` : ''}`)
  err.code = 'webgl'
  if (cause) err.cause = cause
  return err
}

function loadStyleSheet(document) {
  if (!document?.head) return Promise.resolve()
  const href = `${CESIUM_BASE_URL}Widgets/widgets.css`
  if (document.querySelector(`link[href="${href}"]`)) return Promise.resolve()
  return new Promise((resolve) => {
    const link = document.createElement('link')
    link.rel = 'stylesheet'
    link.href = href
    // Without the sheet the globe still draws; only the library's own chrome looks plain.
    link.onload = link.onerror = () => resolve()
    document.head.appendChild(link)
  })
}

// {lat, lng, height} of a position property at the globe's current time, or null.
export function positionNow(globe, property) {
  const cartesian = property?.getValue(globe.viewer.clock.currentTime)
  if (!cartesian) return null
  const c = globe.Cesium.Cartographic.fromCartesian(cartesian)
  return { lat: globe.Cesium.Math.toDegrees(c.latitude), lng: globe.Cesium.Math.toDegrees(c.longitude), height: c.height }
}

// Marker pictures for billboards, drawn once per look.
const markerImages = new Map()

// A round marker with a white rim and a centred label (a waypoint number, "R").
export function roundMarkerImage({ size, color, text = '' }, { document = globalThis.document } = {}) {
  const key = `round|${size}|${color}|${text}`
  if (!markerImages.has(key)) {
    const { canvas, ctx, scale } = hiDpiCanvas(document, size)
    ctx.beginPath()
    ctx.arc(size / 2, size / 2, size / 2 - 1.5, 0, 2 * Math.PI)
    ctx.fillStyle = color
    ctx.fill()
    ctx.lineWidth = 2
    ctx.strokeStyle = '#ffffff'
    ctx.stroke()
    if (text) {
      ctx.fillStyle = '#ffffff'
      ctx.font = `bold ${Math.round(size * (text.length > 2 ? 0.36 : 0.48))}px sans-serif`
      ctx.textAlign = 'center'
      ctx.textBaseline = 'middle'
      ctx.fillText(text, size / 2, size / 2 + 0.5)
    }
    markerImages.set(key, { image: canvas, scale })
  }
  return markerImages.get(key)
}

// The home marker: an orange house.
export function homeMarkerImage({ document = globalThis.document } = {}) {
  const key = 'home'
  if (!markerImages.has(key)) {
    const size = 32
    const { canvas, ctx, scale } = hiDpiCanvas(document, size)
    ctx.beginPath()
    ctx.moveTo(16, 3)
    ctx.lineTo(29, 14)
    ctx.lineTo(25, 14)
    ctx.lineTo(25, 28)
    ctx.lineTo(7, 28)
    ctx.lineTo(7, 14)
    ctx.lineTo(3, 14)
    ctx.closePath()
    ctx.fillStyle = '#ff9800'
    ctx.fill()
    ctx.lineWidth = 2
    ctx.strokeStyle = '#ffffff'
    ctx.stroke()
    ctx.fillStyle = '#ffffff'
    ctx.fillRect(13, 19, 6, 9)
    markerImages.set(key, { image: canvas, scale })
  }
  return markerImages.get(key)
}

// Drawn at twice the size so markers stay sharp on dense screens; billboards show them at `scale`.
function hiDpiCanvas(document, size) {
  const ratio = 2
  const canvas = document.createElement('canvas')
  canvas.width = size * ratio
  canvas.height = size * ratio
  const ctx = canvas.getContext('2d')
  ctx.scale(ratio, ratio)
  return { canvas, ctx, scale: 1 / ratio }
}
