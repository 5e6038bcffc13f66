// The six accelerometer-calibration position drawings, drawn here as SVG: a small quadcopter over the
// ground, in colour (pos<n>.svg) and in greys for positions not reached yet (pos<n>_grey.svg). The build
// serves them under /inav/images/icons/ (see vite-plugin-inav-models.mjs).

// In recording order: level, upside down, on its right side, on its left side, nose down, nose up.
// view: 'side' (nose to the right) or 'rear' (seen from behind, right side on the right);
// turn: degrees clockwise on the page; flip: mirrored top to bottom.
export const ACC_POSITIONS = [
  { name: 'level', view: 'side', turn: 0 },
  { name: 'upsideDown', view: 'side', turn: 0, flip: true },
  { name: 'rightSide', view: 'rear', turn: 90 },
  { name: 'leftSide', view: 'rear', turn: -90 },
  { name: 'noseDown', view: 'side', turn: 90 },
  { name: 'noseUp', view: 'side', turn: -90 },
]

const COLOURS = { body: '#3c4450', motor: '#8a9099', prop: '#e8772e', nose: '#d9342b', ground: '#8a8f85', mark: '#ffffff' }

// file name -> Buffer, both forms of every position.
export function accPositionFiles() {
  const files = new Map()
  ACC_POSITIONS.forEach((position, i) => {
    files.set(`pos${i + 1}.svg`, Buffer.from(accPositionSvg(position, COLOURS)))
    files.set(`pos${i + 1}_grey.svg`, Buffer.from(accPositionSvg(position, greyed(COLOURS))))
  })
  return files
}

// The craft rests on the ground line, as it would on a table.
export function accPositionSvg({ view, turn, flip = false }, colours) {
  const { draw, box } = VIEWS[view]
  const a = (turn * Math.PI) / 180
  const bottom = Math.max(...box.map(([x, y]) => x * Math.sin(a) + (flip ? -y : y) * Math.cos(a)))
  const transform = `translate(60 ${round(GROUND - bottom)}) rotate(${turn})${flip ? ' scale(1 -1)' : ''}`
  return [
    '<svg xmlns="http://www.w3.org/2000/svg" width="120" height="100" viewBox="0 0 120 100">',
    `<g transform="${transform}">${draw(colours)}</g>`,
    `<rect x="12" y="${GROUND + 1}" width="96" height="4" rx="2" fill="${colours.ground}"/>`,
    '</svg>',
  ].join('')
}

const GROUND = 92
const round = (v) => Math.round(v * 100) / 100

// Each colour as a light grey of its own brightness, so the drawing still reads but steps back.
export function greyed(colours) {
  return Object.fromEntries(Object.entries(colours).map(([name, hex]) => {
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16))
    const level = Math.round((0.299 * r + 0.587 * g + 0.114 * b) * 0.5 + 200 * 0.5)
    return [name, `#${level.toString(16).padStart(2, '0').repeat(3)}`]
  }))
}

const VIEWS = {
  side: { draw: sideView, box: [[-37, -16], [40, -16], [-37, 6], [40, 6]] },
  rear: { draw: rearView, box: [[-36, -16], [36, -16], [-36, 7], [36, 7]] },
}

// From the side: frame, two motors with their spinning props on top, the red nose on the right.
function sideView(c) {
  const rotor = (x) => `<rect x="${x - 2.5}" y="-13" width="5" height="8" fill="${c.motor}"/>`
    + `<rect x="${x - 15}" y="-16" width="30" height="3" rx="1.5" fill="${c.prop}"/>`
  return rotor(-22) + rotor(22)
    + `<rect x="-30" y="-5" width="60" height="10" rx="3" fill="${c.body}"/>`
    + `<path d="M30 -6 L40 0 L30 6 Z" fill="${c.nose}"/>`
    + `<path d="M-12 0 H10 M4 -4 L10 0 L4 4" stroke="${c.mark}" stroke-width="2" fill="none" stroke-linecap="round" stroke-linejoin="round"/>`
}

// From behind: the nose points away, marked by a red circled cross on the frame.
function rearView(c) {
  const rotor = (x) => `<rect x="${x - 2.5}" y="-13" width="5" height="8" fill="${c.motor}"/>`
    + `<rect x="${x - 12}" y="-16" width="24" height="3" rx="1.5" fill="${c.prop}"/>`
  return rotor(-24) + rotor(24)
    + `<rect x="-28" y="-4" width="56" height="6" rx="2" fill="${c.body}"/>`
    + `<rect x="-12" y="-7" width="24" height="13" rx="3" fill="${c.body}"/>`
    + `<circle cx="0" cy="-0.5" r="5" fill="${c.nose}"/>`
    + `<path d="M-2.8 -3.3 L2.8 2.3 M2.8 -3.3 L-2.8 2.3" stroke="${c.mark}" stroke-width="1.6" stroke-linecap="round"/>`
}
