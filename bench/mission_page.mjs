// The mission planning page in the real window, with the test vehicle (ArduPilot copter) connected
// and its parameters in. The drag figure is the median time between frames while a WebDriver pointer
// drags one pin of a 2,000-waypoint grid in 150 moves over 3 s, against a bare Leaflet map the bench
// builds over the page's map at the same size and view: the same 2,000 points as plain div icons, one
// polyline through them and one draggable marker whose drag moves the polyline's vertex. Both draw
// tiles from the HTTPS tile stand-in and take turns in the same window; the map whose turn it is not
// is hidden, so it is not painted. The page's Leaflet build sets window.L, so the reference uses the
// very library the page runs. Each drag must move the item in the store as one undo step, which the
// bench then undoes. The driver waits for the page to take each move, so on a slow page a drag lasts
// longer than 3 s; the line after the figure says how long. Above the aim, drags that are not
// counted say where the time goes: one of each side watched, and one of ours without its leg labels.
//
// The survey figure is generateSurvey over a 1 km x 1 km square at 2 m spacing against a plain loop
// that computes the same lane ends. The built page keeps the generator inside its bundle, where a
// script cannot reach it, so both run here in Node, in the same process and the same run.
// Standalone: node bench/mission_page.mjs
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { connectUdp } from './mavlink_pipeline.mjs';
import { median, report } from './report.mjs';
import { METRES_PER_DEGREE, generateSurvey, surveyBenchCase } from '../web/services/mission/planners.js';
import { haversineDistance } from '../web/services/missionModel.js';

const REPO = new URL('..', import.meta.url).pathname;
const WINDOW = { width: 1280, height: 800 };
const SERVER_LIFETIME_MS = 20 * 60 * 1000;
const READY_TIMEOUT_MS = 45_000;
const PAGE_CALL = { timeoutMs: 30_000 };
// A 50 x 40 grid of waypoints 20 m apart round the vehicle's home: at the fitted zoom the pins overlap,
// as a dense survey's do.
const COLUMNS = 50;
const ROWS = 40;
const SPACING_M = 20;
// A pin in the middle of the grid, selected first so that it lies above its neighbours.
const DRAGGED = 20 * COLUMNS + 25;
const DRAG_MS = 3000;
const MOVES = 150;
const DRAG_BY = { x: 240, y: 120 };
const DRAG_REPS = 5;
const DRAG_TIMEOUT_MS = 120_000;
const DRAG_AIM = 1.5;
const SURVEY_REPS = 15;
const SURVEY_CALLS = 50;
const SURVEY_AIM = 2;

export async function missionPageFigures() {
  await dragFigure();
  surveyFigure();
}

