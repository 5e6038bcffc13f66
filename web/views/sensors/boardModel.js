// The scene of the position preview: a stylised flight-controller board drawn from simple shapes,
// its lights and the disc under it. Takes the three.js module, so three loads only with the preview.
//
//   const { scene, board } = buildPreviewScene(THREE)
//   board.quaternion.copy(orientationFor(THREE, 4))
//   releaseScene(scene)

const BOARD = { width: 3.6, length: 4, thickness: 0.22, corner: 0.35, bevel: 0.03 }
const TOP = BOARD.thickness / 2
const LABEL = { width: 1024, height: 256, font: 'bold 180px sans-serif', text: 'OrvaneFpv' }

// Rotations from the level pose per accelerometer position; the board's nose points to -z.
const ROTATIONS = {
  1: [0, 0, 0],
  2: [0, 0, Math.PI / 2],
  3: [0, 0, -Math.PI / 2],
  4: [-Math.PI / 2, 0, 0],
  5: [Math.PI / 2, 0, 0],
  6: [0, 0, Math.PI],
}

export function orientationFor(THREE, pos) {
  const [x, y, z] = ROTATIONS[pos] ?? ROTATIONS[1]
  return new THREE.Quaternion().setFromEuler(new THREE.Euler(x, y, z))
}

export function buildPreviewScene(THREE) {
  const scene = new THREE.Scene()
  scene.add(new THREE.HemisphereLight(0xe8f0ff, 0xccdcb8, 0.55))
  scene.add(new THREE.AmbientLight(0xffffff, 0.25))
  for (const [color, intensity, position] of [[0xfff5e0, 1.05, [6, 9, 4]], [0xbcd8ff, 0.4, [-6, 3, -3]], [0xffffff, 0.35, [0, -4, -6]]]) {
    const light = new THREE.DirectionalLight(color, intensity)
    light.position.set(...position)
    scene.add(light)
  }
  const disc = new THREE.Mesh(new THREE.CircleGeometry(6, 64), new THREE.MeshBasicMaterial({ color: 0x9fe870, transparent: true, opacity: 0.07, depthWrite: false }))
  disc.rotation.x = -Math.PI / 2
  disc.position.y = -2.4
  scene.add(disc)
  const board = buildBoard(THREE)
  scene.add(board)
  return { scene, board }
}

function buildBoard(THREE) {
  const group = new THREE.Group()
  const pcb = new THREE.Mesh(boardGeometry(THREE), new THREE.MeshStandardMaterial({ color: 0x8fd964, roughness: 0.6, metalness: 0.05 }))
  group.add(pcb)

  const chip = new THREE.MeshStandardMaterial({ color: 0x22282f, roughness: 0.45, metalness: 0.2 })
  const plastic = new THREE.MeshStandardMaterial({ color: 0xf1f1ec, roughness: 0.7 })
  const gold = new THREE.MeshStandardMaterial({ color: 0xd9b35a, roughness: 0.35, metalness: 0.8 })
  const steel = new THREE.MeshStandardMaterial({ color: 0xb9c0c7, roughness: 0.3, metalness: 0.7 })
  const box = (w, h, d, material, x, z, y = TOP + h / 2) => {
    const mesh = new THREE.Mesh(new THREE.BoxGeometry(w, h, d), material)
    mesh.position.set(x, y, z)
    group.add(mesh)
    return mesh
  }
  // Processor, sensor and two smaller parts.
  box(1.0, 0.12, 1.0, chip, 0, -0.1)
  box(0.42, 0.09, 0.42, chip, 0.95, -0.55)
  box(0.3, 0.07, 0.5, chip, -0.95, -0.6)
  box(0.5, 0.07, 0.3, chip, 0.9, 0.45)
  // Connectors along the two long edges, each with a row of pins in front of it.
  const pin = new THREE.BoxGeometry(0.06, 0.16, 0.06)
  for (const side of [-1, 1]) {
    for (const z of [-1.1, 0.1]) {
      box(0.32, 0.26, 0.8, plastic, side * 1.45, z + 0.2)
      for (let i = 0; i < 6; i++) {
        const p = new THREE.Mesh(pin, gold)
        p.position.set(side * 1.12, TOP + 0.08, z - 0.1 + i * 0.12)
        group.add(p)
      }
    }
  }
  // A pin header at the back edge.
  for (let i = 0; i < 10; i++) {
    const p = new THREE.Mesh(pin, gold)
    p.position.set(-0.81 + i * 0.18, TOP + 0.08, 1.78)
    group.add(p)
  }
  // Mounting posts through the four corners.
  const post = new THREE.CylinderGeometry(0.12, 0.12, 0.7, 20)
  for (const [x, z] of [[-1.48, -1.68], [1.48, -1.68], [-1.48, 1.68], [1.48, 1.68]]) {
    const mesh = new THREE.Mesh(post, steel)
    mesh.position.set(x, -0.1, z)
    group.add(mesh)
  }
  group.add(labelMesh(THREE))
  group.add(arrowMesh(THREE))
  return group
}

