// Serves and emits the drawn INAV 3-D models as /inav/models/model_<name>.gltf (with its .bin)|.glb and the accelerometer
// position drawings as /inav/images/icons/pos<n>[_grey].svg, with the page drawings of inavDrawings.mjs
// (motor order, failsafe, GPS arrow, ADS-B icons); nothing generated is committed.
import { accPositionFiles } from './accPositions.mjs'
import { adsbFiles, iconFiles, motorOrderFiles } from './inavDrawings.mjs'
import { inavModelFiles } from './inavModels.mjs'

const FOLDERS = [
  ['inav/models/', inavModelFiles], ['inav/images/icons/', accPositionFiles], ['inav/images/icons/', iconFiles],
  ['inav/motor_order/', motorOrderFiles], ['inav/adsb/', adsbFiles],
]
const TYPES = {
  '.gltf': 'model/gltf+json', '.bin': 'application/octet-stream', '.glb': 'model/gltf-binary', '.svg': 'image/svg+xml', '.png': 'image/png',
}

// URL path (no query) -> { body, type }, or null for a path that is not ours.
export function inavResources() {
  const files = new Map()
  for (const [folder, draw] of FOLDERS) {
    for (const [name, body] of draw()) files.set(`/${folder}${name}`, { body, type: TYPES[name.slice(name.lastIndexOf('.'))] })
  }
  return files
}

export default function inavModels() {
  let files = null
  const all = () => (files ??= inavResources())
  return {
    name: 'inav-models',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const file = all().get((req.url ?? '').split('?')[0])
        if (!file) return next()
        res.setHeader('Content-Type', file.type)
        res.end(file.body)
      })
    },
    generateBundle() {
      for (const [path, { body }] of all()) this.emitFile({ type: 'asset', fileName: path.slice(1), source: body })
    },
  }
}
