// The preview canvas: the grid drawn with the font sheet (or plain characters until it loads),
// and the pointer's way of picking up an item and moving it from cell to cell.
//
//   drawOsdPreview(ctx, { hd: false, cell: { width: 24, height: 36 }, items, selectedKey: 'ALTITUDE', showNames: false, font })
//   hitItem(items, grid, cell, { x: 250, y: 260 })   // { key, grab: { x, y } } or null
//   dragCell({ x, y }, grab, grid, cell)             // { column, row }, within the grid

import { glyphOrigin, itemCells, itemGlyphs, OSD_FONT_SHEET } from './osdGlyphs.js'
import { gridOf } from './osdScreens.js'

export const PREVIEW_BACKGROUND = '#7F7F7F'
const GRID_LINE = 'rgba(255, 255, 255, 0.12)'
const SELECTION = '#FFFF00'
const SELECTION_GAP = 5

// The canvas size in pixels for a grid and cell size.
export const canvasSize = (grid, cell) => ({ width: grid.columns * cell.width, height: grid.rows * cell.height })

// options: { hd, cell, items: [{key, enabled, x, y}], selectedKey, showNames, font (a loaded image
// or null), layers (previewLayers(), to reuse the ground and the glyphs scaled to the cell) }.
// region: only that rectangle ({x, y, width, height}, from dirtyRegion) is drawn again.
export function drawOsdPreview(ctx, { hd, cell, items, selectedKey = null, showNames = false, font = null, layers = null }, region = null) {
  const grid = gridOf(hd)
  const { width, height } = canvasSize(grid, cell)
  const ground = layers?.ground(hd, cell)
  if (region) {
    ctx.save()
    ctx.beginPath()
    ctx.rect(region.x, region.y, region.width, region.height)
    ctx.clip()
  }
  if (ground && region) {
    ctx.drawImage(ground, region.x, region.y, region.width, region.height, region.x, region.y, region.width, region.height)
  } else if (ground) {
    ctx.drawImage(ground, 0, 0)
  } else {
    drawGround(ctx, hd, grid, cell, width, height)
  }
  ctx.imageSmoothingEnabled = false
  const glyphs = font && layers ? layers.glyphs(font, cell) : null
  for (const item of items) {
    if (!item.enabled || (region && !overlaps(itemBox(item, grid, cell, showNames), region))) continue
    for (const { column, row, code } of itemCells(item, grid, showNames)) {
      const x = column * cell.width
      const y = row * cell.height
      if (glyphs) drawScaledGlyph(ctx, glyphs, code, x, y, cell)
      else if (font) drawGlyph(ctx, font, code, x, y, cell)
      else drawCharacter(ctx, code, x, y, cell)
    }
  }
  const selected = items.find((item) => item.key === selectedKey && item.enabled)
  const cells = selected ? itemCells(selected, grid, showNames) : []
  if (cells.length) {
    const first = cells[0].column
    const last = cells[cells.length - 1].column
    ctx.strokeStyle = SELECTION
    ctx.lineWidth = 2
    ctx.setLineDash([])
    ctx.strokeRect(first * cell.width - SELECTION_GAP, cells[0].row * cell.height - SELECTION_GAP,
      (last - first + 1) * cell.width + 2 * SELECTION_GAP, cell.height + 2 * SELECTION_GAP)
  }
  if (region) ctx.restore()
}

// The rectangle a change from one drawing to the next touches: the boxes, selection frame
// included, of every element whose state, cell or selection changed, before and after; null when
// nothing did. The preview redraws only that, so a drag repaints a few cells, not the screen.
export function dirtyRegion(before, after, grid, cell, showNames = false) {
  const was = new Map(before.items.map((item) => [item.key, item]))
  const boxes = []
  const add = (item) => {
    const box = item?.enabled ? itemBox(item, grid, cell, showNames) : null
    if (box) boxes.push(box)
  }
  for (const item of after.items) {
    const old = was.get(item.key)
    const reselected = (item.key === before.selectedKey) !== (item.key === after.selectedKey)
    if (!old || reselected || old.enabled !== item.enabled || old.x !== item.x || old.y !== item.y) {
      add(old)
      add(item)
    }
    was.delete(item.key)
  }
  for (const gone of was.values()) add(gone)
  if (!boxes.length) return null
  const { width, height } = canvasSize(grid, cell)
  const x = Math.max(0, Math.min(...boxes.map((b) => b.x)))
  const y = Math.max(0, Math.min(...boxes.map((b) => b.y)))
  return {
    x, y,
    width: Math.min(width, Math.max(...boxes.map((b) => b.x + b.width))) - x,
    height: Math.min(height, Math.max(...boxes.map((b) => b.y + b.height))) - y,
  }
}

