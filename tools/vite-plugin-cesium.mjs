// The 3-D globe library's built static files under /cesium/ (workers, the few data files the globe
// reads, the widget style sheet) and our drawn vehicle models under /models/. The library itself
// is taken prebuilt, so the build never bundles its sources.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { dirname, join } from 'node:path'
import { modelFiles } from './gltfModels.mjs'

const require = createRequire(import.meta.url)
export const CESIUM_BUILD = join(dirname(require.resolve('cesium/package.json')), 'Build/Cesium')

// What the globe needs of the built files: its workers, the terrain heights of ground primitives,
// the Earth-orientation tables, the credit logo and the viewer's style sheet. Textures of the sky,
// moon, water and the stock base map, the stock widgets' pieces and the decoders of compressed
// formats we never load stay out.
const WANTED = [
  /^Workers\/[^/]+\.js$/,
  /^Assets\/approximateTerrainHeights\.json$/,
  /^Assets\/IAU2006_XYS\/[^/]+\.json$/,
  /^Assets\/Images\/cesium_credit\.png$/,
  /^Widgets\/widgets\.css$/,
]

export const isWantedCesiumFile = (path) => WANTED.some((re) => re.test(path))

// Paths relative to the library's build folder, with "/" separators.
export function wantedCesiumFiles() {
  return readdirSync(CESIUM_BUILD, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath, entry.name).slice(CESIUM_BUILD.length + 1).replaceAll('\\', '/'))
    .filter(isWantedCesiumFile)
}

const TYPES = { '.js': 'text/javascript', '.json': 'application/json', '.css': 'text/css', '.png': 'image/png', '.glb': 'model/gltf-binary' }
const typeOf = (path) => TYPES[path.slice(path.lastIndexOf('.'))] ?? 'application/octet-stream'

const CESIUM_INDEX = join(CESIUM_BUILD, 'index.js')
// The bundled knockout finds the global object by evaluating "this", which the window's policy (no
// eval) refuses, failing the whole library as it loads; globalThis is the same object.
const EVAL_THIS = 'this||(0,eval)("this")'

export function patchCesiumSource(code) {
  if (!code.includes(EVAL_THIS)) throw new Error('the globe library no longer looks up its global object as expected')
  return code.replace(EVAL_THIS, 'globalThis')
}

export default function cesium() {
  let outDir = null
  let models = null
  const allModels = () => (models ??= modelFiles())
  return {
    name: 'cesium-static',
    config() {
      return { resolve: { alias: [{ find: /^cesium$/, replacement: CESIUM_INDEX }] } }
    },
    transform(code, id) {
      if (id !== CESIUM_INDEX) return null
      return { code: patchCesiumSource(code), map: null }
    },
    configResolved(config) {
      outDir = config.build.outDir
    },
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = decodeURIComponent((req.url ?? '').split('?')[0])
        let body = null
        if (path.startsWith('/cesium/')) {
          const file = path.slice('/cesium/'.length)
          if (isWantedCesiumFile(file)) body = readFileSync(join(CESIUM_BUILD, file))
        } else if (path.startsWith('/models/')) {
          body = allModels().get(path.slice('/models/'.length)) ?? null
        }
        if (!body) return next()
        res.setHeader('Content-Type', typeOf(path))
        res.end(body)
      })
    },
    // Copied, not emitted: a few hundred files would only slow the bundler's asset pass.
    writeBundle() {
      for (const file of wantedCesiumFiles()) {
        mkdirSync(dirname(join(outDir, 'cesium', file)), { recursive: true })
        copyFileSync(join(CESIUM_BUILD, file), join(outDir, 'cesium', file))
      }
      mkdirSync(join(outDir, 'models'), { recursive: true })
      for (const [name, buffer] of allModels()) writeFileSync(join(outDir, 'models', name), buffer)
    },
  }
}
