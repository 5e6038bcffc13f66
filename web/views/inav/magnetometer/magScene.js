// The magnetometer preview's three.js scene: the craft model, and hanging on it the flight controller
// (turned by the board alignment) and the chosen compass module or axes (turned by the compass
// angles). It draws once after each change, never in a loop: software GL does not bear constant drawing.
//
//   const view = createMagScene({ three, OrbitControls, GLTFLoader, canvas, context, report })
//   view.showCraft('quad_x'); view.showElement(MAG_ELEMENTS[5]); view.turn(magAngles, board)
//   view.resize(width, height); view.dispose()
// report(state) hears what is shown: { status, craftShown, elementState, elementRotation, fcRotation, renders }.
import { FALLBACK_MODEL, MODEL_SCALE, disposeObject, loadCraftModel } from '../craftModel.js'
import { FC_MODEL_PATH, boardRotation, craftAnchor, elementModelPath, magRotation } from './magAlignment.js'

const MODULE_SCALE = 0.04
const AXES_SCALE = 0.03
const HANG = 0.5
const TURN = (270 * Math.PI) / 180

export function createMagScene({ three: THREE, OrbitControls, GLTFLoader, canvas, context, report }) {
  const renderer = new THREE.WebGLRenderer({ canvas, context, antialias: true, alpha: true })
  renderer.setPixelRatio(Math.min(window.devicePixelRatio || 1, 2))
  const scene = new THREE.Scene()
  const camera = new THREE.PerspectiveCamera(50, 1, 1, 10000)
  camera.position.set(-95, 82, 50)
  const controls = new OrbitControls(camera, canvas)
  scene.add(new THREE.AmbientLight(0x808080))
  for (const y of [1, -1]) {
    const light = new THREE.DirectionalLight(0xffffff, 1)
    light.position.set(0, y, 0)
    scene.add(light)
  }
  // The craft model and what hangs on it share the craft's scale; the anchor moves with the craft.
  const craftRoot = new THREE.Group()
  const anchor = new THREE.Group()
  const magHolder = new THREE.Group()
  const fcHolder = new THREE.Group()
  craftRoot.scale.setScalar(MODEL_SCALE)
  magHolder.position.y = HANG
  fcHolder.position.y = -HANG
  anchor.add(magHolder, fcHolder)
  craftRoot.add(anchor)
  scene.add(craftRoot)
  const loader = new GLTFLoader()

  const state = { status: 'loading', craftShown: '', elementState: '', elementRotation: '', fcRotation: '', renders: 0 }
  const tell = (partial) => report({ ...Object.assign(state, partial) })
  const modules = new Map()
  let craftModel = null
  let craftRun = 0
  let wanted = null
  let frame = 0
  let gone = false

  // One drawing at the next frame, however many changes came before it.
  function draw() {
    if (gone || frame) return
    frame = requestAnimationFrame(() => {
      frame = 0
      if (gone) return
      renderer.render(scene, camera)
      tell({ renders: state.renders + 1 })
    })
  }
  controls.addEventListener('change', draw)

  // A loaded model as it hangs on the anchor: scaled and turned a quarter turn back about the vertical.
  function hung(model, scale, { flat = false } = {}) {
    model.scale.setScalar(scale)
    model.rotation.y = TURN
    if (flat) {
      model.traverse((node) => {
        for (const material of [node.material].flat().filter(Boolean)) if ('metalness' in material) material.metalness = 0
      })
    }
    return model
  }

  async function showCraft(key) {
    const run = ++craftRun
    tell({ status: 'loading' })
    if (craftModel) {
      craftModel.removeFromParent()
      disposeObject(craftModel)
      craftModel = null
    }
    let model = null
    let shown = key
    const warn = (...args) => {
      shown = FALLBACK_MODEL
      console.warn(...args)
    }
    try {
      model = await loadCraftModel(loader, key, { warn })
    } catch (error) {
      console.warn('[Magnetometer] craft model load failed:', error)
    }
    if (gone || run !== craftRun) {
      if (model) disposeObject(model)
      return
    }
    craftModel = model
    if (craftModel) craftRoot.add(craftModel)
    const craftShown = craftModel ? craftModel.userData?.modelKey ?? shown : ''
    anchor.position.fromArray(craftAnchor(craftShown))
    tell({ status: 'ready', craftShown })
    draw()
  }

  async function loadFc() {
    try {
      const model = (await loader.loadAsync(FC_MODEL_PATH)).scene
      if (gone) return disposeObject(model)
      fcHolder.add(hung(model, MODULE_SCALE))
      draw()
    } catch (error) {
      console.warn('[Magnetometer] FC model load failed:', error)
    }
    return undefined
  }

  // element: an entry of MAG_ELEMENTS. Its model is loaded the first time; only it is visible.
  async function showElement(element) {
    wanted = element.file
    for (const [file, entry] of modules) if (entry.model) entry.model.visible = file === wanted
    let entry = modules.get(element.file)
    if (!entry) {
      entry = { model: null, failed: false }
      entry.load = loadElement(element, entry)
      modules.set(element.file, entry)
    }
    tell({ elementState: entry.model ? 'shown' : entry.failed ? 'failed' : 'loading' })
    await entry.load
    if (gone || wanted !== element.file) return
    tell({ elementState: entry.model ? 'shown' : 'failed' })
    draw()
  }

  async function loadElement(element, entry) {
    try {
      const model = (await loader.loadAsync(elementModelPath(element.file))).scene
      if (gone) return disposeObject(model)
      entry.model = hung(model, element.index === 0 ? AXES_SCALE : MODULE_SCALE, { flat: true })
      entry.model.visible = wanted === element.file
      magHolder.add(entry.model)
    } catch (error) {
      console.warn(`[Magnetometer] mag model ${element.file} load failed:`, error)
      entry.failed = true
    }
    return undefined
  }

  const degrees = (euler) => [euler.x, euler.y, euler.z].map((a) => Math.round((a * 1800) / Math.PI) / 10 + 0).join(',')

  function turn(magAngles, board) {
    const mag = magRotation(magAngles)
    const fc = boardRotation(board)
    magHolder.rotation.set(mag.x, mag.y, mag.z, 'YXZ')
    fcHolder.rotation.set(fc.x, fc.y, fc.z, 'YXZ')
    tell({ elementRotation: degrees(magHolder.rotation), fcRotation: degrees(fcHolder.rotation) })
    draw()
  }

  function resize(width, height) {
    renderer.setSize(width, height, false)
    camera.aspect = width / height
    camera.updateProjectionMatrix()
    draw()
  }

  // Controls, renderer, and every geometry, material and texture.
  function dispose() {
    gone = true
    cancelAnimationFrame(frame)
    controls.removeEventListener('change', draw)
    controls.dispose()
    disposeObject(scene)
    renderer.dispose()
    renderer.forceContextLoss()
  }

  loadFc()
  return { showCraft, showElement, turn, resize, dispose }
}