// An element's cells on the canvas with room for its selection frame, or null when none is drawn.
const FRAME_ROOM = SELECTION_GAP + 2
function itemBox(item, grid, cell, showNames) {
  const cells = itemCells(item, grid, showNames)
  if (!cells.length) return null
  const first = cells[0].column
  const last = cells[cells.length - 1].column
  return {
    x: first * cell.width - FRAME_ROOM,
    y: cells[0].row * cell.height - FRAME_ROOM,
    width: (last - first + 1) * cell.width + 2 * FRAME_ROOM,
    height: cell.height + 2 * FRAME_ROOM,
  }
}

const overlaps = (box, region) => Boolean(box) && box.x < region.x + region.width && region.x < box.x + box.width
  && box.y < region.y + region.height && region.y < box.y + box.height

// What every drawing of one size shares, drawn once: the ground with its areas and grid lines, and
// the font's glyphs scaled to the cell, so a drag's redraws copy pixels one to one.
// createCanvas(width, height) gives a canvas (an OffscreenCanvas or a document's canvas).
export function previewLayers(createCanvas) {
  const grounds = new Map()
  let atlas = null
  return {
    ground(hd, cell) {
      const key = `${hd}:${cell.width}x${cell.height}`
      if (!grounds.has(key)) {
        const grid = gridOf(hd)
        const { width, height } = canvasSize(grid, cell)
        const canvas = createCanvas(width, height)
        drawGround(canvas.getContext('2d'), hd, grid, cell, width, height)
        grounds.set(key, canvas)
      }
      return grounds.get(key)
    },
    glyphs(font, cell) {
      if (atlas?.font !== font || atlas.width !== cell.width || atlas.height !== cell.height) {
        const { columns } = OSD_FONT_SHEET
        const canvas = createCanvas(columns * cell.width, columns * cell.height)
        const ctx = canvas.getContext('2d')
        ctx.imageSmoothingEnabled = false
        for (let code = 0; code < 256; code++) {
          drawGlyph(ctx, font, code, (code % columns) * cell.width, Math.floor(code / columns) * cell.height, cell)
        }
        atlas = { font, width: cell.width, height: cell.height, canvas }
      }
      return atlas.canvas
    },
  }
}

function drawGround(ctx, hd, grid, cell, width, height) {
  ctx.fillStyle = PREVIEW_BACKGROUND
  ctx.fillRect(0, 0, width, height)
  drawAreas(ctx, hd, grid, cell)
  drawGridLines(ctx, grid, cell, width, height)
}

function drawScaledGlyph(ctx, glyphs, code, x, y, cell) {
  const c = code & 255
  const { columns } = OSD_FONT_SHEET
  ctx.drawImage(glyphs, (c % columns) * cell.width, Math.floor(c / columns) * cell.height, cell.width, cell.height, x, y, cell.width, cell.height)
}

// The SD frame's NTSC rows and the HD frame's DJI area, each with its labels.
function drawAreas(ctx, hd, grid, cell) {
  ctx.strokeStyle = '#000000'
  ctx.fillStyle = '#000000'
  ctx.lineWidth = 1
  ctx.setLineDash([])
  ctx.textBaseline = 'alphabetic'
  ctx.textAlign = 'left'
  if (!hd) {
    const y = grid.ntscRows * cell.height
    ctx.font = `${Math.max(6, Math.round(0.35 * cell.width))}px Arial`
    line(ctx, 0, y, grid.columns * cell.width, y)
    ctx.fillText('NTSC', 4, y - 4)
    ctx.textBaseline = 'top'
    ctx.fillText('PAL', 4, y + 4)
    return
  }
  const right = grid.djiColumns * cell.width
  const bottom = grid.djiRows * cell.height
  ctx.font = `${Math.max(8, Math.round(0.5 * cell.width))}px Arial`
  line(ctx, right, 0, right, bottom)
  line(ctx, 0, bottom, right, bottom)
  ctx.textAlign = 'right'
  ctx.fillText('50x18', right - 4, bottom - 4)
  ctx.fillText('60x22', grid.columns * cell.width - 4, grid.rows * cell.height - 4)
}

