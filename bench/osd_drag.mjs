// osd_drag_frame_time: the OSD page's median time between animation frames while one element of a
// 50-item HD screen is dragged across the grid by the harness's pointer drag (120 moves in 2 s),
// against the same page idle; the two phases take turns. Aim <= 1.2. Every move stages the element's
// column and row, and the preview (a 2-D canvas) redraws at most once a frame, only the cells the
// move touched. Where the time goes: the cells staged and the previews drawn with their script time,
// the same pointer moves over an empty row (the harness's own cost), and one canvas pixel changed a
// frame with nothing else (what any repaint of the window costs here).
//
// osdDragFigure(webdriver, session): starts its own test vehicle (the 'osd' set and a fifth screen
// of 50 elements), connects, measures, leaves nothing staged, disconnects and stops the vehicle.
import { join } from 'node:path';

import { median, report } from './report.mjs';
import { connectForParams } from './page_open.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const PEER_LIFETIME_MS = 10 * 60 * 1000;
const ROUNDS = 5;
const DRAG_MS = 2000;
const DRAG_MOVES = 120;
const READY_TIMEOUT_MS = 15000;
const HD = { columns: 60, rows: 22 };

// Fifty elements spread over the HD grid, five to a row; the first is the one dragged.
const KEYS = ['ALTITUDE', 'BAT_VOLT', 'RSSI', 'CURRENT', 'BATUSED', 'SATS', 'FLTMODE', 'MESSAGE', 'GSPEED', 'HORIZON',
  'HOME', 'HEADING', 'THROTTLE', 'COMPASS', 'WIND', 'ASPEED', 'VSPEED', 'BLHTEMP', 'BLHRPM', 'BLHAMPS', 'GPSLAT', 'GPSLONG',
  'ROLL', 'PITCH', 'TEMP', 'HDOP', 'WAYPOINT', 'XTRACK', 'DIST', 'STATS', 'FLTIME', 'CLIMBEFF', 'EFF', 'BTEMP', 'ATEMP',
  'BAT2_VLT', 'BAT2USED', 'ASPD2', 'ASPD1', 'CLK', 'SIDEBARS', 'POWER', 'CELLVOLT', 'BATTBAR', 'ARMING', 'LINK_Q',
  'RESTVOLT', 'AVGCELLV', 'RNGF', 'VTX_PWR'];
const BENCH_SCREEN = 5;
const placements = () => KEYS.map((key, i) => [key, 1, 6 + (i % 5) * 11, 1 + Math.floor(i / 5) * 2]);

export async function osdDragFigure(webdriver, session) {
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { osdParams, osdScreenParams } = await import(join(REPO, 'tests/peers/vehicle/osdParams.mjs'));
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: PEER_LIFETIME_MS });
  try {
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    const server = addParamServer(vehicle, { set: [...osdParams(), ...osdScreenParams(BENCH_SCREEN, placements())] });
    await connectForParams(webdriver, session, link.address.port, server.params().length);
    await openScreen(webdriver, session);
    const figure = await measure(webdriver, session);
    report('osd_drag_frame_time', figure.ours, figure.reference, 'ms', 1);
    console.log(`bench: osd_drag_stages: ${figure.moves} cells staged over ${ROUNDS} drags, ${figure.draws} previews drawn, ${(figure.drawMs / Math.max(1, figure.draws)).toFixed(1)} ms each; the pointer's moves alone (over an empty row): ${figure.pointer.toFixed(1)} ms a frame; one canvas pixel changed a frame: ${figure.pixel.toFixed(1)} ms a frame`);
    await session.clickOn('[data-test=param-write-reset]');
    await session.value(() => window.__e2eStores.disconnect());
    return figure;
  } finally {
    await link.close();
  }
}

async function openScreen({ until }, session) {
  await session.value(async () => { await window.__e2eStores.router.push('/osd'); });
  await until('the OSD page', () => session.value(() => Boolean(document.querySelector('[data-test=osd-settings]'))), READY_TIMEOUT_MS);
  await session.clickOn("button[@role='tab']", { text: `Screen ${BENCH_SCREEN}` });
  await session.waitFor('[data-test=osd-preview]');
  await session.clickOn('[data-test=osd-hd]');
  await session.value(() => {
    const body = document.querySelector('[data-test=osd-page] .tpp-body');
    body.scrollTop += document.querySelector('[data-test=osd-preview]').getBoundingClientRect().top - body.getBoundingClientRect().top;
  });
  await session.executeScript(`(${installFrameClock.toString()})()`);
}

