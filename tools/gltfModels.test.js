import { describe, expect, it } from 'vitest'
import { box, cylinder, encodeGlb, modelFiles } from './gltfModels.mjs'

const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 }
const TYPE_COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 }

// Reads a .glb back with nothing but the container format: header, JSON chunk, BIN chunk.
function readGlb(buffer) {
  expect(buffer.readUInt32LE(0)).toBe(0x46546c67)
  expect(buffer.readUInt32LE(4)).toBe(2)
  expect(buffer.readUInt32LE(8)).toBe(buffer.length)
  const jsonLength = buffer.readUInt32LE(12)
  expect(buffer.readUInt32LE(16)).toBe(0x4e4f534a)
  expect(jsonLength % 4).toBe(0)
  const json = JSON.parse(buffer.toString('utf8', 20, 20 + jsonLength))
  const binAt = 20 + jsonLength
  const binLength = buffer.readUInt32LE(binAt)
  expect(buffer.readUInt32LE(binAt + 4)).toBe(0x004e4942)
  expect(binAt + 8 + binLength).toBe(buffer.length)
  const bin = buffer.subarray(binAt + 8, binAt + 8 + binLength)
  expect(json.buffers).toHaveLength(1)
  expect(json.buffers[0].byteLength).toBeLessThanOrEqual(bin.length)
  return { json, bin }
}

// An accessor's values, after checking that it lies inside its view and the view inside the buffer.
function accessorValues({ json, bin }, index) {
  const accessor = json.accessors[index]
  const view = json.bufferViews[accessor.bufferView]
  const size = COMPONENT_BYTES[accessor.componentType] * TYPE_COMPONENTS[accessor.type]
  const offset = accessor.byteOffset ?? 0
  expect(view.byteOffset + view.byteLength).toBeLessThanOrEqual(json.buffers[view.buffer].byteLength)
  expect(offset + accessor.count * size).toBeLessThanOrEqual(view.byteLength)
  expect((view.byteOffset + offset) % COMPONENT_BYTES[accessor.componentType]).toBe(0)
  const at = bin.byteOffset + view.byteOffset + offset
  const length = accessor.count * TYPE_COMPONENTS[accessor.type]
  const copy = bin.buffer.slice(at, at + length * COMPONENT_BYTES[accessor.componentType])
  return accessor.componentType === 5126 ? new Float32Array(copy) : new Uint16Array(copy)
}

describe('vehicle models', () => {
  it.each([...modelFiles()])('%s is a glb whose accessors, bounds and indices hold together', (name, buffer) => {
    const glb = readGlb(buffer)
    const { json } = glb
    expect(json.asset.version).toBe('2.0')
    expect(json.materials.length).toBeGreaterThanOrEqual(1)
    expect(json.materials.length).toBeLessThanOrEqual(2)
    const mesh = json.meshes[json.nodes[json.scenes[json.scene].nodes[0]].mesh]
    for (const primitive of mesh.primitives) {
      expect(json.materials[primitive.material]).toBeDefined()
      const positions = accessorValues(glb, primitive.attributes.POSITION)
      const normals = accessorValues(glb, primitive.attributes.NORMAL)
      const indices = accessorValues(glb, primitive.indices)
      const vertexCount = positions.length / 3
      expect(normals.length).toBe(positions.length)
      expect(indices.length % 3).toBe(0)
      expect(Math.max(...indices)).toBeLessThan(vertexCount)
      const { min, max } = json.accessors[primitive.attributes.POSITION]
      for (let axis = 0; axis < 3; axis++) {
        const values = positions.filter((_, i) => i % 3 === axis)
        expect(Math.min(...values)).toBe(min[axis])
        expect(Math.max(...values)).toBe(max[axis])
      }
      for (let i = 0; i < normals.length; i += 3) {
        expect(Math.hypot(normals[i], normals[i + 1], normals[i + 2])).toBeCloseTo(1, 5)
      }
    }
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

  it('refuses a part too large for 16-bit indices instead of writing wrapped indices', () => {
    const shapes = Array.from({ length: 3000 }, (_, i) => box([i, 0, 0], [1, 1, 1]))
    expect(() => encodeGlb({ name: 'big', parts: [{ name: 'p', color: [1, 1, 1, 1], shapes }] })).toThrow(/16-bit/)
  })
})
