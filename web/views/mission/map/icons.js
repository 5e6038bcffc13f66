// The planning map's marker icons as Leaflet div icons. Pin icons are cached by what they show (look,
// number, selection), so a redraw of thousands of pins builds each distinct icon once.
import L from 'leaflet'
import { pinStyle } from '../missionMapDisplay.js'

const PIN_SIZE = [32, 40]
const PIN_ANCHOR = [16, 39]
const TEARDROP = 'M16 39C16 39 3 24.5 3 15a13 13 0 0 1 26 0c0 9.5-13 24-13 24z'

// Glyphs drawn in the pin's head, in a 12 x 12 box centred on (16, 13).
const GLYPHS = {
  spline: '<path d="M1 10C3 2 9 2 11 10" fill="none"/>',
  infinity: '<path d="M6 6C4 3 1 3 1 6s3 3 5 0 4-3 5 0-3 3-5 0z" fill="none"/>',
  circularArrow: '<path d="M10 6a4 4 0 1 1-1.2-2.9M9 1v2.5h-2.5" fill="none"/>',
  clock: '<circle cx="6" cy="6" r="4.5" fill="none"/><path d="M6 3.5V6l2 1.5" fill="none"/>',
  verticalArrows: '<path d="M6 1v10M3.5 3.5 6 1l2.5 2.5M3.5 8.5 6 11l2.5-2.5" fill="none"/>',
  chevronUp: '<path d="M2 6 6 2l4 4M6 2v9" fill="none"/>',
  chevronDown: '<path d="M2 6l4 4 4-4M6 10V1" fill="none"/>',
  flag: '<path d="M3 11V1.5h6.5L8 4l1.5 2.5H3" fill="none"/>',
  house: '<path d="M1.5 6 6 2l4.5 4M3 5v5.5h6V5" fill="none"/>',
  bolt: '<path d="M7 1 3 7h3l-1 4 4-6H6z" fill="none"/>',
  eye: '<path d="M1 6s2-3.5 5-3.5S11 6 11 6 9 9.5 6 9.5 1 6 1 6z" fill="none"/><circle cx="6" cy="6" r="1.5"/>',
  pause: '<path d="M4 2.5v7M8 2.5v7" fill="none"/>',
  dots: '<circle cx="2.5" cy="6" r="1.2"/><circle cx="6" cy="6" r="1.2"/><circle cx="9.5" cy="6" r="1.2"/>',
}

const pinCache = new Map()

// state: { selected, focused, current }
export function pinIcon(command, seq, { selected = false, focused = false, current = false } = {}) {
  const key = `${command}|${seq}|${selected || focused ? 's' : ''}${current ? 'c' : ''}`
  let icon = pinCache.get(key)
  if (!icon) {
    icon = L.divIcon({
      html: pinSvg(pinStyle(command, { current }), seq, selected || focused),
      className: `mm-pin${selected || focused ? ' mm-pin-selected' : ''}${current ? ' mm-pin-active' : ''}`,
      iconSize: PIN_SIZE,
      iconAnchor: PIN_ANCHOR,
      tooltipAnchor: [0, -28],
    })
    pinCache.set(key, icon)
  }
  return icon
}

function pinSvg(style, seq, selected) {
  const outline = selected ? `<path d="${TEARDROP}" fill="none" stroke="#ffffff" stroke-width="4"/>` : ''
  const glyph = style.glyph
    ? `<g transform="translate(10 7)" stroke="${style.numberColor}" fill="${style.numberColor}" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">${GLYPHS[style.glyph]}</g>` +
      `<text x="16" y="27" text-anchor="middle" font-size="8" font-weight="700" fill="rgba(0,0,0,0.6)">${seq}</text>`
    : `<text x="16" y="19" text-anchor="middle" font-size="11" font-weight="800" fill="${style.numberColor}">${seq}</text>`
  return `<svg width="32" height="40" viewBox="0 0 32 40" xmlns="http://www.w3.org/2000/svg">` +
    `<path d="${TEARDROP}" transform="translate(1.5 1.5)" fill="rgba(0,0,0,0.28)"/>${outline}` +
    `<path d="${TEARDROP}" fill="${style.fill}" stroke="${style.border}" stroke-width="2"/>` +
    `<circle cx="16" cy="15" r="8.5" fill="rgba(255,255,255,0.35)"/>${glyph}</svg>`
}

// A round or square badge with a text inside: rally points, fence vertices, handles, preview points.
export function badgeIcon({ className, size, text = '', fill, border, color = '#ffffff', square = false, borderWidth = 2 }) {
  const style = `width:${size}px;height:${size}px;background:${fill};border:${borderWidth}px solid ${border};color:${color};` +
    `border-radius:${square ? '3px' : '50%'}`
  return L.divIcon({
    html: `<div class="mm-badge" style="${style}">${escapeHtml(text)}</div>`,
    className,
    iconSize: [size, size],
    iconAnchor: [size / 2, size / 2],
  })
}

export const homeIcon = () => L.divIcon({
  html: `<div class="mm-badge" style="width:26px;height:26px;background:#ff9800;border:2px solid #e65100;border-radius:50%">` +
    `<svg width="14" height="14" viewBox="0 0 12 12"><g stroke="#ffffff" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round">${GLYPHS.house}</g></svg></div>`,
  className: 'mm-home',
  iconSize: [26, 26],
  iconAnchor: [13, 13],
})

export const vehicleIcon = () => badgeIcon({ className: 'mm-vehicle', size: 16, fill: '#2196f3', border: '#ffffff' })

// A text centred on a point (leg distances, preview altitudes), in a span the label's updates rewrite.
export const textIcon = (text, className) => L.divIcon({ html: `<span>${escapeHtml(text)}</span>`, className, iconSize: null })

export function escapeHtml(text) {
  return String(text).replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
}
