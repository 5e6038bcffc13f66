// Serves the MAVLink message table generated from definitions/mavlink as
// `import table from 'virtual:mavlink-table'`; nothing generated is committed.
import { fileURLToPath } from 'node:url'
import { mavlinkTableJson } from './gen_mavlink.mjs'

const MODULE_ID = 'virtual:mavlink-table'
const RESOLVED_ID = '\0' + MODULE_ID

export default function mavlinkTable({
  dialect = fileURLToPath(new URL('../definitions/mavlink/ardupilotmega.xml', import.meta.url)),
  cacheDir = fileURLToPath(new URL('../node_modules/.cache/mavlink-table', import.meta.url)),
} = {}) {
  return {
    name: 'mavlink-table',
    resolveId(id) {
      return id === MODULE_ID ? RESOLVED_ID : null
    },
    load(id) {
      if (id !== RESOLVED_ID) return null
      const { json, files } = mavlinkTableJson(dialect, { cacheDir })
      for (const file of files) this.addWatchFile(file)
      // A string literal for JSON.parse loads faster than the same data as an object literal.
      return `export default JSON.parse(${JSON.stringify(json)})`
    },
  }
}
