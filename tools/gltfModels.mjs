// The vehicle models of the 3-D views, drawn from boxes and cylinders and written as binary glTF 2.0:
// one mesh, one primitive per material, positions, normals and 16-bit indices.
// glTF axes: +Y up, +Z forward (the nose), +X to the vehicle's left.

export const MODEL_FILES = {
  'CesiumDrone.glb': drawQuadcopter,
  'CesiumAir.glb': drawPlane,
  'CesiumMilkTruck.glb': drawTruck,
}

// file name -> Buffer
export function modelFiles() {
  return new Map(Object.entries(MODEL_FILES).map(([name, draw]) => [name, encodeGlb(draw())]))
}

const GLB_MAGIC = 0x46546c67
const CHUNK_JSON = 0x4e4f534a
const CHUNK_BIN = 0x004e4942
const FLOAT = 5126
const UNSIGNED_SHORT = 5123
const ARRAY_BUFFER = 34962
const ELEMENT_ARRAY_BUFFER = 34963

// parts: [{ name, color: [r, g, b, a], metallic, roughness, shapes: [{ positions, normals, indices }] }]
export function encodeGlb(model) {
  const { json, bin } = gltfParts(model)
  const text = Buffer.from(JSON.stringify(json), 'utf8')
  const jsonChunk = Buffer.concat([text, Buffer.alloc((4 - (text.length % 4)) % 4, 0x20)])
  const header = Buffer.alloc(12)
  const total = 12 + 8 + jsonChunk.length + 8 + bin.length
  header.writeUInt32LE(GLB_MAGIC, 0)
  header.writeUInt32LE(2, 4)
  header.writeUInt32LE(total, 8)
  return Buffer.concat([header, chunkHeader(jsonChunk.length, CHUNK_JSON), jsonChunk, chunkHeader(bin.length, CHUNK_BIN), bin])
}

// The same model as a JSON .gltf file; the document names its buffer as the file binName beside it (the window's content
// policy lets a model load its buffer from our own address, not from a data: address).
export function encodeGltf(model, binName) {
  const { json, bin } = gltfParts(model)
  json.buffers[0].uri = binName
  return { gltf: Buffer.from(JSON.stringify(json), 'utf8'), bin }
}

// The glTF document and its one binary buffer (views 4-byte aligned).
function gltfParts({ name, parts }) {
  const views = []
  const accessors = []
  const chunks = []
  let length = 0
  const addView = (typed, target) => {
    const bytes = Buffer.from(typed.buffer, typed.byteOffset, typed.byteLength)
    const pad = (4 - (bytes.length % 4)) % 4
    views.push({ buffer: 0, byteOffset: length, byteLength: bytes.length, target })
    chunks.push(bytes, Buffer.alloc(pad))
    length += bytes.length + pad
    return views.length - 1
  }
  const addAccessor = (accessor) => accessors.push(accessor) - 1

  const primitives = parts.map((part, material) => {
    const mesh = mergeShapes(part.shapes)
    const count = mesh.positions.length / 3
    if (count > 0xffff) throw new Error(`${name}/${part.name}: ${count} vertices do not fit 16-bit indices`)
    const { min, max } = bounds(mesh.positions)
    const position = addAccessor({ bufferView: addView(mesh.positions, ARRAY_BUFFER), componentType: FLOAT, count, type: 'VEC3', min, max })
    const normal = addAccessor({ bufferView: addView(mesh.normals, ARRAY_BUFFER), componentType: FLOAT, count, type: 'VEC3' })
    const indices = addAccessor({
      bufferView: addView(mesh.indices, ELEMENT_ARRAY_BUFFER), componentType: UNSIGNED_SHORT,
      count: mesh.indices.length, type: 'SCALAR',
    })
    return { attributes: { POSITION: position, NORMAL: normal }, indices, material }
  })

  const json = {
    asset: { version: '2.0', generator: 'Orvane Pellan model builder' },
    scene: 0,
    scenes: [{ nodes: [0] }],
    nodes: [{ name, mesh: 0 }],
    meshes: [{ name, primitives }],
    materials: parts.map((part) => ({
      name: part.name,
      pbrMetallicRoughness: { baseColorFactor: part.color, metallicFactor: part.metallic ?? 0, roughnessFactor: part.roughness ?? 0.6 },
    })),
    accessors,
    bufferViews: views,
    buffers: [{ byteLength: length }],
  }
  return { json, bin: Buffer.concat(chunks) }
}

