import { defineConfig } from 'vite'
import vue from '@vitejs/plugin-vue'
import { fileURLToPath } from 'node:url'
import mavlinkTable from './tools/vite-plugin-mavlink.mjs'
import sensorIcons from './tools/vite-plugin-sensor-icons.mjs'

const here = (p) => fileURLToPath(new URL(p, import.meta.url))

export default defineConfig({
  root: here('./web'),
  base: '/',
  plugins: [vue(), mavlinkTable(), sensorIcons()],
  // Workers are bundled apart from the page: they need the message table too.
  worker: { format: 'es', plugins: () => [mavlinkTable()] },
  // The catalogue runs in composition mode only; leave the rest out of the build.
  define: {
    __VUE_I18N_LEGACY_API__: false,
    __VUE_I18N_FULL_INSTALL__: false,
    __INTLIFY_PROD_DEVTOOLS__: false,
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
  },
})
