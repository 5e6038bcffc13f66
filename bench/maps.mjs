// Map tiles in the real window: the replay page's 2-D map drawing a base map from the tile cache,
// against drawing the same tiles fetched from the HTTPS tile stand-in on 127.0.0.1 (no added delay),
// in the same window. Each round empties the cache, then draws two providers from the server and
// then from the cache; the time runs from the provider choice to every tile of the view decoded.
// Standalone: node bench/maps.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const ROUNDS = 7;
const PROVIDERS = ['osm', 'esri_sat'];
const SERVICES = { osm: 'osm', esri_sat: 'esri' };
const SERVER_LIFETIME_MS = 15 * 60 * 1000;
const WINDOW = { width: 1280, height: 800 };
const DRAW_TIMEOUT_MS = 30_000;
// Between draws, so that the one before has stored its tiles: a draw is timed on its own.
const SETTLE_MS = 1000;

export async function mapsFigures() {
  const { STORE_HELPERS, launch, sleep, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { makeTestCa } = await import(join(REPO, 'tests/peers/tls/ca.mjs'));
  const { parseTileRequest, startTileServer } = await import(join(REPO, 'tests/peers/maps/tiles.mjs'));
  const ca = makeTestCa();
  const tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS });
  let app;
  try {
    app = await launch({ certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }] });
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await session.executeScript(STORE_HELPERS + PAGE_HELPERS);
    await session.value((origin) => window.__benchMaps.open(origin), tiles.origin);
    await until('the replay map', () => session.value(() => window.__benchMaps.ready()), 20_000);

    const drawn = { server: [], cache: [] };
    const perTile = { server: [], cache: [] };
    const parts = { server: [], cache: [] };
    let tileCount = 0;
    // The first round warms both paths and is not counted.
    for (let round = 0; round <= ROUNDS; round++) {
      await session.value(() => window.__benchMaps.emptyCache());
      for (const source of ['server', 'cache']) {
        for (const key of PROVIDERS) {
          await sleep(SETTLE_MS);
          const before = tiles.total();
          const draw = await session.value((k, ms) => window.__benchMaps.draw(k, ms), key, DRAW_TIMEOUT_MS);
          // Only this provider's: a request of the one before may still be arriving.
          const requests = tiles.requests().slice(before).filter(({ url }) => parseTileRequest(url)?.service === SERVICES[key]).length;
          if (source === 'cache' && requests) throw new Error(`${key}: a draw from the cache made ${requests} requests`);
          if (source === 'server' && requests < draw.tiles) throw new Error(`${key}: ${draw.tiles} tiles, ${requests} requests`);
          if (round === 0) continue;
          drawn[source].push(draw.ms);
          perTile[source].push(draw.ms / draw.tiles);
          parts[source].push(draw);
          tileCount = draw.tiles;
        }
      }
    }
    report('cached tile shown (reference: the tile server\'s fetch)', median(drawn.cache), median(drawn.server), 'ms', 1);
    const part = (source, key) => median(parts[source].map((d) => d[key])).toFixed(1);
    for (const source of ['cache', 'server']) {
      console.log(`bench: maps: ${source}: ${tileCount} tiles a view, choice to tiles asked for ${part(source, 'createdMs')} ms, ` +
        `to the first drawn ${part(source, 'firstMs')} ms, to the last ${part(source, 'ms')} ms`);
    }
  } finally {
    await app?.close();
    await tiles.stop();
    ca.remove();
  }
}

// The replay page with every tile service on the stand-in, and a draw that times a provider choice.
const PAGE_HELPERS = `
if (!window.__benchMaps) {
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()))
  const select = () => document.querySelector('[data-test="map-provider-select"]')
  const tileImages = () => [...document.querySelectorAll('.leaflet-tile-pane img.leaflet-tile')]
  // When each image finished, to the event rather than to the frame that notices it.
  const loadedAt = new WeakMap()
  document.addEventListener('load', (e) => { if (e.target.tagName === 'IMG') loadedAt.set(e.target, performance.now()) }, true)
  // When the map asked for its tiles: the images enter the page as the layer makes them.
  let createdAt = null
  new MutationObserver((records) => {
    if (createdAt === null && records.some((r) => [...r.addedNodes].some((n) => n.tagName === 'IMG' && n.classList.contains('leaflet-tile')))) {
      createdAt = performance.now()
    }
  }).observe(document.body, { childList: true, subtree: true })
  window.__benchMaps = {
    async open(origin) {
      localStorage.setItem('map-services', JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin } }))
      localStorage.setItem('tlog-map-mode', '2d')
      localStorage.setItem('tlog-map-provider', 'google_map')
      await window.__e2eStores.router.push('/tlog-replay')
    },
    // The page up, its first provider's tiles drawn (the choices made before that may be lost).
    ready: () => !!select() && tileImages().length > 0 && tileImages().every((img) => img.complete && img.naturalWidth === 256),
    emptyCache: () => new Promise((resolve, reject) => {
      const request = indexedDB.deleteDatabase('tile-cache')
      request.onsuccess = () => resolve(true)
      request.onerror = () => reject(new Error('the tile cache could not be deleted'))
      request.onblocked = () => reject(new Error('deleting the tile cache was blocked'))
    }),
    async draw(key, timeoutMs) {
      for (const img of tileImages()) img.dataset.benchOld = '1'
      createdAt = null
      const start = performance.now()
      const s = select()
      s.value = key
      s.dispatchEvent(new Event('change', { bubbles: true }))
      await nextFrame()
      if (localStorage.getItem('tlog-map-provider') !== key) throw new Error(key + ': the page did not take the choice')
      for (;;) {
        await nextFrame()
        const imgs = tileImages()
        const fresh = imgs.filter((img) => !img.dataset.benchOld)
        if (fresh.length && fresh.length === imgs.length && fresh.every((img) => img.complete && img.naturalWidth === 256)) {
          const times = fresh.map((img) => loadedAt.get(img) ?? performance.now())
          return { ms: Math.max(...times) - start, firstMs: Math.min(...times) - start, createdMs: (createdAt ?? start) - start, tiles: fresh.length }
        }
        if (performance.now() - start > timeoutMs) throw new Error(key + ': the tiles were not drawn (' + fresh.length + ' new)')
      }
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  mapsFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
