// Mission transfers through a 57,600-baud radio link with loss, and the waypoint-file load. The real
// program uploads and downloads 400 items with the test vehicle (ArduPilot copter) behind the seeded
// relay; each time is printed against the ideal: the frames the protocol needs (count, a request and
// an item per row, the acknowledgement) at the link's byte rate, one item in flight. The vehicle asks
// again for an item after two link round trips, so the upload's time is the program's own. The file
// figure is loadFromFile replacing a 10,000-item mission against a bare line split and number parse of
// the same text, in the same page.
// Standalone: node bench/missions.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const BAUD = 57600;
const BYTES_PER_SECOND = BAUD / 10;
const SEED = 'missions-bench-1';
const ITEMS = 400;
const LOSSES = [0, 0.2];
const CASE_LIMIT_MS = 240_000;
const FILE_ITEMS = 10_000;
const FILE_REPS = 5;
const HOME = { lat: -35.3632621, lng: 149.1652374, alt: 584 };
// The aims, by loss: above them a figure also says where the time went.
const AIMS = { 0: 1.5, 0.2: 3 };
const GCS = { systemId: 255, componentId: 190 };
const VEHICLE = { systemId: 1, componentId: 1 };

export async function missionFigures() {
  const { STORE_HELPERS, launch, freeUdpPort, sleep, storeCall } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addMissionServer, missionRow } = await import(join(REPO, 'tests/peers/vehicle/missions.mjs'));
  const { encodeFrame, makeMessage } = await import(join(REPO, 'tests/peers/vehicle/mavlink.mjs'));
  const { startRelay } = await import(join(REPO, 'tests/peers/relay/relay.mjs'));
  const frameBytes = (name, fields, from) => encodeFrame(makeMessage(name, fields), { seq: 0, ...from }).length;
  const target = (to) => ({ targetSystem: to.systemId, targetComponent: to.componentId });

  // The ideal of one transfer of rows (wire form), by who sends what.
  function idealSeconds(rows, direction) {
    const [sender, asker] = direction === 'upload' ? [GCS, VEHICLE] : [VEHICLE, GCS];
    let bytes = direction === 'upload'
      ? frameBytes('MISSION_COUNT', { ...target(VEHICLE), count: rows.length }, GCS)
      : frameBytes('MISSION_REQUEST_LIST', target(VEHICLE), GCS) + frameBytes('MISSION_COUNT', { ...target(GCS), count: rows.length }, VEHICLE);
    for (const row of rows) {
      bytes += frameBytes('MISSION_REQUEST_INT', { ...target(sender), seq: row.seq }, asker);
      bytes += frameBytes('MISSION_ITEM_INT', { ...target(asker), ...itemFields(row) }, sender);
    }
    bytes += frameBytes('MISSION_ACK', target(sender), asker);
    return bytes / BYTES_PER_SECOND;
  }

  // Two round trips of a request and its item on the line, rounded up to whole milliseconds.
  const sample = missionRow({ seq: 200, frame: 3, command: 16, x: 1, y: 1, z: 50 });
  const exchangeMs = ((frameBytes('MISSION_REQUEST_INT', { ...target(GCS), seq: 200 }, VEHICLE)
    + frameBytes('MISSION_ITEM_INT', { ...target(VEHICLE), ...itemFields(sample) }, GCS)) / BYTES_PER_SECOND) * 1000;
  const reRequestMs = Math.ceil(2 * exchangeMs);
  console.log(`bench: mission transfer, the vehicle asks again after: ${reRequestMs} ms (two round trips of a request and its item at ${BAUD} baud)`);

  const app = await launch();
  try {
    await app.session.executeScript(STORE_HELPERS);
    for (const loss of LOSSES) {
      const link = await openLink({ transport: 'udp', maxLifetimeMs: CASE_LIMIT_MS + 60_000 });
      const relay = await startRelay({
        transport: 'udp', target: { port: link.address.port }, seed: `${SEED}-${loss}`,
        impair: { drop: loss, baud: BAUD }, maxLifetimeMs: CASE_LIMIT_MS + 60_000,
      });
      try {
        const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
        // Telemetry would share the radio: the figures are for the mission alone.
        for (const name of ['REQUEST_DATA_STREAM', 'SET_MESSAGE_INTERVAL']) vehicle.handle(name, () => {});
        const server = addMissionServer(vehicle, { reRequestMs });
        const localPort = await freeUdpPort();
        const status = await app.session.value((port, remotePort) =>
          window.__e2eStores.connect('udp', { localPort: port, remoteHost: '127.0.0.1', remotePort }), localPort, relay.port);
        if (status !== 'connected') throw new Error(`the UDP link did not connect: ${status}`);
        await app.session.value({ timeoutMs: 30_000 }, async () => {
          for (let i = 0; i < 250 && window.__e2eStores.store('vehicles').activeFirmwarePlugin?.id !== 'ardupilot'; i++) await new Promise((r) => setTimeout(r, 100));
        });
        // Whatever the connection starts (parameters, home) goes first.
        await sleep(3000);
        const label = (what) => `mission ${what}, ${ITEMS} items, ${BAUD} baud, ${loss * 100} % loss`;

        // Upload: the local plan against what the vehicle then holds (row 0 is its home).
        const planned = plannedItems(ITEMS);
        let since = traffic(link, relay);
        const up = await app.session.value({ timeoutMs: CASE_LIMIT_MS }, async (home, items) => {
          const m = window.__e2eStores.store('mission');
          m.clearMission();
          m.clearFence();
          m.clearRallyPoints();
          m.setHome(home.lat, home.lng, home.alt);
          m.appendItems(items);
          const started = Date.now();
          try {
            await m.uploadMission();
            return { ms: Date.now() - started, items: m.items.map((it) => [it.command, it.frame, it.lat, it.lng, it.alt, it.param1]) };
          } catch (e) {
            return { error: String(e?.message ?? e) };
          }
        }, HOME, planned);
        if (up.error) {
          console.log(`bench: ${label('upload')}: failed: ${up.error}`);
        } else {
          const held = server.list(0).slice(1);
          const wrong = mismatches(up.items, held);
          const ideal = idealSeconds(server.list(0), 'upload');
          report(`${label('upload')}, ${wrong ? `${wrong} items read back wrong` : 'read-back matched'} (reference: ideal)`,
            up.ms / 1000, ideal, 's', 2);
          if (up.ms / 1000 / ideal > AIMS[loss]) explain(label('upload'), link, since, traffic(link, relay), server.list(0).length, 'MISSION_ITEM_INT');
        }

        // Download: a list of the vehicle's own into the emptied local mission.
        server.setList(0, [missionRow(), ...vehicleRows(ITEMS)]);
        since = traffic(link, relay);
        const down = await app.session.value({ timeoutMs: CASE_LIMIT_MS }, async () => {
          const m = window.__e2eStores.store('mission');
          m.clearMission();
          const started = Date.now();
          try {
            await m.downloadMission();
            return { ms: Date.now() - started, items: m.items.map((it) => [it.command, it.frame, it.lat, it.lng, it.alt, it.param1]) };
          } catch (e) {
            return { error: String(e?.message ?? e) };
          }
        });
        if (down.error) {
          console.log(`bench: ${label('download')}: failed: ${down.error}`);
        } else {
          const wrong = mismatches(down.items, server.list(0).slice(1));
          const ideal = idealSeconds(server.list(0), 'download');
          report(`${label('download')}, ${wrong ? `${wrong} items read back wrong` : 'read-back matched'} (reference: ideal)`,
            down.ms / 1000, ideal, 's', 2);
          if (down.ms / 1000 / ideal > AIMS[loss]) explain(label('download'), link, since, traffic(link, relay), server.list(0).length, 'MISSION_REQUEST_INT');
        }
        await app.session.value(() => window.__e2eStores.disconnect());
        await sleep(200);
      } finally {
        relay.close();
        await link.close();
      }
    }

    await fileLoadFigure(app.session, storeCall);
  } finally {
    await app.close();
  }
}

