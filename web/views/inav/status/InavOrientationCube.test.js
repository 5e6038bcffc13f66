import { afterEach, describe, expect, it, vi } from 'vitest'
import { nextTick } from 'vue'
import { mount } from '../../../components/mountForTest.js'
import i18n from '../../../locales/index.js'
import en from '../../../locales/en.js'
import InavOrientationCube from './InavOrientationCube.vue'

// A three.js stand-in that counts frames drawn, and a model loader that serves only the listed models.
const three = vi.hoisted(() => {
  const frames = { drawn: 0, disposed: 0 }
  const served = new Set()
  class Node {
    constructor() {
      this.children = []
      this.rotation = { x: 0, y: 0, z: 0 }
      this.position = { set() {} }
      this.scale = { setScalar: (s) => { this.scaled = s } }
      this.userData = {}
    }
    add(child) { this.children.push(child) }
    remove(child) { this.children = this.children.filter((c) => c !== child) }
    traverse(fn) {
      fn(this)
      for (const child of this.children) child.traverse(fn)
    }
  }
  class WebGLRenderer {
    setClearColor() {}
    setPixelRatio() {}
    setSize() {}
    render() { frames.drawn += 1 }
    dispose() { frames.disposed += 1 }
    forceContextLoss() {}
  }
  class Camera extends Node { updateProjectionMatrix() {} }
  class GLTFLoader {
    async loadAsync(path) {
      const key = /model_(.+)\.gltf$/.exec(path)[1]
      if (!served.has(key)) throw new Error(`404 ${path}`)
      const scene = new Node()
      scene.name = key
      return { scene }
    }
  }
  return { frames, served, module: { WebGLRenderer, Scene: Node, Group: Node, PerspectiveCamera: Camera, AmbientLight: Node, DirectionalLight: Node }, GLTFLoader }
})
vi.mock('three', () => three.module)
vi.mock('three/examples/jsm/loaders/GLTFLoader.js', () => ({ GLTFLoader: three.GLTFLoader }))

i18n.global.setLocaleMessage('en', en)

const settle = async () => {
  for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0))
  await nextTick()
}
const state = (view) => {
  const el = view.host.querySelector('[data-test="inav-orientation"]')
  return { model: el.dataset.model, loaded: el.dataset.loaded, x: Number(el.dataset.rotX), z: Number(el.dataset.rotZ), y: Number(el.dataset.rotY), renders: Number(el.dataset.renders) }
}

afterEach(() => {
  vi.restoreAllMocks()
  three.served.clear()
  three.frames.drawn = 0
})

describe('the craft view', () => {
  it('without WebGL says so and draws nothing', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(null)
    const view = mount(InavOrientationCube, { props: { model: 'quad_x', roll: 10 } })
    await settle()
    expect(view.host.querySelector('[data-test="inav-orientation-none"]').textContent).toBe(en.inav.status.noWebgl)
    expect(view.host.querySelector('canvas')).toBeNull()
    expect(three.frames.drawn).toBe(0)
    view.unmount()
  })

  it('draws once per change of attitude and shows the rotations it set', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ getExtension: () => null })
    three.served.add('quad_x')
    const view = mount(InavOrientationCube, { props: { model: 'quad_x', roll: 30, pitch: -45, yaw: 90, yawOffset: -90 } })
    await settle()
    const first = state(view)
    expect(first).toMatchObject({ model: 'quad_x', loaded: 'quad_x', x: 0.7854, z: -0.5236, y: 0 })
    view.props.pitch = -45
    await settle()
    expect(state(view).renders).toBe(first.renders)
    view.props.yaw = 0
    await settle()
    expect(state(view)).toMatchObject({ y: 1.5708, renders: first.renders + 1 })
    view.unmount()
    expect(three.frames.disposed).toBe(1)
  })

  it('replaces the model when the key changes, falling back with a warning to the generic one', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ getExtension: () => null })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    three.served.add('quad_x').add('fallback')
    const view = mount(InavOrientationCube, { props: { model: 'quad_x' } })
    await settle()
    view.props.model = 'y6'
    await settle()
    expect(state(view)).toMatchObject({ model: 'y6', loaded: 'fallback' })
    expect(warn).toHaveBeenCalledWith('[iNav] failed to load model /inav/models/model_y6.gltf:', expect.any(Error))
    view.unmount()
  })

  it('with no model to be had, says so in its state and still turns its frame', async () => {
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ getExtension: () => null })
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {})
    const view = mount(InavOrientationCube, { props: { model: 'quad_x', pitch: 90 } })
    await settle()
    expect(state(view)).toMatchObject({ loaded: '', x: -1.5708 })
    expect(warn).toHaveBeenCalledWith('[iNav] no craft model could be shown:', '404 /inav/models/model_fallback.gltf')
    view.unmount()
  })
})
