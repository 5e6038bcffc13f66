// Reads glTF 2.0 files back with nothing but the container formats and checks that their meshes hold
// together: accessors inside their views and buffers, bounds, indices and normals. For the tests of the
// model builders.
import { expect } from 'vitest'

const COMPONENT_BYTES = { 5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4 }
const TYPE_COMPONENTS = { SCALAR: 1, VEC2: 2, VEC3: 3, VEC4: 4 }

// A .glb: header, JSON chunk, BIN chunk.
export function readGlb(buffer) {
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

// A JSON .gltf whose one buffer is embedded as a base64 data URI.
// files: the files beside it by name (a Map), where the document's buffer is looked up.
export function readGltf(buffer, files) {
  const json = JSON.parse(buffer.toString('utf8'))
  expect(json.buffers).toHaveLength(1)
  expect(json.buffers[0].uri).toMatch(/^[a-z0-9_]+\.bin$/)
  const bin = files.get(json.buffers[0].uri)
  expect(bin).toBeInstanceOf(Buffer)
  expect(bin.length).toBe(json.buffers[0].byteLength)
  return { json, bin }
}

// An accessor's values, after checking that it lies inside its view and the view inside the buffer.
export function accessorValues({ json, bin }, index) {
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

// Every primitive of the scene's first mesh: a known material, normals per vertex of unit length,
// whole triangles with indices in range, and stored bounds equal to the positions' own.
export function checkMeshes(gltf) {
  const { json } = gltf
  expect(json.asset.version).toBe('2.0')
  const mesh = json.meshes[json.nodes[json.scenes[json.scene].nodes[0]].mesh]
  for (const primitive of mesh.primitives) {
    expect(json.materials[primitive.material]).toBeDefined()
    const positions = accessorValues(gltf, primitive.attributes.POSITION)
    const normals = accessorValues(gltf, primitive.attributes.NORMAL)
    const indices = accessorValues(gltf, primitive.indices)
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
  return mesh
}
