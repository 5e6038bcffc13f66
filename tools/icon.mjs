// The program's icon, drawn here: a rounded tile with a quadcopter seen from
// above. Returns size * size RGBA pixels, not premultiplied.
export function drawIcon(size) {
  const px = Buffer.alloc(size * size * 4)
  const s = size / 1024
  const clamp = (v) => Math.max(0, Math.min(1, v))
  const segDist = (x, y, ax, ay, bx, by) => {
    const dx = bx - ax, dy = by - ay
    const t = clamp(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy))
    return Math.hypot(x - (ax + t * dx), y - (ay + t * dy))
  }
  const rotors = [[300, 300], [724, 300], [300, 724], [724, 724]].map(([x, y]) => [x * s, y * s])
  const c = 512 * s
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) {
      const fx = x + 0.5, fy = y + 0.5
      // rounded tile
      const r = 200 * s, half = 480 * s
      const qx = Math.max(Math.abs(fx - c) - (half - r), 0), qy = Math.max(Math.abs(fy - c) - (half - r), 0)
      const tile = clamp(r - Math.hypot(qx, qy) + 0.5)
      const g = fy / size
      let R = 18 + 20 * g, G = 60 + 50 * g, B = 110 + 60 * g
      // arms, rotor rings, body
      let ink = 0
      ink = Math.max(ink, clamp(34 * s - segDist(fx, fy, rotors[0][0], rotors[0][1], rotors[3][0], rotors[3][1]) + 0.5))
      ink = Math.max(ink, clamp(34 * s - segDist(fx, fy, rotors[1][0], rotors[1][1], rotors[2][0], rotors[2][1]) + 0.5))
      for (const [rx, ry] of rotors) {
        const d = Math.hypot(fx - rx, fy - ry)
        ink = Math.max(ink, clamp(22 * s - Math.abs(d - 130 * s) + 0.5))
        ink = Math.max(ink, clamp(40 * s - d + 0.5))
      }
      ink = Math.max(ink, clamp(95 * s - Math.hypot(fx - c, fy - c) + 0.5))
      const o = (y * size + x) * 4
      px[o] = Math.round(R + (245 - R) * ink)
      px[o + 1] = Math.round(G + (200 - G) * ink)
      px[o + 2] = Math.round(B + (80 - B) * ink)
      px[o + 3] = Math.round(255 * tile)
    }
  }
  return px
}