// What the link carried so far: the vehicle's received frames and the relay's drops each way.
function traffic(link, relay) {
  const { toPeer, toProgram } = relay.counters();
  return { mark: link.mark(), droppedToVehicle: toPeer.dropped, droppedToProgram: toProgram.dropped };
}

// Where a slow transfer's time went: how many frames of the kind the program sends per row (items
// on upload, requests on download) reached the vehicle for the rows, and what the radio lost each way.
function explain(label, link, before, after, rows, sentByProgram) {
  const sent = link.frames({ name: sentByProgram }, { since: before.mark }).length;
  console.log(`bench: ${label}: where the time went: ${sent} ${sentByProgram} reached the vehicle for ${rows} rows; `
    + `the radio lost ${after.droppedToVehicle - before.droppedToVehicle} frames to the vehicle and `
    + `${after.droppedToProgram - before.droppedToProgram} to the program`);
}

// loadFromFile over a loaded mission of the same size, against split-and-parse of the same text.
async function fileLoadFigure(session, storeCall) {
  const text = waypointText(FILE_ITEMS, 0);
  const other = waypointText(FILE_ITEMS, 0.001);
  const first = await storeCall(session, 'mission', 'loadFromFile', other);
  if (first.error) {
    console.log(`bench: waypoint file load, 10,000 items: failed: ${first.error}`);
    return;
  }
  const runs = await session.value({ timeoutMs: 120_000 }, async (texts, reps) => {
    const m = window.__e2eStores.store('mission');
    const ours = [];
    const bare = [];
    let sink = 0;
    for (let i = 0; i < reps; i++) {
      // Each load replaces the other text's mission.
      const t0 = performance.now();
      await m.loadFromFile(texts[i % 2]);
      ours.push(performance.now() - t0);
      const t1 = performance.now();
      const rows = texts[i % 2].split(/\r?\n/).slice(1).filter((line) => line.trim()).map((line) => line.split('\t').map(Number));
      bare.push(performance.now() - t1);
      sink += rows.length;
    }
    return { ours, bare, sink, count: m.items.length };
  }, [text, other], FILE_REPS);
  const label = `waypoint file load, 10,000 items${runs.count === FILE_ITEMS ? '' : `, ${runs.count} items loaded`} (reference: bare parse)`;
  report(label, median(runs.ours), median(runs.bare), 'ms', 1);
}