function chunkHeader(length, type) {
  const head = Buffer.alloc(8)
  head.writeUInt32LE(length, 0)
  head.writeUInt32LE(type, 4)
  return head
}

function bounds(positions) {
  const min = [Infinity, Infinity, Infinity]
  const max = [-Infinity, -Infinity, -Infinity]
  for (let i = 0; i < positions.length; i++) {
    min[i % 3] = Math.min(min[i % 3], positions[i])
    max[i % 3] = Math.max(max[i % 3], positions[i])
  }
  // The accessor's bounds are compared with the stored single-precision values.
  return { min: min.map(Math.fround), max: max.map(Math.fround) }
}

function mergeShapes(shapes) {
  const positions = []
  const normals = []
  const indices = []
  for (const shape of shapes) {
    const base = positions.length / 3
    positions.push(...shape.positions)
    normals.push(...shape.normals)
    for (const index of shape.indices) indices.push(base + index)
  }
  return { positions: new Float32Array(positions), normals: new Float32Array(normals), indices: new Uint16Array(indices) }
}

// Shapes: flat-shaded, outward normals, counter-clockwise front faces.

// An axis-aligned box around a centre, sizes along x, y, z.
export function box([cx, cy, cz], [sx, sy, sz]) {
  const h = [sx / 2, sy / 2, sz / 2]
  const positions = []
  const normals = []
  const indices = []
  for (let axis = 0; axis < 3; axis++) {
    for (const sign of [1, -1]) {
      const u = (axis + 1) % 3
      const v = (axis + 2) % 3
      const base = positions.length / 3
      for (const [a, b] of [[-1, -1], [1, -1], [1, 1], [-1, 1]]) {
        const p = [0, 0, 0]
        p[axis] = sign * h[axis]
        p[u] = a * h[u] * sign
        p[v] = b * h[v]
        positions.push(cx + p[0], cy + p[1], cz + p[2])
        const n = [0, 0, 0]
        n[axis] = sign
        normals.push(...n)
      }
      indices.push(base, base + 1, base + 2, base, base + 2, base + 3)
    }
  }
  return { positions, normals, indices }
}

// A closed cylinder along the y axis (axis 'y') or the z axis (axis 'z').
export function cylinder([cx, cy, cz], radius, height, { axis = 'y', segments = 16 } = {}) {
  const positions = []
  const normals = []
  const indices = []
  // Local frame: the cylinder's axis is local y; map (x, y, z) local -> world.
  const place = axis === 'y' ? ([x, y, z]) => [x, y, z] : ([x, y, z]) => [x, -z, y]
  const push = (p, n) => {
    const [px, py, pz] = place(p)
    positions.push(cx + px, cy + py, cz + pz)
    normals.push(...place(n))
  }
  const half = height / 2
  for (let i = 0; i < segments; i++) {
    const a0 = (i / segments) * 2 * Math.PI
    const a1 = ((i + 1) / segments) * 2 * Math.PI
    const mid = (a0 + a1) / 2
    const base = positions.length / 3
    const n = [Math.cos(mid), 0, -Math.sin(mid)]
    push([radius * Math.cos(a0), -half, -radius * Math.sin(a0)], n)
    push([radius * Math.cos(a1), -half, -radius * Math.sin(a1)], n)
    push([radius * Math.cos(a1), half, -radius * Math.sin(a1)], n)
    push([radius * Math.cos(a0), half, -radius * Math.sin(a0)], n)
    indices.push(base, base + 1, base + 2, base, base + 2, base + 3)
  }
  for (const sign of [1, -1]) {
    const centre = positions.length / 3
    push([0, sign * half, 0], [0, sign, 0])
    for (let i = 0; i < segments; i++) {
      const a = (i / segments) * 2 * Math.PI
      push([radius * Math.cos(a), sign * half, -radius * Math.sin(a)], [0, sign, 0])
    }
    for (let i = 0; i < segments; i++) {
      const a = centre + 1 + i
      const b = centre + 1 + ((i + 1) % segments)
      indices.push(...(sign > 0 ? [centre, a, b] : [centre, b, a]))
    }
  }
  return { positions, normals, indices }
}

