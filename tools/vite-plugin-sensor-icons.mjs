// Serves and emits the drawn INAV sensor icons as /inav/images/icons/sensor_<slug>_<state>.png;
// nothing generated is committed.
import { sensorIconFiles } from './sensorIcons.mjs'

const FOLDER = 'inav/images/icons/'

export default function sensorIcons() {
  let files = null
  const all = () => (files ??= sensorIconFiles())
  return {
    name: 'sensor-icons',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        const path = (req.url ?? '').split('?')[0]
        const file = path.startsWith(`/${FOLDER}`) ? all().get(path.slice(FOLDER.length + 1)) : null
        if (!file) return next()
        res.setHeader('Content-Type', 'image/png')
        res.end(file)
      })
    },
    generateBundle() {
      for (const [name, source] of all()) this.emitFile({ type: 'asset', fileName: `${FOLDER}${name}`, source })
    },
  }
}
