// What the first frame loads: the modules main.js reaches through static imports. The vehicle's
// protocols, the maps, the globe and the charts load on their first use, never with the bars.
import { existsSync, readFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const WEB = dirname(fileURLToPath(import.meta.url))
// Static forms only: `import x from '…'`, `import '…'`, `export … from '…'`; import('…') is left out.
const STATIC_IMPORT = /^\s*(?:import|export)\s(?:[^'"()]*?\sfrom\s)?\s*['"]([^'"]+)['"]/gm

function staticImports(file) {
  let text = readFileSync(file, 'utf8')
  if (file.endsWith('.vue')) text = [...text.matchAll(/<script[^>]*>([\s\S]*?)<\/script>/g)].map((m) => m[1]).join('\n')
  return [...text.matchAll(STATIC_IMPORT)].map((m) => m[1])
}

function resolveLocal(from, specifier) {
  const base = specifier.startsWith('@/') ? join(WEB, specifier.slice(2)) : resolve(dirname(from), specifier)
  return [base, `${base}.js`, join(base, 'index.js')].find((path) => existsSync(path) && /\.(js|vue)$/.test(path))
}

// Local files (relative to web/) and packages reached from the entry without a dynamic import.
function firstFrame(entry) {
  const files = new Set()
  const packages = new Set()
  const queue = [entry]
  while (queue.length) {
    const file = queue.pop()
    if (files.has(file)) continue
    files.add(file)
    for (const specifier of staticImports(file)) {
      if (specifier.startsWith('.') || specifier.startsWith('@/')) {
        const path = resolveLocal(file, specifier)
        if (path) queue.push(path)
      } else if (!specifier.startsWith('virtual:')) {
        packages.add(specifier.split('/').slice(0, specifier.startsWith('@') ? 2 : 1).join('/'))
      } else {
        packages.add(specifier)
      }
    }
  }
  return { files: [...files].map((path) => path.slice(WEB.length + 1)), packages: [...packages] }
}

describe('the first frame', () => {
  const { files, packages } = firstFrame(join(WEB, 'main.js'))

  it('reaches the shell: the bars and the store of the link', () => {
    expect(files).toEqual(expect.arrayContaining(['App.vue', 'components/TopBar.vue', 'components/Sidebar.vue', 'stores/connection.js']))
  })

  it.each([
    ['services/mavlinkService.js'],
    ['services/mspService.js'],
    ['services/maps/cachedTileLayer.js'],
    ['services/maps/cesiumGlobe.js'],
    ['views/FlightTelemetryView.vue'],
  ])('leaves %s to its first use', (file) => {
    expect(files).not.toContain(file)
  })

  it.each([['leaflet'], ['cesium'], ['echarts'], ['three'], ['virtual:mavlink-table']])('leaves the package %s to its first use', (name) => {
    expect(packages).not.toContain(name)
  })
})
