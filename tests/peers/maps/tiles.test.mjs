// The tile stand-in answers the program's own tile URLs, draws distinct tiles and fails on request.
import { after, before, describe, it } from 'node:test'
import assert from 'node:assert/strict'
import { request } from 'node:https'
import { inflateSync } from 'node:zlib'

import { makeTestCa } from '../tls/ca.mjs'
import { startTileServer } from './tiles.mjs'
import { PROVIDER_KEYS, providerLayers } from '../../../web/services/maps/tileProviders.js'

const KEY = '3d0f6e1b9c2a7d4e0b5f8c1a6e3d9b27'

let ca
let server

function get(url, { trust = true } = {}) {
  return new Promise((resolve, reject) => {
    const req = request(url, { ca: trust ? ca.caPem : undefined, timeout: 5000 }, (res) => {
      const parts = []
      res.on('data', (d) => parts.push(d))
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }))
    })
    req.on('error', reject)
    req.on('timeout', () => req.destroy(new Error('timed out')))
    req.end()
  })
}

// Width, height and the RGBA of pixel (x, y) of an 8-bit RGBA PNG without interlace.
function pixelOf(png, x, y) {
  assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])
  let at = 8
  const idat = []
  let width
  let height
  while (at < png.length) {
    const length = png.readUInt32BE(at)
    const type = png.toString('latin1', at + 4, at + 8)
    const data = png.subarray(at + 8, at + 8 + length)
    if (type === 'IHDR') [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)]
    if (type === 'IDAT') idat.push(data)
    at += 12 + length
  }
  const raw = inflateSync(Buffer.concat(idat))
  const i = y * (width * 4 + 1) + 1 + x * 4
  return { width, height, rgba: [...raw.subarray(i, i + 4)] }
}

const tileUrl = (template, { x, y, z }) => template.replace('{x}', x).replace('{y}', y).replace('{z}', z)
const services = () => ({
  hosts: { tianditu: server.origin, google: server.origin, osm: server.origin, esri: server.origin },
  tdtKey: KEY,
  terrainUrl: '',
})

before(async () => {
  ca = makeTestCa()
  server = await startTileServer({ tls: { certPem: ca.certPem, keyPem: ca.keyPem }, lifetimeMs: 60_000 })
})

after(async () => {
  await server?.stop()
  ca?.remove()
})

describe('tile stand-in', () => {
  it('answers every layer of every provider with its own 256x256 picture', async () => {
    const layers = PROVIDER_KEYS.flatMap((key) => providerLayers(key, services()))
    const backgrounds = new Set()
    for (const layer of layers) {
      const res = await get(tileUrl(layer.url, { x: 3, y: 5, z: 4 }))
      assert.equal(res.status, 200, layer.url)
      assert.equal(res.headers['content-type'], 'image/png')
      assert.equal(res.headers['access-control-allow-origin'], '*')
      const { width, height, rgba } = pixelOf(res.body, 128, 200)
      assert.deepEqual([width, height], [256, 256])
      backgrounds.add(rgba.join(','))
    }
    // Seven base layers in colours of their own; both label layers see-through there.
    assert.equal(layers.length, 9)
    assert.equal(backgrounds.size, 8)
    assert.ok(backgrounds.has('0,0,0,0'))
  })

  it('puts x and y where each service puts them', async () => {
    const osm = await get(`${server.origin}/4/3/5.png`)
    const esri = await get(`${server.origin}/ArcGIS/rest/services/World_Imagery/MapServer/tile/4/5/3`)
    const swapped = await get(`${server.origin}/ArcGIS/rest/services/World_Imagery/MapServer/tile/4/3/5`)
    // The ink along the second pixel row of the x and y lines, where 3 and 5 differ: the same tile in two forms draws the same digits.
    const digits = (png) => [83, 113].map((row) => Array.from({ length: 120 }, (_, i) => pixelOf(png, 16 + i, row).rgba[0]))
      .map((inks) => inks.map((v, i, all) => (v === all[0] ? 0 : 1)).join('')).join('|')
    assert.equal(digits(osm.body), digits(esri.body))
    assert.notEqual(digits(osm.body), digits(swapped.body))
  })

  it('counts each request by its URL', async () => {
    server.reset()
    await get(`${server.origin}/2/1/1.png`)
    await get(`${server.origin}/2/1/1.png`)
    await get(`${server.origin}/2/0/1.png`)
    assert.deepEqual(server.counts(), { '/2/1/1.png': 2, '/2/0/1.png': 1 })
    const answer = await get(`${server.origin}/__counts`)
    assert.deepEqual(JSON.parse(answer.body), server.counts())
  })

  for (const [path, why] of [
    ['/4/16/0.png', 'x outside the zoom level'],
    ['/vt/lyrs=q&x=1&y=1&z=2', 'a layer Google does not have'],
    ['/vec_w/wmts?SERVICE=WMTS&REQUEST=GetTile&VERSION=1.0.0&LAYER=img&STYLE=default&TILEMATRIXSET=w&FORMAT=tiles&TILECOL=1&TILEROW=1&TILEMATRIX=2&tk=', 'a layer that is not the path\'s'],
    ['/tiles/2/1/1.png', 'another path'],
  ]) {
    it(`refuses ${why}`, async () => {
      assert.equal((await get(server.origin + path)).status, 404)
    })
  }

  it('fails in the ways it is told to', async () => {
    const url = `${server.origin}/3/1/2.png`
    try {
      server.setMode({ notFound: true })
      assert.equal((await get(url)).status, 404)
      server.setMode({ notFound: false, nonImage: true })
      const busy = await get(url)
      assert.deepEqual([busy.status, busy.headers['content-type']], [200, 'text/html'])
      server.setMode({ nonImage: false, noCors: true })
      assert.equal((await get(url)).headers['access-control-allow-origin'], undefined)
      server.setMode({ noCors: false, delayMs: 300 })
      const start = Date.now()
      await get(url)
      assert.ok(Date.now() - start >= 250)
      server.setMode({ delayMs: 0, key: KEY })
      const tdt = providerLayers('tdt_vec', services())[0].url
      assert.equal((await get(tileUrl(tdt, { x: 1, y: 1, z: 2 }))).status, 200)
      assert.equal((await get(tileUrl(tdt.replace(KEY, 'f'.repeat(32)), { x: 1, y: 1, z: 2 }))).status, 403)
    } finally {
      server.setMode({ notFound: false, nonImage: false, noCors: false, delayMs: 0, key: null })
    }
  })

  it('is trusted only through the test authority', async () => {
    await assert.rejects(get(`${server.origin}/1/0/0.png`, { trust: false }), /self[- ]signed|unable to verify|certificate/i)
  })
})