function drawGridLines(ctx, grid, cell, width, height) {
  ctx.strokeStyle = GRID_LINE
  ctx.lineWidth = 1
  ctx.setLineDash([2, 3])
  ctx.beginPath()
  for (let c = 1; c < grid.columns; c++) {
    ctx.moveTo(c * cell.width + 0.5, 0)
    ctx.lineTo(c * cell.width + 0.5, height)
  }
  for (let r = 1; r < grid.rows; r++) {
    ctx.moveTo(0, r * cell.height + 0.5)
    ctx.lineTo(width, r * cell.height + 0.5)
  }
  ctx.stroke()
  ctx.setLineDash([])
}

function line(ctx, x1, y1, x2, y2) {
  ctx.beginPath()
  ctx.moveTo(x1 + 0.5, y1 + 0.5)
  ctx.lineTo(x2 + 0.5, y2 + 0.5)
  ctx.stroke()
}

function drawGlyph(ctx, font, code, x, y, cell) {
  const { x: sx, y: sy } = glyphOrigin(code)
  ctx.drawImage(font, sx, sy, OSD_FONT_SHEET.glyphWidth, OSD_FONT_SHEET.glyphHeight, x, y, cell.width, cell.height)
}

// Before the sheet loads: the character itself, white with a black outline; font-only codes as "?".
function drawCharacter(ctx, code, x, y, cell) {
  const ch = code >= 128 || code < 32 ? '?' : String.fromCharCode(code)
  if (ch === ' ') return
  const size = Math.max(8, Math.min(Math.round(0.72 * cell.height), Math.round(1.1 * cell.width)))
  ctx.font = `bold ${size}px "Courier New"`
  ctx.textAlign = 'center'
  ctx.textBaseline = 'middle'
  ctx.lineWidth = 2
  ctx.strokeStyle = '#000000'
  ctx.fillStyle = '#FFFFFF'
  ctx.strokeText(ch, x + cell.width / 2, y + cell.height / 2)
  ctx.fillText(ch, x + cell.width / 2, y + cell.height / 2)
}

// A pointer position on the shown canvas (its bounding rectangle) in canvas pixels.
export function canvasPoint(clientX, clientY, rect, size) {
  return {
    x: ((clientX - rect.left) * size.width) / (rect.width || 1),
    y: ((clientY - rect.top) * size.height) / (rect.height || 1),
  }
}

// The enabled item whose cells the point is on (from X - offset over its codes, on row Y), and the
// grab offset that keeps the item where it was picked up; the last drawn wins, as it is on top.
export function hitItem(items, grid, cell, point, showNames = false) {
  const column = Math.floor(point.x / cell.width)
  const row = Math.floor(point.y / cell.height)
  for (let i = items.length - 1; i >= 0; i--) {
    const item = items[i]
    if (!item.enabled || Number(item.y) !== row) continue
    const { offset, codes } = itemGlyphs(item.key, showNames)
    const first = Number(item.x) - offset
    if (column >= first && column < first + codes.length) {
      return { key: item.key, grab: { x: Number(item.x) * cell.width - point.x, y: Number(item.y) * cell.height - point.y } }
    }
  }
  return null
}

// The cell a dragged item goes to, clamped to the grid.
export function dragCell(point, grab, grid, cell) {
  const clamp = (value, max) => Math.min(max, Math.max(0, value))
  return {
    column: clamp(Math.round((point.x + grab.x) / cell.width), grid.columns - 1),
    row: clamp(Math.round((point.y + grab.y) / cell.height), grid.rows - 1),
  }
}
