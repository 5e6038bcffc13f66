import { describe, expect, it } from 'vitest'
import { inflateSync } from 'node:zlib'
import { INAV_SENSORS, SENSOR_ICON_STATES, sensorIcon } from '../web/components/barStates.js'
import { ICON_SIZE, crc32, sensorIconFiles, sensorIconPng } from './sensorIcons.mjs'

// Reads a PNG back with nothing but the file format: chunks, their checksums and the pixel rows.
function readPng(buffer) {
  expect([...buffer.subarray(0, 8)]).toEqual([137, 80, 78, 71, 13, 10, 26, 10])
  const chunks = []
  for (let at = 8; at < buffer.length;) {
    const length = buffer.readUInt32BE(at)
    const type = buffer.toString('ascii', at + 4, at + 8)
    const data = buffer.subarray(at + 8, at + 8 + length)
    expect(buffer.readUInt32BE(at + 8 + length)).toBe(crc32(buffer.subarray(at + 4, at + 8 + length)))
    chunks.push({ type, data })
    at += 12 + length
  }
  expect(chunks.map((c) => c.type)).toEqual(['IHDR', 'IDAT', 'IEND'])
  const [ihdr, idat] = chunks
  const width = ihdr.data.readUInt32BE(0)
  const height = ihdr.data.readUInt32BE(4)
  const rows = inflateSync(idat.data)
  expect(rows.length).toBe(height * (width * 4 + 1))
  const alpha = []
  for (let y = 0; y < height; y++) {
    expect(rows[y * (width * 4 + 1)]).toBe(0)
    for (let x = 0; x < width; x++) alpha.push(rows[y * (width * 4 + 1) + 1 + x * 4 + 3])
  }
  return { width, height, depth: ihdr.data[8], colourType: ihdr.data[9], pixel: (x, y) => rows.subarray(y * (width * 4 + 1) + 1 + x * 4, y * (width * 4 + 1) + 5 + x * 4), alpha }
}

describe('sensor icons', () => {
  it('has a file for every sensor cell in every state the bar asks for', () => {
    const names = [...sensorIconFiles().keys()]
    for (const { slug } of INAV_SENSORS) {
      for (const state of SENSOR_ICON_STATES) expect(names).toContain(sensorIcon(slug, state).split('/').pop())
    }
  })

  it.each(INAV_SENSORS.map((s) => s.slug))('%s decodes as an RGBA picture with a drawn glyph on a clear ground', (slug) => {
    const png = readPng(sensorIconPng(slug, 'on'))
    expect([png.width, png.height, png.depth, png.colourType]).toEqual([ICON_SIZE, ICON_SIZE, 8, 6])
    const inked = png.alpha.filter((a) => a > 128).length
    expect(inked).toBeGreaterThan(ICON_SIZE * 2)
    expect(inked).toBeLessThan(ICON_SIZE * ICON_SIZE / 2)
    expect(png.alpha[0]).toBe(0)
  })

  it('colours the states apart', () => {
    const colourOf = (state) => {
      const png = readPng(sensorIconPng('gyro', state))
      const i = png.alpha.findIndex((a) => a === 255)
      return [...png.pixel(i % png.width, Math.floor(i / png.width))].slice(0, 3).join(',')
    }
    expect(new Set(['on', 'off', 'error'].map(colourOf)).size).toBe(3)
  })
})
