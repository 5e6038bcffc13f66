import { describe, expect, it } from 'vitest'
import { box, cylinder, encodeGlb, encodeGltf, modelFiles, turn } from './gltfModels.mjs'
import { checkMeshes, readGlb, readGltf } from './gltfCheck.js'

describe('vehicle models', () => {
  it.each([...modelFiles()])('%s is a glb whose accessors, bounds and indices hold together', (name, buffer) => {
    const glb = readGlb(buffer)
    expect(glb.json.materials.length).toBeGreaterThanOrEqual(1)
    expect(glb.json.materials.length).toBeLessThanOrEqual(2)
    checkMeshes(glb)
  })

  it('draws each vehicle between half a metre and a few metres across', () => {
    for (const [, buffer] of modelFiles()) {
      const { json } = readGlb(buffer)
      const positions = json.accessors.filter((a) => a.min)
      const span = Math.max(...positions.map((a) => Math.max(...a.max.map((v, i) => v - a.min[i]))))
      expect(span).toBeGreaterThan(0.5)
      expect(span).toBeLessThan(6)
    }
  })

  // Outward faces: each triangle's winding agrees with its stored normal.
  it.each([
    ['box', box([1, 2, 3], [2, 1, 0.5])],
    ['upright cylinder', cylinder([0, 0, 0], 1, 2)],
    ['lying cylinder', cylinder([0, 1, 0], 0.5, 3, { axis: 'z' })],
    ['box turned about x, then y, then z', turn(turn(turn(box([1, 0, 0], [2, 1, 0.5]), 'x', 0.7), 'y', -2), 'z', 3)],
  ])('%s faces point outwards', (_, shape) => {
    const p = (i) => shape.positions.slice(i * 3, i * 3 + 3)
    for (let t = 0; t < shape.indices.length; t += 3) {
      const [a, b, c] = [p(shape.indices[t]), p(shape.indices[t + 1]), p(shape.indices[t + 2])]
      const u = b.map((v, i) => v - a[i])
      const w = c.map((v, i) => v - a[i])
      const cross = [u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]]
      const n = shape.normals.slice(shape.indices[t] * 3, shape.indices[t] * 3 + 3)
      expect(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2]).toBeGreaterThan(0)
    }
  })

  it('writes the same document and bytes as JSON .gltf as it does as .glb', () => {
    const model = { name: 'two', parts: [{ name: 'a', color: [1, 0, 0, 1], shapes: [box([0, 0, 0], [1, 2, 3])] },
      { name: 'b', color: [0, 0, 1, 1], shapes: [cylinder([0, 1, 0], 0.5, 1)] }] }
    const glb = readGlb(encodeGlb(model))
    const { gltf: document, bin } = encodeGltf(model, 'two.bin')
    const gltf = readGltf(document, new Map([['two.bin', bin]]))
    const { uri, ...buffer } = gltf.json.buffers[0]
    expect({ ...gltf.json, buffers: [buffer] }).toEqual(glb.json)
    expect(gltf.bin.equals(glb.bin.subarray(0, gltf.bin.length))).toBe(true)
    checkMeshes(gltf)
  })

  it('refuses a part too large for 16-bit indices instead of writing wrapped indices', () => {
    const shapes = Array.from({ length: 3000 }, (_, i) => box([i, 0, 0], [1, 1, 1]))
    expect(() => encodeGlb({ name: 'big', parts: [{ name: 'p', color: [1, 1, 1, 1], shapes }] })).toThrow(/16-bit/)
  })
})
