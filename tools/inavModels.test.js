import { describe, expect, it } from 'vitest'
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js'
import { MIXER_PRESETS } from '../web/services/inav/inavTables.js'
import { craftModelPath, FALLBACK_MODEL } from '../web/views/inav/craftModel.js'
import { accessorValues, checkMeshes, readGlb, readGltf } from './gltfCheck.js'
import { inavModelFiles } from './inavModels.mjs'

const files = inavModelFiles()
const fileOf = (path) => files.get(path.slice('/inav/models/'.length))

// The magnetometer preview's elements, in the order it offers them, by the model file each shows.
const PREVIEW_MODULES = [
  'xyz', 'ak8963c', 'ak8963n', 'ak8975', 'ak8975c', 'bn_880', 'diatone_mamba_m10_pro', 'flywoo_goku_m10_pro_v3',
  'foxeer_m10q_120', 'foxeer_m10q_180', 'foxeer_m10q_250', 'geprc_gep_m10_dq', 'gy271', 'gy273', 'hglrc_m100', 'qmc5883',
  'holybro_m9n_micro', 'holybro_m9n_micro', 'ist8308', 'ist8310', 'lis3mdl', 'mag3110', 'matek_m8q', 'matek_m9n',
  'matek_m10q', 'mlx90393', 'mp9250', 'qmc5883', 'flywoo_goku_m10_pro_v3', 'ws_m181',
]

const craftKeys = [...new Set(MIXER_PRESETS.map((p) => p.model).filter((m) => m !== 'custom')), FALLBACK_MODEL]

// Positions of one material, and their extent over every material.
function positionsOf(gltf, materialName) {
  const mesh = gltf.json.meshes[0]
  const material = gltf.json.materials.findIndex((m) => m.name === materialName)
  expect(material).toBeGreaterThanOrEqual(0)
  return accessorValues(gltf, mesh.primitives.find((p) => p.material === material).attributes.POSITION)
}
const centre = (positions) => [0, 1, 2].map((axis) => {
  const values = positions.filter((_, i) => i % 3 === axis)
  return values.reduce((a, b) => a + b, 0) / values.length
})
const reach = ({ json }) => Math.max(...json.accessors.filter((a) => a.min).flatMap((a) => [...a.min, ...a.max].map(Math.abs)))

describe('INAV models', () => {
  it.each([...craftKeys, 'fc'])('%s is a JSON glTF 2.0 whose buffer and accessors hold together', (key) => {
    const file = fileOf(craftModelPath(key))
    expect(file).toBeDefined()
    checkMeshes(readGltf(file, files))
  })

  it.each([...new Set(PREVIEW_MODULES)])('module %s is a glb that holds together', (name) => {
    const file = files.get(`model_${name}.glb`)
    expect(file).toBeDefined()
    checkMeshes(readGlb(file))
  })

  it('draws the board and each module apart from the others', () => {
    const modules = [...files].filter(([name]) => name.endsWith('.glb'))
    expect(modules).toHaveLength(new Set(PREVIEW_MODULES).size)
    expect(new Set(modules.map(([, file]) => file.toString('base64'))).size).toBe(modules.length)
  })

  // The status view sees the craft from +Z and rolls it about z: a nose at +Z would show every roll mirrored.
  it.each(craftKeys)('craft %s has its nose ahead along -Z on the centre line and fits the view at scale 15', (key) => {
    const gltf = readGltf(fileOf(craftModelPath(key)), files)
    const [x, , z] = centre(positionsOf(gltf, 'nose'))
    expect(z).toBeLessThan(-0.3)
    expect(Math.abs(x)).toBeLessThan(0.05)
    expect(reach(gltf)).toBeGreaterThan(2)
    expect(reach(gltf)).toBeLessThan(6)
  })

  // The preview turns the board and the modules 270° about the vertical onto the craft's nose; their
  // mark lies on top and its head (where the barbs crowd the vertices) points to -X.
  it.each([['board', readGltf(files.get('model_fc.gltf'), files)], ...[...new Set(PREVIEW_MODULES)].filter((n) => n !== 'xyz')
    .map((name) => [name, readGlb(files.get(`model_${name}.glb`))])])('%s shows its front mark on top towards -X, sized for scale 0.04', (_, gltf) => {
    const mark = positionsOf(gltf, 'mark')
    const xs = mark.filter((_, i) => i % 3 === 0)
    const ys = mark.filter((_, i) => i % 3 === 1)
    expect(centre(mark)[0]).toBeLessThan((Math.min(...xs) + Math.max(...xs)) / 2)
    expect(Math.max(...xs)).toBeLessThan(0)
    const body = gltf.json.accessors[gltf.json.meshes[0].primitives[0].attributes.POSITION]
    expect(Math.min(...ys)).toBeGreaterThanOrEqual(body.max[1] - 1e-3)
    expect(reach(gltf)).toBeGreaterThan(8)
    expect(reach(gltf)).toBeLessThan(55)
  })

  it('loads in three.js in both forms', async () => {
    const loader = new GLTFLoader()
    // The .gltf's buffer comes from the file beside it, as the window fetches it from our own address.
    loader.manager.setURLModifier((url) => {
      const name = url.slice(url.lastIndexOf('/') + 1)
      return files.has(name) ? `data:application/octet-stream;base64,${files.get(name).toString('base64')}` : url
    })
    const parse = (file) => new Promise((resolve, reject) => {
      const bytes = file.buffer.slice(file.byteOffset, file.byteOffset + file.length)
      loader.parse(bytes, '', resolve, reject)
    })
    const craft = await parse(fileOf(craftModelPath('quad_x')))
    const module = await parse(files.get('model_matek_m10q.glb'))
    for (const [gltf, materials] of [[craft, 4], [module, 5]]) {
      const meshes = []
      gltf.scene.traverse((node) => node.isMesh && meshes.push(node))
      expect(meshes).toHaveLength(materials)
      for (const mesh of meshes) expect(mesh.geometry.attributes.position.count).toBeGreaterThan(0)
    }
  })
})
