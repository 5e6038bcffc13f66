// Serves and emits the OSD preview's drawn font sheet as /clarity.png; nothing generated is committed.
import { osdFontPng } from './osdFont.mjs'

const FILE = 'clarity.png'

export default function osdFont() {
  let png = null
  const file = () => (png ??= osdFontPng())
  return {
    name: 'osd-font',
    configureServer(server) {
      server.middlewares.use((req, res, next) => {
        if ((req.url ?? '').split('?')[0] !== `/${FILE}`) return next()
        res.setHeader('Content-Type', 'image/png')
        res.end(file())
      })
    },
    generateBundle() {
      this.emitFile({ type: 'asset', fileName: FILE, source: file() })
    },
  }
}
