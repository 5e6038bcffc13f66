// The terrain stand-in's tiles read back by a decoder of the quantized-mesh layout written here from
// the format description, so a fault in the encoder shows as a wrong mesh, not as a blank globe.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:https'

import { makeTestCa } from '../tls/ca.mjs'
import { GRID, TERRAIN_PATH, encodeTile, heightAt, startTerrainServer, tileBounds, zigZagDecode } from './terrain.mjs'

let ca
let server

function get(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { ca: ca.caPem, headers, timeout: 5000 }, (res) => {
      const parts = []
      res.on('data', (d) => parts.push(d))
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }))
    })
    req.on('error', reject)
    req.on('timeout', () => req.destroy(new Error('timed out')))
    req.end()
  })
}

function decodeTile(buffer) {
  let at = 0
  const double = () => { const v = buffer.readDoubleLE(at); at += 8; return v }
  const float = () => { const v = buffer.readFloatLE(at); at += 4; return v }
  const u32 = () => { const v = buffer.readUInt32LE(at); at += 4; return v }
  const u16 = () => { const v = buffer.readUInt16LE(at); at += 2; return v }
  const header = { centre: [double(), double(), double()], minHeight: float(), maxHeight: float(),
    sphere: [double(), double(), double(), double()], occlusion: [double(), double(), double()] }
  assert.equal(at, 88)
  const count = u32()
  const columns = [[], [], []]
  for (const column of columns) {
    let value = 0
    for (let i = 0; i < count; i++) {
      value += zigZagDecode(u16())
      column.push(value)
    }
  }
  const triangleCount = u32()
  const indices = []
  let highest = 0
  for (let i = 0; i < triangleCount * 3; i++) {
    const code = u16()
    indices.push(highest - code)
    if (code === 0) highest++
  }
  const edges = []
  for (let e = 0; e < 4; e++) {
    const n = u32()
    edges.push(Array.from({ length: n }, () => u16()))
  }
  const extensions = {}
  while (at < buffer.length) {
    const id = buffer.readUInt8(at)
    const length = buffer.readUInt32LE(at + 1)
    extensions[id] = buffer.subarray(at + 5, at + 5 + length)
    at += 5 + length
  }
  return { header, count, u: columns[0], v: columns[1], h: columns[2], indices, edges, extensions }
}

describe('terrain stand-in', () => {
  before(async () => {
    ca = makeTestCa()
    server = await startTerrainServer({ tls: ca, lifetimeMs: 60000 })
  })
  after(async () => {
    await server?.stop()
    ca?.remove()
  })

  it('encodes a tile whose vertices, indices and edges decode to the height field', () => {
    const [z, x, y] = [12, 3387, 1557]
    const tile = decodeTile(encodeTile(z, x, y))
    assert.equal(tile.count, GRID * GRID)
    assert.equal(tile.indices.length, (GRID - 1) ** 2 * 6)
    assert.ok(tile.indices.every((i) => i >= 0 && i < tile.count))
    assert.ok([...tile.u, ...tile.v, ...tile.h].every((q) => q >= 0 && q <= 32767))
    const bounds = tileBounds(z, x, y)
    for (let i = 0; i < tile.count; i += 37) {
      const lng = bounds.west + (tile.u[i] / 32767) * (bounds.east - bounds.west)
      const lat = bounds.south + (tile.v[i] / 32767) * (bounds.north - bounds.south)
      const h = tile.header.minHeight + (tile.h[i] / 32767) * (tile.header.maxHeight - tile.header.minHeight)
      assert.ok(Math.abs(h - heightAt(lat, lng)) < 0.05, `vertex ${i}: ${h} against ${heightAt(lat, lng)}`)
    }
    const [west, south, east, north] = tile.edges
    for (const [list, test] of [[west, (i) => tile.u[i] === 0], [south, (i) => tile.v[i] === 0],
      [east, (i) => tile.u[i] === 32767], [north, (i) => tile.v[i] === 32767]]) {
      assert.equal(list.length, GRID)
      assert.ok(list.every(test))
    }
    assert.deepEqual(tile.extensions, {})
  })

  it('serves the layer and adds vertex normals only when they are asked for', async () => {
    const layer = await get(`${server.origin}${TERRAIN_PATH}layer.json`)
    assert.equal(layer.status, 200)
    const json = JSON.parse(layer.body)
    assert.equal(json.format, 'quantized-mesh-1.0')
    assert.deepEqual(json.extensions, ['octvertexnormals'])
    const plain = await get(`${server.origin}${TERRAIN_PATH}0/1/0.terrain?v=1.0.0`)
    assert.equal(plain.status, 200)
    assert.deepEqual(Object.keys(decodeTile(plain.body).extensions), [])
    const lit = await get(`${server.origin}${TERRAIN_PATH}0/1/0.terrain?v=1.0.0`,
      { accept: 'application/vnd.quantized-mesh;extensions=octvertexnormals,application/octet-stream;q=0.9' })
    const normals = decodeTile(lit.body).extensions[1]
    assert.equal(normals.length, GRID * GRID * 2)
    assert.equal((await get(`${server.origin}${TERRAIN_PATH}0/9/0.terrain`)).status, 404)
  })

  it('drops every connection while unreachable and answers again after', async () => {
    server.setMode({ unreachable: true })
    await assert.rejects(get(`${server.origin}${TERRAIN_PATH}layer.json`))
    server.setMode({ unreachable: false })
    assert.equal((await get(`${server.origin}${TERRAIN_PATH}layer.json`)).status, 200)
  })
})