// Takeoff, waypoints on a square spiral, a few loiters, then RTL: the shapes a survey plan has.
function plannedItems(count) {
  const items = [];
  for (let i = 0; i < count; i++) {
    const last = i === count - 1;
    const command = i === 0 ? 22 : last ? 20 : i % 25 === 0 ? 19 : 16;
    items.push({
      seq: i + 1, command, frame: last ? 2 : 3, param1: command === 19 ? 5 : 0, param2: 0, param3: 0, param4: 0,
      lat: last ? 0 : HOME.lat + 0.0001 * (i % 20), lng: last ? 0 : HOME.lng + 0.0001 * Math.floor(i / 20),
      alt: last ? 0 : 30 + (i % 7), autocontinue: 1,
    });
  }
  return items;
}

// The vehicle's own mission for the download: the plan moved by 0.0005° and 1 m.
function vehicleRows(count) {
  return plannedItems(count).map((it) => {
    const placed = it.lat !== 0 || it.lng !== 0;
    return {
      seq: it.seq, frame: it.frame, command: it.command, current: 0, autocontinue: 1, param1: it.param1, param2: 0, param3: 0, param4: 0,
      x: placed ? Math.round((it.lat + 0.0005) * 1e7) : 0, y: placed ? Math.round((it.lng + 0.0005) * 1e7) : 0, z: placed ? it.alt + 1 : 0, missionType: 0,
    };
  });
}

// Local items [command, frame, lat, lng, alt, param1] that differ from the vehicle's rows.
function mismatches(local, rows) {
  let wrong = Math.abs(local.length - rows.length);
  for (let i = 0; i < Math.min(local.length, rows.length); i++) {
    const [command, frame, lat, lng, alt, param1] = local[i];
    const r = rows[i];
    const positionless = command === 20;
    const same = command === r.command && frame === r.frame && Math.fround(param1) === Math.fround(r.param1)
      && (positionless || (Math.round(lat * 1e7) === r.x && Math.round(lng * 1e7) === r.y && Math.fround(alt) === Math.fround(r.z)));
    if (!same) wrong += 1;
  }
  return wrong;
}

function itemFields(row) {
  const { seq, frame, command, current, autocontinue, param1, param2, param3, param4, x, y, z } = row;
  return { seq, frame, command, current, autocontinue, param1, param2, param3, param4, x, y, z };
}

// A waypoint file: the header, home as row 0, then the items (tab-separated, 12 fields).
function waypointText(count, shift) {
  const lines = ['QGC WPL 110', [0, 1, 0, 16, 0, 0, 0, 0, HOME.lat.toFixed(8), HOME.lng.toFixed(8), HOME.alt.toFixed(6), 1].join('\t')];
  for (const it of plannedItems(count)) {
    const lat = it.lat ? it.lat + shift : 0;
    const lng = it.lng ? it.lng + shift : 0;
    lines.push([it.seq, 0, it.frame, it.command, it.param1, 0, 0, 0, lat.toFixed(8), lng.toFixed(8), it.alt.toFixed(6), 1].join('\t'));
  }
  return `${lines.join('\r\n')}\r\n`;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  missionFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
