import { describe, expect, it } from 'vitest'
import inavModels from './vite-plugin-inav-models.mjs'

// The dev server's middleware of a fresh plugin, asked for one path.
function serve(url) {
  let middleware = null
  inavModels().configureServer({ middlewares: { use: (fn) => { middleware = fn } } })
  const answer = { headers: {}, body: null, passed: false }
  middleware({ url }, { setHeader: (name, value) => { answer.headers[name] = value }, end: (body) => { answer.body = body } },
    () => { answer.passed = true })
  return answer
}

describe('INAV models plugin', () => {
  it.each([
    ['/inav/models/model_quad_x.gltf', 'model/gltf+json'],
    ['/inav/models/model_fallback.gltf?import', 'model/gltf+json'],
    ['/inav/models/model_fc.gltf', 'model/gltf+json'],
    ['/inav/models/model_bn_880.glb', 'model/gltf-binary'],
    ['/inav/images/icons/pos6.svg', 'image/svg+xml'],
    ['/inav/images/icons/pos1_grey.svg', 'image/svg+xml'],
    ['/inav/motor_order/quad_x_reverse.svg', 'image/svg+xml'],
    ['/inav/images/icons/cf_failsafe_procedure4.svg', 'image/svg+xml'],
    ['/inav/adsb/adsb_13.png', 'image/png'],
  ])('serves %s as %s', (url, type) => {
    const answer = serve(url)
    expect(answer.passed).toBe(false)
    expect(answer.headers['Content-Type']).toBe(type)
    expect(answer.body.length).toBeGreaterThan(100)
  })

  it.each(['/inav/models/model_custom.gltf', '/inav/models/model_quad_x.glb', '/inav/images/icons/sensor_gyro_on.png',
    '/models/CesiumDrone.glb', '/inav/models/../images/icons/pos1.svg'])('leaves %s to the rest of the server', (url) => {
    expect(serve(url).passed).toBe(true)
  })

  it('emits every file it serves into the bundle', () => {
    const emitted = new Map()
    inavModels().generateBundle.call({ emitFile: ({ type, fileName, source }) => emitted.set(fileName, { type, source }) })
    const names = [...emitted.keys()]
    expect(names.filter((n) => /^inav\/models\/model_[a-z0-9_]+\.gltf$/.test(n)).length).toBeGreaterThanOrEqual(15)
    expect(names.filter((n) => /^inav\/models\/model_[a-z0-9_]+\.glb$/.test(n))).toHaveLength(27)
    expect(names.filter((n) => /^inav\/images\/icons\/pos[1-6](_grey)?\.svg$/.test(n))).toHaveLength(12)
    const motorOrder = names.filter((n) => n.startsWith('inav/motor_order/')).length
    const adsb = names.filter((n) => /^inav\/adsb\/adsb_\d+\.png$/.test(n)).length
    expect(adsb).toBe(12)
    // Each .gltf with the .bin file its buffer is in; three failsafe drawings and the GPS arrow.
    expect(names).toHaveLength(15 * 2 + 27 + 12 + motorOrder + adsb + 4)
    for (const name of names) expect(serve(`/${name}`).body.equals(emitted.get(name).source)).toBe(true)
  })
})