// Idle and busy phases in turn; each busy one drags the first element across the grid and back
// the next time.
async function measure({ sleep }, session) {
  const canvas = await session.findElement('[data-test=osd-preview]');
  const shown = await session.value(() => {
    const c = document.querySelector('[data-test=osd-preview]');
    const r = c.getBoundingClientRect();
    return { width: r.width, height: r.height };
  });
  // ALTITUDE draws two columns left of its X: grab it by its X cell.
  const point = (column, row) => ({
    element: canvas,
    x: ((column + 0.5) / HD.columns - 0.5) * shown.width,
    y: ((row + 0.5) / HD.rows - 0.5) * shown.height,
  });
  const ends = [point(6, 1), point(55, 20)];
  const gaps = { idle: [], busy: [], pointer: [], pixel: [] };
  let moves = 0;
  let draws = 0;
  let drawMs = 0;
  for (let round = 0; round < ROUNDS; round++) {
    await session.value(() => window.__benchOsd.start());
    await sleep(DRAG_MS);
    gaps.idle.push(...(await session.value(() => window.__benchOsd.stop())).gaps);
    await session.value(() => window.__benchOsd.start());
    const [from, to] = round % 2 ? [ends[1], ends[0]] : ends;
    await session.drag(from, to, { steps: DRAG_MOVES, ms: DRAG_MS });
    const busy = await session.value(() => window.__benchOsd.stop());
    gaps.busy.push(...busy.gaps);
    // The same pointer moves over an empty row: what the harness's moves cost the page by themselves.
    await session.value(() => window.__benchOsd.start());
    await session.drag(point(0, 21), point(59, 21), { steps: DRAG_MOVES, ms: DRAG_MS });
    gaps.pointer.push(...(await session.value(() => window.__benchOsd.stop())).gaps);
    // One canvas pixel changed a frame, and nothing else: what any repaint of the window costs.
    await session.value(() => window.__benchOsd.start({ pixel: true }));
    await sleep(DRAG_MS);
    gaps.pixel.push(...(await session.value(() => window.__benchOsd.stop())).gaps);
    moves += busy.staged;
    draws += busy.draws;
    drawMs += busy.drawMs;
  }
  if (moves < ROUNDS * 10) throw new Error(`the drags staged only ${moves} cells: the element did not follow the pointer`);
  return { ours: median(gaps.busy), reference: median(gaps.idle), pointer: median(gaps.pointer), pixel: median(gaps.pixel), moves, draws, drawMs };
}

// In the page: the time between animation frames, the cells staged and the previews drawn meanwhile.
function installFrameClock() {
  if (window.__benchOsd) return;
  const parameters = window.__e2eStores.store('parameters');
  let clock = null;
  // A preview starts with its ground copied whole onto the canvas, or with a clip to the region it
  // draws again; a microtask queued there runs once the drawing is done, which times it.
  const timed = (c) => {
    const t0 = performance.now();
    c.draws++;
    queueMicrotask(() => { c.drawMs += performance.now() - t0; });
  };
  const { drawImage, clip } = CanvasRenderingContext2D.prototype;
  const onPreview = (ctx) => clock && ctx.canvas?.dataset.test === 'osd-preview';
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (args.length === 3 && onPreview(this)) timed(clock);
    return drawImage.apply(this, args);
  };
  CanvasRenderingContext2D.prototype.clip = function (...args) {
    if (onPreview(this)) timed(clock);
    return clip.apply(this, args);
  };
  const stagedX = () => parameters.params.find((p) => p.name === 'OSD5_ALTITUDE_X')?.value;
  window.__benchOsd = {
    start({ pixel = false } = {}) {
      const c = clock = { gaps: [], running: true, draws: 0, drawMs: 0, staged: 0, lastX: stagedX() };
      const ctx = document.querySelector('[data-test=osd-preview]').getContext('2d');
      let last = null;
      const tick = (now) => {
        if (!c.running) return;
        if (last !== null) c.gaps.push(now - last);
        last = now;
        if (pixel) {
          ctx.fillStyle = c.gaps.length % 2 ? '#808080' : '#7f7f7f';
          ctx.fillRect(0, 0, 1, 1);
        }
        const x = stagedX();
        if (x !== c.lastX) c.staged++;
        c.lastX = x;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
      return true;
    },
    stop() {
      clock.running = false;
      return { gaps: clock.gaps, draws: clock.draws, drawMs: clock.drawMs, staged: clock.staged };
    },
  };
}