function drawQuadcopter() {
  const arm = 0.42
  const frame = [box([0, 0, 0], [0.22, 0.07, 0.3])]
  const rotors = []
  for (const [x, z] of [[1, 1], [-1, 1], [1, -1], [-1, -1]]) {
    const ax = (x * arm) / Math.SQRT2
    const az = (z * arm) / Math.SQRT2
    // The arm from the body to the motor, turned towards the diagonal.
    frame.push(turn(box([arm / 2, 0, 0], [arm, 0.035, 0.04]), 'y', Math.atan2(-az, ax)))
    frame.push(cylinder([ax, 0.04, az], 0.035, 0.06))
    rotors.push(cylinder([ax, 0.08, az], 0.16, 0.012, { segments: 20 }))
  }
  // The nose marker, so the heading reads from afar.
  rotors.push(box([0, 0.02, 0.19], [0.08, 0.05, 0.08]))
  return {
    name: 'quadcopter',
    parts: [
      { name: 'frame', color: [0.15, 0.16, 0.18, 1], metallic: 0.2, roughness: 0.5, shapes: frame },
      { name: 'rotors', color: [0.95, 0.45, 0.1, 1], roughness: 0.4, shapes: rotors },
    ],
  }
}

function drawPlane() {
  return {
    name: 'plane',
    parts: [
      {
        name: 'body', color: [0.92, 0.93, 0.95, 1], metallic: 0.1, roughness: 0.4,
        shapes: [
          cylinder([0, 0, 0], 0.11, 1.5, { axis: 'z', segments: 14 }),
          box([0, 0, 0.82], [0.14, 0.14, 0.16]),
          box([0, 0.02, 0.1], [2.0, 0.03, 0.32]),
          box([0, 0.02, -0.66], [0.7, 0.025, 0.18]),
        ],
      },
      {
        name: 'trim', color: [0.13, 0.59, 0.95, 1], roughness: 0.5,
        shapes: [
          box([0, 0.2, -0.66], [0.025, 0.36, 0.2]),
          box([0.99, 0.02, 0.1], [0.04, 0.05, 0.32]),
          box([-0.99, 0.02, 0.1], [0.04, 0.05, 0.32]),
        ],
      },
    ],
  }
}

function drawTruck() {
  const wheels = []
  for (const x of [0.85, -0.85]) for (const z of [1.2, -1.1]) wheels.push(wheelAt([x, 0.38, z]))
  return {
    name: 'truck',
    parts: [
      {
        name: 'body', color: [0.9, 0.9, 0.88, 1], roughness: 0.6,
        shapes: [box([0, 1.25, -0.45], [1.8, 1.5, 2.7]), box([0, 0.95, 1.45], [1.7, 1.1, 1.1]), box([0, 0.5, 0], [1.6, 0.3, 4.0])],
      },
      { name: 'wheels', color: [0.08, 0.08, 0.09, 1], roughness: 0.9, shapes: wheels },
    ],
  }
}

// Turns a shape about the x, y or z axis by an angle in radians, right-handed (about y: x towards -z).
export function turn(shape, axis, angle) {
  const c = Math.cos(angle)
  const s = Math.sin(angle)
  const [a, b] = { x: [1, 2], y: [2, 0], z: [0, 1] }[axis]
  const rotate = (list) => {
    const out = [...list]
    for (let i = 0; i < list.length; i += 3) {
      out[i + a] = c * list[i + a] - s * list[i + b]
      out[i + b] = s * list[i + a] + c * list[i + b]
    }
    return out
  }
  return { positions: rotate(shape.positions), normals: rotate(shape.normals), indices: shape.indices }
}

// A wheel turns about the x axis.
function wheelAt(centre) {
  const wheel = cylinder([0, 0, 0], 0.38, 0.3)
  const positions = []
  const normals = []
  for (let i = 0; i < wheel.positions.length; i += 3) {
    const [x, y, z] = wheel.positions.slice(i, i + 3)
    positions.push(centre[0] + y, centre[1] + x, centre[2] + z)
    const [nx, ny, nz] = wheel.normals.slice(i, i + 3)
    normals.push(ny, nx, nz)
  }
  // Swapping two axes mirrors the shape, so the winding turns round too.
  const indices = []
  for (let i = 0; i < wheel.indices.length; i += 3) indices.push(wheel.indices[i], wheel.indices[i + 2], wheel.indices[i + 1])
  return { positions, normals, indices }
}
