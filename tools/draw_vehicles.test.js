import { readFileSync } from 'node:fs'
import { dirname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { inflateSync } from 'node:zlib'
import { describe, expect, it } from 'vitest'
import { PICTURE_HEIGHT, PICTURE_WIDTH, VEHICLE_PICTURES, drawVehicle } from './draw_vehicles.mjs'

const FOLDER = join(dirname(fileURLToPath(import.meta.url)), '..', 'web', 'assets', 'vehicles')
const committed = (type) => readFileSync(join(FOLDER, `${type}.png`))

// The pixel rows of an 8-bit RGBA PNG without filters, as the generator writes it.
function pixels(png) {
  const width = png.readUInt32BE(16)
  const height = png.readUInt32BE(20)
  const idat = png.indexOf('IDAT')
  const rows = inflateSync(png.subarray(idat + 4, idat + 4 + png.readUInt32BE(idat - 4)))
  const out = Buffer.alloc(width * height * 4)
  for (let y = 0; y < height; y++) rows.copy(out, y * width * 4, y * (width * 4 + 1) + 1, (y + 1) * (width * 4 + 1))
  return { width, height, colourType: png[25], out }
}

describe('vehicle pictures', () => {
  it.each(VEHICLE_PICTURES)('%s: the committed file is what the generator draws now', (type) => {
    const { width, height, colourType, out } = pixels(committed(type))
    expect([width, height, colourType]).toEqual([PICTURE_WIDTH, PICTURE_HEIGHT, 6])
    expect(out.equals(drawVehicle(type))).toBe(true)
  })

  it.each(VEHICLE_PICTURES)('%s: a drawn shape on a clear ground', (type) => {
    const alpha = [...drawVehicle(type)].filter((_, i) => i % 4 === 3)
    expect([alpha[0], alpha.at(-1)]).toEqual([0, 0])
    const inked = alpha.filter((a) => a > 200).length / alpha.length
    expect(inked).toBeGreaterThan(0.1)
    expect(inked).toBeLessThan(0.7)
    // Edges are soft, not stair-stepped.
    expect(alpha.some((a) => a > 40 && a < 200)).toBe(true)
  })
})
