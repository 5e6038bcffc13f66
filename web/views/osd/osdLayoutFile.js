// The ".osdlayout" file: one screen's items with their state and cell, little-endian, no padding.
//   "OSDL", version 1, aspect (1 HD, 0 SD), item count (16 bits), then per item:
//   key length, key (UTF-8), enabled (1/0), x, y
//
//   encodeOsdLayout([{ key: 'RSSI', enabled: false, x: 1, y: 4 }], false)   // Uint8Array(16)
//   decodeOsdLayout(bytes, screen)   // { ok: true, stages, applied, skipped, ... } or { ok: false, reason }

import { clampCell, gridOf } from './osdScreens.js'

const MAGIC = [0x4f, 0x53, 0x44, 0x4c]
export const OSD_LAYOUT_VERSION = 1
const HEADER = 8

export const osdLayoutFileName = (n) => `OSD_Screen${n}.osdlayout`

// items: [{key, enabled, x, y}] in the screen's order. Cells are clamped to the grid the aspect
// names, so a junk value on the vehicle cannot overflow its byte.
export function encodeOsdLayout(items, hd) {
  const grid = gridOf(hd)
  const encoder = new TextEncoder()
  const keys = items.map((item) => encoder.encode(item.key).subarray(0, 255))
  const bytes = new Uint8Array(HEADER + keys.reduce((sum, key) => sum + key.length + 4, 0))
  bytes.set(MAGIC, 0)
  bytes[4] = OSD_LAYOUT_VERSION
  bytes[5] = hd ? 1 : 0
  new DataView(bytes.buffer).setUint16(6, items.length, true)
  let at = HEADER
  items.forEach((item, i) => {
    bytes[at++] = keys[i].length
    bytes.set(keys[i], at)
    at += keys[i].length
    bytes[at++] = item.enabled ? 1 : 0
    bytes[at++] = clampCell(item.x, 0, grid.columns - 1)
    bytes[at++] = clampCell(item.y, 0, grid.rows - 1)
  })
  return bytes
}

// What a file does to a screen ({prefix, items: [{key, en, x, y}]}). Not a layout file (too short or
// another magic) and another version give { ok: false, reason: 'notLayout' | 'version', version };
// otherwise the stages for the screen's keys, cells clamped to the grid of the file's aspect, and
// the keys applied and skipped. Records cut off by the end of the file are left out (truncated).
export function decodeOsdLayout(data, screen) {
  const bytes = data instanceof Uint8Array ? data : new Uint8Array(data)
  if (bytes.length < HEADER || MAGIC.some((b, i) => bytes[i] !== b)) return { ok: false, reason: 'notLayout' }
  if (bytes[4] !== OSD_LAYOUT_VERSION) return { ok: false, reason: 'version', version: bytes[4] }
  const hd = bytes[5] === 1
  const grid = gridOf(hd)
  const count = bytes[6] | (bytes[7] << 8)
  const decoder = new TextDecoder()
  const byKey = new Map(screen.items.map((item) => [item.key, item]))
  const result = { ok: true, hd, count, stages: [], applied: [], skipped: [], truncated: false }
  let at = HEADER
  for (let i = 0; i < count; i++) {
    if (at >= bytes.length || at + 1 + bytes[at] + 3 > bytes.length) {
      result.truncated = true
      break
    }
    const length = bytes[at++]
    const key = decoder.decode(bytes.subarray(at, at + length))
    at += length
    const [enabled, x, y] = bytes.subarray(at, at + 3)
    at += 3
    const item = byKey.get(key)
    if (!item) {
      result.skipped.push(key)
      continue
    }
    result.applied.push(key)
    result.stages.push([item.en, enabled !== 0 ? 1 : 0], [item.x, clampCell(x, 0, grid.columns - 1)], [item.y, clampCell(y, 0, grid.rows - 1)])
  }
  return result
}
