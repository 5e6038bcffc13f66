// The 3-D replay in the real window: the replay page on the globe playing a generated 1-hour log,
// the globe's clock at 10x (the page's picker stops at 8x, so the benchmark sets the clock itself),
// against the same globe idle. Figure: the median time between animation frames in each state.
// Terrain and imagery come from the HTTPS stand-ins on 127.0.0.1.
// Standalone: node bench/globe.mjs
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const APP_ID = 'com.orvane.pellan';
const ROUNDS = 3;
const MEASURE_MS = 6000;
const SPEED = 10;
const LOG_SECONDS = 3600;
const SERVER_LIFETIME_MS = 15 * 60 * 1000;
const WINDOW = { width: 1280, height: 800 };

export async function globeFigures() {
  const { EXPOSED_HELPER, launch, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { makeTestCa } = await import(join(REPO, 'tests/peers/tls/ca.mjs'));
  const { startTileServer } = await import(join(REPO, 'tests/peers/maps/tiles.mjs'));
  const { startTerrainServer } = await import(join(REPO, 'tests/peers/maps/terrain.mjs'));
  const { writeTlog } = await import(join(REPO, 'tests/peers/vehicle/tlog.mjs'));
  const ca = makeTestCa();
  const tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS });
  const terrain = await startTerrainServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS });
  let app;
  try {
    app = await launch({ certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }] });
    const { session } = app;
    const folder = join(app.home.env.XDG_DATA_HOME, APP_ID, 'tlogs');
    mkdirSync(folder, { recursive: true });
    writeTlog(join(folder, 'hour.tlog'), { seed: 11, vehicle: 'copter', durationS: LOG_SECONDS });
    await session.setWindowRect(WINDOW);
    await session.executeScript(PAGE_HELPERS);
    await session.value((o, t) => window.__benchGlobe.settings(o, t), tiles.origin, terrain.url);
    await session.executeScript('setTimeout(() => location.reload(), 0)');
    await sleep(1500);
    await session.ready();
    await until('the frame up', () => session.executeScript("return document.documentElement.classList.contains('app-ready')"), 20_000);
    await session.executeScript(EXPOSED_HELPER + PAGE_HELPERS);
    await session.value(() => window.location.assign('#/tlog-replay'));
    await session.clickOn('[data-test="tr-recent"]');
    await session.clickOn('[data-test="tr-refresh"]');
    await session.clickOn('[data-test="tr-log-open"]');
    await until('the log parsed', () => session.value(() => !!document.querySelector('[data-test="tr-legend"]')), 120_000);
    const points = await session.value(() => document.querySelector('[data-test="tr-points"]')?.innerText ?? '');
    await session.clickOn('[data-test="tr-3d"]');
    await until('the globe with the log', () => session.value(() => window.__benchGlobe.ready()), 60_000);
    await session.value(() => window.__benchGlobe.pause());
    // Tiles and the model settle before anything is measured.
    await sleep(3000);

    const rounds = { playing: [], idle: [], globeOnly: [] };
    const long = { playing: [], idle: [] };
    for (let round = 0; round < ROUNDS; round++) {
      const idle = await session.value((ms) => window.__benchGlobe.frames(ms), MEASURE_MS);
      await session.value((s) => window.__benchGlobe.play(s), SPEED);
      const playing = await session.value((ms) => window.__benchGlobe.frames(ms), MEASURE_MS);
      await session.value(() => window.__benchGlobe.pause());
      await sleep(500);
      // Where the time goes: the globe's clock alone running (a frame drawn each time), the page still.
      await session.value((s) => window.__benchGlobe.clockOnly(s), SPEED);
      const globeOnly = await session.value((ms) => window.__benchGlobe.frames(ms), MEASURE_MS);
      await session.value(() => window.__benchGlobe.pause());
      await sleep(500);
      rounds.globeOnly.push(globeOnly.median);
      rounds.idle.push(idle.median);
      rounds.playing.push(playing.median);
      long.idle.push(idle.longShare);
      long.playing.push(playing.longShare);
    }
    report('3-D replay of a 1-hour log at 10x, frame time median (reference: idle globe)', median(rounds.playing), median(rounds.idle), 'ms', 2);
    console.log(`bench: globe: the globe's clock alone at ${SPEED}x, the page paused: frame time median ${median(rounds.globeOnly).toFixed(2)} ms`);
    console.log(`bench: globe: ${points.trim()} snapshots; frames over 20 ms, playing ${(median(long.playing) * 100).toFixed(0)} %, ` +
      `idle ${(median(long.idle) * 100).toFixed(0)} %; ${terrain.counts().tiles} terrain tiles, ${tiles.total()} imagery tiles served`);
  } finally {
    await app?.close();
    await terrain.stop();
    await tiles.stop();
    ca.remove();
  }
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const PAGE_HELPERS = `
if (!window.__benchGlobe) {
  const view = () => window.__e2eExposed('Cesium3DReplayMap')
  // The play button shows the pause bars while the log plays.
  const playing = () => document.querySelector('[data-test="tr-play"] path')?.getAttribute('d').startsWith('M4 3h3')
  window.__benchGlobe = {
    settings(origin, terrainUrl) {
      localStorage.setItem('map-services', JSON.stringify({ hosts: { tianditu: origin, google: origin, osm: origin, esri: origin }, terrainUrl }))
      localStorage.setItem('tlog-3d-provider', 'osm')
      localStorage.setItem('tlog-map-provider', 'osm')
    },
    ready() {
      return !!view()?.modelPosition?.()
    },
    // The page plays at its fastest choice and the globe's clock runs at the asked rate.
    play(speed) {
      const select = document.querySelector('[data-test="tr-speed"]')
      select.value = select.options[select.options.length - 1].value
      select.dispatchEvent(new Event('change'))
      const button = document.querySelector('[data-test="tr-play"]')
      if (!playing()) button.click()
      return new Promise((resolve) => requestAnimationFrame(() => {
        const clock = view().clock()
        clock.multiplier = speed
        clock.shouldAnimate = true
        resolve(clock.multiplier)
      }))
    },
    clockOnly(speed) {
      const clock = view().clock()
      clock.multiplier = speed
      clock.shouldAnimate = true
    },
    pause() {
      const button = document.querySelector('[data-test="tr-play"]')
      if (playing()) button.click()
      const clock = view().clock()
      clock.shouldAnimate = false
    },
    frames(ms) {
      return new Promise((resolve) => {
        const deltas = []
        let last = null
        const end = performance.now() + ms
        const tick = (now) => {
          if (last !== null) deltas.push(now - last)
          last = now
          if (now < end) requestAnimationFrame(tick)
          else {
            deltas.sort((a, b) => a - b)
            resolve({ median: deltas[deltas.length >> 1], count: deltas.length, longShare: deltas.filter((d) => d > 20).length / deltas.length })
          }
        }
        requestAnimationFrame(tick)
      })
    },
  }
}
`;

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  globeFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
