import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import mavlinkTable from './tools/vite-plugin-mavlink.mjs'
import sensorIcons from './tools/vite-plugin-sensor-icons.mjs'
import osdFont from './tools/vite-plugin-osd-font.mjs'
import inavModels from './tools/vite-plugin-inav-models.mjs'
import cesium from './tools/vite-plugin-cesium.mjs'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

// Map service settings of this build (the program's own settings may override them); an unset
// variable leaves the program's default host, and no key, no terrain and no elevation service.
const mapServices = {
  hosts: {
    tianditu: process.env.PELLAN_TDT_HOST || undefined,
    google: process.env.PELLAN_GOOGLE_HOST || undefined,
    osm: process.env.PELLAN_OSM_HOST || undefined,
    esri: process.env.PELLAN_ESRI_HOST || undefined,
  },
  tdtKey: process.env.PELLAN_TDT_KEY || '',
  terrainUrl: process.env.PELLAN_TERRAIN_URL || '',
  elevationUrl: process.env.PELLAN_ELEVATION_URL || '',
}

export default defineConfig({
  root: here('./web'),
  base: '/',
  plugins: [vue(), mavlinkTable(), sensorIcons(), osdFont(), inavModels(), cesium()],
  // Workers are bundled apart from the page: they need the message table too.
  worker: { format: 'es', plugins: () => [mavlinkTable()] },
  // The catalogue runs in composition mode only; leave the rest out of the build.
  define: {
    __VUE_I18N_LEGACY_API__: false,
    __VUE_I18N_FULL_INSTALL__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
    __PELLAN_MAP_SERVICES__: JSON.stringify(mapServices),
  },
  resolve: { alias: { '@': here('./web') } },
  build: {
    outDir: here('./build/dist'),
    emptyOutDir: true,
    // The window is WebKitGTK 2.40 or newer.
    target: 'safari16',
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    root: here('.'),
    include: ['web/**/*.test.js', 'tools/**/*.test.js'],
    environment: 'happy-dom',
    // A worker thread starts and loads happy-dom in less time than a child process, and the files of a
    // worker share it instead of each starting one of its own: on two cores that was three quarters of
    // the suite's time. web/testSetup.js gives each file fresh modules of ours, real timers, no stubs
    // and an empty page and storage. No test changes the working folder or ends the process.
    pool: 'threads',
    isolate: false,
    setupFiles: ['web/testSetup.js'],
    // A limit for a test that hangs, not a measure of speed: the property tests and the big fixtures
    // take seconds on two busy cores with a worker on each.
    testTimeout: 20000,
  },
})