// The board: a rounded rectangle extruded upward, centred on its thickness.
function boardGeometry(THREE) {
  const { width: w, length: l, corner: r } = BOARD
  const shape = new THREE.Shape()
  shape.moveTo(-w / 2 + r, -l / 2)
  shape.lineTo(w / 2 - r, -l / 2)
  shape.quadraticCurveTo(w / 2, -l / 2, w / 2, -l / 2 + r)
  shape.lineTo(w / 2, l / 2 - r)
  shape.quadraticCurveTo(w / 2, l / 2, w / 2 - r, l / 2)
  shape.lineTo(-w / 2 + r, l / 2)
  shape.quadraticCurveTo(-w / 2, l / 2, -w / 2, l / 2 - r)
  shape.lineTo(-w / 2, -l / 2 + r)
  shape.quadraticCurveTo(-w / 2, -l / 2, -w / 2 + r, -l / 2)
  const depth = BOARD.thickness - 2 * BOARD.bevel
  const geometry = new THREE.ExtrudeGeometry(shape, {
    depth, bevelEnabled: true, bevelThickness: BOARD.bevel, bevelSize: BOARD.bevel, bevelSegments: 2, curveSegments: 8,
  })
  geometry.rotateX(-Math.PI / 2)
  geometry.translate(0, -depth / 2, 0)
  return geometry
}

// The maker's name, white with a dark outline, on a canvas texture lying on the top face.
function labelMesh(THREE) {
  const canvas = document.createElement('canvas')
  canvas.width = LABEL.width
  canvas.height = LABEL.height
  const ctx = canvas.getContext('2d')
  if (ctx) {
    ctx.font = LABEL.font
    ctx.textAlign = 'center'
    ctx.textBaseline = 'middle'
    ctx.lineJoin = 'round'
    ctx.lineWidth = 18
    ctx.strokeStyle = '#1f2a17'
    ctx.strokeText(LABEL.text, LABEL.width / 2, LABEL.height / 2)
    ctx.fillStyle = '#ffffff'
    ctx.fillText(LABEL.text, LABEL.width / 2, LABEL.height / 2)
  }
  const texture = new THREE.CanvasTexture(canvas)
  texture.anisotropy = 4
  const mesh = new THREE.Mesh(new THREE.PlaneGeometry(2.4, 0.6), new THREE.MeshBasicMaterial({ map: texture, transparent: true, depthWrite: false }))
  mesh.rotation.x = -Math.PI / 2
  mesh.position.set(0, TOP + 0.005, 1.15)
  return mesh
}

// A white arrow on the top face pointing forward (-z).
function arrowMesh(THREE) {
  const shape = new THREE.Shape()
  shape.moveTo(0, 0.55)
  shape.lineTo(0.32, 0.15)
  shape.lineTo(0.1, 0.15)
  shape.lineTo(0.1, -0.4)
  shape.lineTo(-0.1, -0.4)
  shape.lineTo(-0.1, 0.15)
  shape.lineTo(-0.32, 0.15)
  shape.closePath()
  const geometry = new THREE.ShapeGeometry(shape)
  geometry.rotateX(-Math.PI / 2)
  const mesh = new THREE.Mesh(geometry, new THREE.MeshBasicMaterial({ color: 0xffffff }))
  mesh.position.set(0, TOP + 0.004, -1.15)
  return mesh
}

// Releases every geometry, material and texture under the scene (shared ones once).
export function releaseScene(scene) {
  const released = new Set()
  const release = (thing) => {
    if (!thing || released.has(thing)) return
    released.add(thing)
    thing.dispose?.()
  }
  scene.traverse((object) => {
    release(object.geometry)
    for (const material of [].concat(object.material ?? [])) {
      for (const value of Object.values(material)) if (value?.isTexture) release(value)
      release(material)
    }
  })
}