async function dragFigure() {
  const { EXPOSED_HELPER, STORE_HELPERS, freeUdpPort, launch, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { makeTestCa } = await import(join(REPO, 'tests/peers/tls/ca.mjs'));
  const { startTileServer } = await import(join(REPO, 'tests/peers/maps/tiles.mjs'));
  const ca = makeTestCa();
  const tiles = await startTileServer({ tls: ca, lifetimeMs: SERVER_LIFETIME_MS });
  let app;
  let link;
  try {
    const hosts = { tianditu: tiles.origin, google: tiles.origin, osm: tiles.origin, esri: tiles.origin };
    app = await launch({
      certificates: [{ host: '127.0.0.1', certificateFile: ca.certFile }],
      storage: { 'map-services': JSON.stringify({ hosts }), 'mission-map-provider': 'osm' },
    });
    const { session } = app;
    await session.setWindowRect(WINDOW);
    const programPort = await freeUdpPort();
    link = await openLink({ transport: 'udp', remote: { host: '127.0.0.1', port: programPort }, maxLifetimeMs: SERVER_LIFETIME_MS });
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    addParamServer(vehicle, { set: 'ardupilot', count: 40 });
    await session.executeScript(STORE_HELPERS + EXPOSED_HELPER + PAGE_HELPERS);
    await connectUdp(session, programPort, link.address.port, PAGE_CALL);
    // A later report of the vehicle's home would move the path's first point: the plan comes after it.
    const home = await until('the vehicle\'s home', () => session.value(() => window.__e2eStores.store('mission').vehicleHome), 20_000);
    const points = grid(home);
    await session.value(PAGE_CALL, (list) => window.__benchMission.open(list), points);
    await until('the planning page with its pins', () => session.value(() => window.__benchMission.pinsShown()), READY_TIMEOUT_MS);
    await session.value(PAGE_CALL, (list, origin) => window.__benchMission.buildReference(list, origin), points, tiles.origin);
    await until('both maps\' tiles', () => session.value(() => window.__benchMission.tilesDrawn()), READY_TIMEOUT_MS);

    const runs = { ours: [], reference: [] };
    // The first round warms both and is not counted.
    for (let rep = 0; rep <= DRAG_REPS; rep++) {
      const round = { ours: await dragOnce(session, 'ours'), reference: await dragOnce(session, 'reference') };
      const [a, b] = [round.ours.pinAt, round.reference.pinAt];
      if (Math.hypot(a.x - b.x, a.y - b.y) > 2) throw new Error(`the maps differ in view: the pin was at ${JSON.stringify(a)}, the reference's at ${JSON.stringify(b)}`);
      if (rep > 0) for (const kind of ['ours', 'reference']) runs[kind].push(round[kind]);
    }
    const figure = (kind, key) => median(runs[kind].map((run) => run[key]));
    const ours = figure('ours', 'frameMs');
    const reference = figure('reference', 'frameMs');
    report(`mission map drag, ${(COLUMNS * ROWS).toLocaleString('en')} items (reference: bare Leaflet map)`, ours, reference, 'ms', 1);
    console.log(`bench: mission_page: a drag of ${MOVES} moves lasted ${(figure('ours', 'dragMs') / 1000).toFixed(1)} s ` +
      `(reference ${(figure('reference', 'dragMs') / 1000).toFixed(1)} s) and drew ${figure('ours', 'frames')} frames ` +
      `(reference ${figure('reference', 'frames')}): the driver waits for the page to take each move`);
    if (ours / reference > DRAG_AIM) {
      // One more drag each with the page watched, which slows it, and one of ours without its leg
      // labels drawn: none counted in the figure.
      const a = await dragOnce(session, 'ours', { watch: true });
      const b = await dragOnce(session, 'reference', { watch: true });
      const unlabelled = await dragOnce(session, 'ours', { hide: '.mm-leg-label' });
      const ms = (x) => `${x.toFixed(1)} ms`;
      console.log(`bench: mission_page: where the time goes: a frame's script, style, layout and paint took ${ms(a.busyMs)} ` +
        `(reference ${ms(b.busyMs)}); per pointer move the pin's move event ran ${ms(a.moveEventMs)} of script (reference ${ms(b.moveEventMs)}) ` +
        `and its drag event ${ms(a.dragEventMs)} (reference ${ms(b.dragEventMs)}), and ${a.changedPerMove.toFixed(1)} elements of the map changed ` +
        `(reference ${b.changedPerMove.toFixed(1)}) among ${a.markers} markers, ${a.labels} of them leg labels (reference ${b.markers}); ` +
        `with the leg labels not drawn a frame took ${ms(unlabelled.frameMs)}`);
    }
  } catch (err) {
    if (app) err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await link?.close();
    await app?.close();
    await tiles.stop();
    ca.remove();
  }
}

// Waypoints in rows from south to north round home.
function grid(home) {
  const k = METRES_PER_DEGREE * Math.cos((home.lat * Math.PI) / 180);
  const points = [];
  for (let row = 0; row < ROWS; row++) {
    for (let col = 0; col < COLUMNS; col++) {
      points.push({
        lat: home.lat + ((row - ROWS / 2) * SPACING_M) / METRES_PER_DEGREE,
        lng: home.lng + ((col - COLUMNS / 2) * SPACING_M) / k,
        alt: 40,
      });
    }
  }
  return points;
}

// One drag of the dragged pin on that side's map with the frame clock running; the page checks what
// the drag did and puts the pin back. hide: a selector of elements left undrawn for this drag.
async function dragOnce(session, kind, { watch = false, hide = null } = {}) {
  const css = await session.value(PAGE_CALL, (k, w, h) => window.__benchMission.arm(k, w, h), kind, watch, hide);
  const [pin] = await session.findElements(css);
  if (!pin) throw new Error(`${kind}: no pin to drag`);
  const start = await session.viewportPoint(pin);
  const at = (i) => ({ x: Math.round(start.x + (DRAG_BY.x * i) / MOVES), y: Math.round(start.y + (DRAG_BY.y * i) / MOVES) });
  const moves = [];
  for (let i = 1; i <= MOVES; i++) moves.push({ type: 'pointerMove', duration: Math.round(DRAG_MS / MOVES), origin: 'viewport', ...at(i) });
  const pointer = { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [
    { type: 'pointerMove', duration: 0, origin: 'viewport', ...at(0) },
    { type: 'pointerDown', button: 0 }, ...moves, { type: 'pointerUp', button: 0 },
  ] };
  // Session.perform's, with room for a page that takes each move slowly.
  try {
    await session.call('POST', '/actions', { actions: [pointer] }, DRAG_TIMEOUT_MS);
  } finally {
    await session.call('DELETE', '/actions');
  }
  const run = await session.value(PAGE_CALL, () => window.__benchMission.finish());
  if (run.error) throw new Error(`${kind}: ${run.error}`);
  return run;
}

const PAGE_HELPERS = `
if (!window.__benchMission) {
  const DRAGGED = ${DRAGGED}
  const SETTLE_MS = 500
  const mission = () => window.__e2eStores.store('mission')
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms))
  const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r()))
  const ourMap = () => document.querySelector('[data-test="mission-map"] .mm-map')
  const tilesOf = (root) => [...root.querySelectorAll('.leaflet-tile-pane img.leaflet-tile')]
  const drawn = (root) => tilesOf(root).length > 0 && tilesOf(root).every((img) => img.complete && img.naturalWidth === 256)
  let reference = null
  let clock = null
  const hidden = document.head.appendChild(document.createElement('style'))
  window.__benchMission = {
    async open(points) {
      const m = mission()
      m.clearMission()
      m.addWaypoints(points)
      await window.__e2eStores.router.push('/mission')
    },
    pinsShown() {
      const map = ourMap()
      return !!map && map.getClientRects().length > 0 && map.querySelectorAll('.mm-pin').length === mission().items.length
    },
    // A bare Leaflet map of the same points over the page's map with the view the page's fitBounds
    // gives (home and the points, each side out by a tenth), hidden once it has its size.
    buildReference(points, origin) {
      const L = window.L
      if (!L?.map) throw new Error('the page has no Leaflet in window.L')
      const rect = ourMap().getBoundingClientRect()
      const box = document.createElement('div')
      box.style.cssText = 'position:fixed;z-index:100000;background:#eef0ec;' +
        'left:' + rect.left + 'px;top:' + rect.top + 'px;width:' + rect.width + 'px;height:' + rect.height + 'px'
      document.body.append(box)
      const map = L.map(box, { zoomControl: false, attributionControl: false })
      L.tileLayer(origin + '/{z}/{x}/{y}.png', { crossOrigin: true, maxZoom: 19 }).addTo(map)
      const latlngs = points.map((p) => L.latLng(p.lat, p.lng))
      const start = latlngs[DRAGGED]
      const line = L.polyline(latlngs, { color: '#9fe870', weight: 3, dashArray: '10 6', interactive: false }).addTo(map)
      const icon = (className) => L.divIcon({ className, iconSize: [32, 40], iconAnchor: [16, 39] })
      latlngs.forEach((at, i) => {
        if (i !== DRAGGED) L.marker(at, { icon: icon('leaflet-div-icon'), keyboard: false }).addTo(map)
      })
      const marker = L.marker(start, { icon: icon('leaflet-div-icon bench-dragged'), draggable: true, autoPan: false, zIndexOffset: 1000 }).addTo(map)
      marker.on('drag', () => {
        latlngs[DRAGGED] = marker.getLatLng()
        line.setLatLngs(latlngs)
      })
      const bounds = L.latLngBounds(latlngs).extend(mission().homePosition)
      map.fitBounds(bounds.pad(0.1), { maxZoom: 18 })
      window.__e2eExposed('MissionMap').fitBounds()
      box.style.display = 'none'
      reference = { box, marker, start, line, latlngs }
    },
    tilesDrawn() {
      reference.box.style.display = ''
      const both = drawn(ourMap()) && drawn(reference.box)
      reference.box.style.display = 'none'
      return both
    },
    // Shows the side whose turn it is (the other is not painted), puts its pin on top and starts the
    // frame clock; gives the pin's selector.
    async arm(kind, watch, hide) {
      const m = mission()
      hidden.textContent = hide ? hide + ' { display: none }' : ''
      const ours = kind === 'ours'
      reference.box.style.display = ours ? 'none' : ''
      ourMap().style.visibility = ours ? '' : 'hidden'
      if (ours) m.selectOne(DRAGGED)
      const root = ours ? ourMap() : reference.box
      await sleep(SETTLE_MS)
      const pin = root.querySelector(ours ? '.mm-pin-selected' : '.bench-dragged')
      const before = ours ? { items: m.items, row: m.items[DRAGGED] } : { row: reference.marker.getLatLng() }
      const box = pin.getBoundingClientRect()
      const c = clock = {
        kind, root, before, pinAt: { x: box.x, y: box.y }, frames: [], busy: [], down: null, up: null, moves: 0, changed: 0, stopped: false,
      }
      c.pressed = () => { c.down ??= performance.now() }
      c.released = () => { if (c.down !== null) c.up ??= performance.now() }
      c.moved = () => { if (c.down !== null && c.up === null) c.moves++ }
      addEventListener('mousedown', c.pressed, true)
      addEventListener('mouseup', c.released, true)
      addEventListener('mousemove', c.moved, true)
      if (watch) {
        c.observer = new MutationObserver((records) => { c.changed += new Set(records.map((r) => r.target)).size })
        c.observer.observe(root, { subtree: true, childList: true, attributes: true, characterData: true })
        // A message posted from a frame's callback arrives once that frame's rendering is done.
        const channel = new MessageChannel()
        channel.port1.onmessage = (e) => c.busy.push({ at: e.data, ms: performance.now() - e.data })
        c.post = (now) => channel.port2.postMessage(now)
        // The marker's move event carries its tooltip's placement, its drag event the page's handlers
        // (the reference's polyline update): the script each pointer move runs.
        c.script = { move: 0, drag: 0 }
        const fire = window.L.Marker.prototype.fire
        window.L.Marker.prototype.fire = function (type, ...rest) {
          if (!(type in c.script)) return fire.call(this, type, ...rest)
          const t0 = performance.now()
          try {
            return fire.call(this, type, ...rest)
          } finally {
            c.script[type] += performance.now() - t0
          }
        }
        c.unpatch = () => { delete window.L.Marker.prototype.fire }
      }
      let last = null
      const tick = (now) => {
        if (last !== null) c.frames.push({ at: now, ms: now - last })
        last = now
        c.post?.(now)
        if (!c.stopped) requestAnimationFrame(tick)
      }
      requestAnimationFrame(tick)
      return ours ? '[data-test="mission-map"] .mm-pin-selected' : '.bench-dragged'
    },
    async finish() {
      const c = clock
      await nextFrame()
      c.stopped = true
      removeEventListener('mousedown', c.pressed, true)
      removeEventListener('mouseup', c.released, true)
      removeEventListener('mousemove', c.moved, true)
      c.observer?.disconnect()
      c.unpatch?.()
      if (c.down === null || c.up === null) return { error: 'the pointer was not pressed and released on the page' }
      const within = (list) => list.filter((f) => f.at > c.down && f.at <= c.up).map((f) => f.ms).sort((a, b) => a - b)
      const frames = within(c.frames)
      const busy = within(c.busy)
      if (!frames.length || !c.moves) return { error: 'no frame was drawn or no move seen during the drag' }
      const run = {
        frameMs: frames[frames.length >> 1], frames: frames.length, dragMs: c.up - c.down, pinAt: c.pinAt,
        busyMs: busy.length ? busy[busy.length >> 1] : 0,
        moveEventMs: (c.script?.move ?? 0) / c.moves,
        dragEventMs: (c.script?.drag ?? 0) / c.moves,
        changedPerMove: c.changed / c.moves,
        markers: c.root.querySelector('.leaflet-marker-pane').childElementCount,
        labels: c.root.querySelectorAll('.mm-leg-label').length,
      }
      hidden.textContent = ''
      if (c.kind === 'reference') {
        const at = reference.marker.getLatLng()
        if (at.lat === c.before.row.lat && at.lng === c.before.row.lng) return { error: 'the marker did not move' }
        reference.marker.setLatLng(reference.start)
        reference.latlngs[DRAGGED] = reference.start
        reference.line.setLatLngs(reference.latlngs)
        return run
      }
      const m = mission()
      const row = m.items[DRAGGED]
      if (row.lat === c.before.row.lat && row.lng === c.before.row.lng) return { error: 'the dragged item did not move in the store' }
      if (m.items.some((it, i) => i !== DRAGGED && it !== c.before.items[i])) return { error: 'the drag changed other items' }
      // One undo gives back the very list the drag started from only when the drop was one step.
      m.undo()
      if (m.items !== c.before.items) return { error: 'one undo did not bring back the mission from before the drag' }
      return run
    },
  }
}
`;

// The generator against a plain loop giving the same lane ends, which must match it point for point.
function surveyFigure() {
  const { polygon, options } = surveyBenchCase();
  const ours = generateSurvey(polygon, options).waypoints;
  const plain = plainLanes(polygon, options);
  if (ours.length !== plain.length) throw new Error(`survey: the generator made ${ours.length} points, the plain loop ${plain.length}`);
  const off = ours.findIndex((p, i) => Math.abs(p.lat - plain[i].lat) > 1e-9 || Math.abs(p.lng - plain[i].lng) > 1e-9);
  if (off !== -1) throw new Error(`survey: point ${off} differs: ${JSON.stringify(ours[off])} against ${JSON.stringify(plain[off])}`);
  const times = { ours: [], plain: [], extras: [] };
  const timed = (fn) => {
    const t0 = performance.now();
    for (let i = 0; i < SURVEY_CALLS; i++) fn();
    return (performance.now() - t0) / SURVEY_CALLS;
  };
  // The first round warms all three and is not counted.
  for (let rep = 0; rep <= SURVEY_REPS; rep++) {
    const round = {
      ours: timed(() => generateSurvey(polygon, options)),
      plain: timed(() => plainLanes(polygon, options)),
      extras: timed(() => withExtras(plainLanes(polygon, options))),
    };
    if (rep > 0) for (const key of Object.keys(times)) times[key].push(round[key]);
  }
  const [oursMs, plainMs, extrasMs] = ['ours', 'plain', 'extras'].map((key) => median(times[key]));
  report('survey generation, 1 km² (reference: plain loop)', oursMs, plainMs, 'ms', 3);
  if (oursMs / plainMs > SURVEY_AIM) {
    console.log(`bench: mission_page: survey: where the time goes: ${ours.length / 2} lanes, ${ours.length.toLocaleString('en')} waypoints; ` +
      `with the rest of what the generator gives (each lane's line and the path's length) the plain loop takes ` +
      `${extrasMs.toFixed(3)} ms, and the generator ${(oursMs / extrasMs).toFixed(2)} times that`);
  }
}

// The lanes' ends in walking order: rotate the corners into the lanes' frame, step across at the
// spacing, clip each lane to the polygon, rotate back.
function plainLanes(polygon, { spacing, angle, altitude }) {
  let lat0 = 0;
  let lng0 = 0;
  for (const p of polygon) {
    lat0 += p.lat / polygon.length;
    lng0 += p.lng / polygon.length;
  }
  const k = METRES_PER_DEGREE * Math.cos((lat0 * Math.PI) / 180);
  const cos = Math.cos((angle * Math.PI) / 180);
  const sin = Math.sin((angle * Math.PI) / 180);
  const xs = [];
  const ys = [];
  for (const p of polygon) {
    const x = (p.lng - lng0) * k;
    const y = (p.lat - lat0) * METRES_PER_DEGREE;
    xs.push(x * cos + y * sin);
    ys.push(y * cos - x * sin);
  }
  const ymin = Math.min(...ys);
  const ymax = Math.max(...ys);
  const points = [];
  for (let lane = 0; ymin + (lane + 0.5) * spacing < ymax; lane++) {
    const y = ymin + (lane + 0.5) * spacing;
    let left = Infinity;
    let right = -Infinity;
    for (let i = 0, j = xs.length - 1; i < xs.length; j = i++) {
      if ((ys[j] <= y && y < ys[i]) || (ys[i] <= y && y < ys[j])) {
        const x = xs[j] + ((y - ys[j]) / (ys[i] - ys[j])) * (xs[i] - xs[j]);
        left = Math.min(left, x);
        right = Math.max(right, x);
      }
    }
    const [from, to] = lane % 2 === 0 ? [left, right] : [right, left];
    for (const x of [from, to]) {
      points.push({ lat: lat0 + (x * sin + y * cos) / METRES_PER_DEGREE, lng: lng0 + (x * cos - y * sin) / k, alt: altitude });
    }
  }
  return points;
}

// The lanes' lines and the path's length from the plain loop's points.
function withExtras(points) {
  const lines = [];
  let length = 0;
  for (let i = 0; i + 1 < points.length; i += 2) lines.push([{ lat: points[i].lat, lng: points[i].lng }, { lat: points[i + 1].lat, lng: points[i + 1].lng }]);
  for (let i = 1; i < points.length; i++) length += haversineDistance(points[i - 1].lat, points[i - 1].lng, points[i].lat, points[i].lng);
  return { points, lines, length };
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  missionPageFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
