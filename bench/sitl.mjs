// The simulator through the program, against bare references in the same run. The simulator is
// our stand-in (tests/peers/sitl), started by the program from its sitl folder like a download.
//
// - sitl-forwarder-lost-10k: the stand-in sends 10,000 numbered frames a second; the program's
//   forwarder relays them to one TCP client and one UDP peer, which count the numbers they miss.
//   Aim: 0.
// - sitl-forwarder-throughput: the stand-in sends as fast as it can; bytes a second at the two
//   peers through our forwarder against the bare C relay of bench/relay_ref.c. Aim: ratio >= 0.9.
// - sitl-start-heartbeat: Start (the store's start, as the button runs it) until the stand-in
//   listens on its port, plus the program's connect until the vehicle is in the vehicles store;
//   the auto-connect's waits in between are not counted. Reference: the bench spawns the same
//   program itself and a bare client connects once the port listens, until the first HEARTBEAT.
//   Median of 7. Aim: ratio <= 1.2.
//
//   BENCH_SITL_FLOOD_S   seconds of each flood (default 10)
//
// Standalone: node bench/sitl.mjs
import { execFileSync, spawn } from 'node:child_process';
import { createSocket } from 'node:dgram';
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { connect } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const BENCH_BUILD = join(REPO, 'build/bench');
const RELAY_SOURCE = join(REPO, 'bench/relay_ref.c');
const RELAY = join(BENCH_BUILD, 'relay_ref');
const FLOOD_S = Number(process.env.BENCH_SITL_FLOOD_S) > 0 ? Number(process.env.BENCH_SITL_FLOOD_S) : 10;
const STARTS = 7;
// Instances apart from the tests' (their ports are 5760 + 10 x instance).
const INSTANCE = 900;
const SIM_PORT = 5760 + 10 * INSTANCE;
const TCP_FORWARD_PORT = 17762;
const UDP_FORWARD_PORT = 17550;
const FLOOD_RATE = 10_000;
// As fast as the stand-in makes frames.
const FASTEST_RATE = 1_000_000;
const READY_TIMEOUT_MS = 30_000;
const NAMED_VALUE_INT = 252;
const SETTLE_MS = 10_000;

export async function sitlFigures() {
  const { buildSitlPrograms } = await import(join(REPO, 'tests/peers/sitl/programs.mjs'));
  mkdirSync(BENCH_BUILD, { recursive: true });
  const programs = buildSitlPrograms(join(BENCH_BUILD, 'sitl-programs'));
  execFileSync('cc', ['-O2', '-o', RELAY, RELAY_SOURCE]);

  const lost = await withProgram({ PELLAN_SITL_STANDIN_FRAME_RATE: String(FLOOD_RATE) }, (app) => forwardedFlood(app));
  console.log(`bench: sitl-forwarder-lost-10k: ${lost.lost} frames`);
  console.log(`#   ${lost.frames} frames counted at the two peers over ${FLOOD_S} s (${lost.tcp.lost} missed over TCP, ${lost.udp.lost} over UDP)`);

  // The references run beside the program at rest, so that both sides share one machine's load.
  const { ours, reference } = await withProgram({ PELLAN_SITL_STANDIN_FRAME_RATE: String(FASTEST_RATE) }, async (app) => ({
    ours: await forwardedFlood(app),
    reference: await referenceFlood(programs.arducopter),
  }));
  report('sitl-forwarder-throughput', ours.bytesPerS / 1e6, reference.bytesPerS / 1e6, 'MB/s', 2);
  console.log(`#   frames lost at fastest: ours ${ours.lost}, reference ${reference.lost}`);

  const { starts, referenceStarts } = await withProgram({}, (app) => programStarts(app, programs.arducopter));
  const oursMs = median(starts.map((s) => s.listen + s.connect));
  const refMs = median(referenceStarts.map((s) => s.listen + s.connect));
  report('sitl-start-heartbeat', oursMs, refMs, 'ms', 1);
  console.log(`#   ours: start to listening ${median(starts.map((s) => s.listen)).toFixed(1)} ms, connect to vehicle ` +
    `${median(starts.map((s) => s.connect)).toFixed(1)} ms (${median(starts.map((s) => s.link)).toFixed(1)} ms of it until the link is up); reference: spawn to listening ` +
    `${median(referenceStarts.map((s) => s.listen)).toFixed(1)} ms, connect to HEARTBEAT ${median(referenceStarts.map((s) => s.connect)).toFixed(1)} ms`);

  // The program under each scenario with the simulator programs installed in its sitl folder.
  async function withProgram(env, body) {
    const { STORE_HELPERS, launch, until } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
    const { installSitlPrograms } = await import(join(REPO, 'tests/peers/sitl/programs.mjs'));
    const app = await launch({ env });
    try {
      installSitlPrograms(join(app.home.env.XDG_DATA_HOME, 'com.orvane.pellan', 'sitl'), programs);
      await app.session.executeScript(STORE_HELPERS);
      await app.session.value(() => window.__e2eStores.router.push('/simulation'));
      await until('the store "simulation"', () => app.session.value(() => {
        try {
          return Boolean(window.__e2eStores.store('simulation'));
        } catch {
          return false;
        }
      }), READY_TIMEOUT_MS);
      await app.session.value(() => window.__e2eStores.store('simulation').checkFirmware());
      // The window's first seconds (fonts, the deferred overlays, the second catalogue) keep several
      // cores busy; the figures are of the program at rest.
      await new Promise((resolve) => setTimeout(resolve, SETTLE_MS));
      return await body({ ...app, until });
    } catch (err) {
      err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
      throw err;
    } finally {
      await app.session.value(() => window.__e2eStores.store('simulation').stop()).catch(() => {});
      await app.close();
    }
  }
}

// Starts the simulator with both forwarding sides and no auto-connect, counts at both peers.
async function forwardedFlood(app) {
  await app.session.value((o) => {
    const sim = window.__e2eStores.store('simulation');
    Object.assign(sim, {
      vehicleType: 'copter', model: '', instance: o.instance, autoConnect: false, wipe: false, extraArgs: '',
      forwardTcpEnabled: true, forwardTcpPort: o.tcp, forwardUdpEnabled: true, forwardUdpPort: o.udp, forwardUdpTargets: '',
    });
    return sim.start().then(() => sim.sitlStatus);
  }, { instance: INSTANCE, tcp: TCP_FORWARD_PORT, udp: UDP_FORWARD_PORT });
  const result = await countAtPeers(TCP_FORWARD_PORT, UDP_FORWARD_PORT);
  await app.session.value(() => window.__e2eStores.store('simulation').stop());
  await waitNotListening(SIM_PORT);
  return result;
}

// The same flood through the bare relay.
async function referenceFlood(program) {
  const sim = spawnSimulator(program, { PELLAN_SITL_STANDIN_FRAME_RATE: String(FASTEST_RATE) });
  let relay = null;
  try {
    await waitListening(SIM_PORT);
    relay = spawn(RELAY, [String(SIM_PORT), String(TCP_FORWARD_PORT), String(UDP_FORWARD_PORT)], { stdio: 'ignore' });
    await waitListening(TCP_FORWARD_PORT);
    return await countAtPeers(TCP_FORWARD_PORT, UDP_FORWARD_PORT);
  } finally {
    relay?.kill('SIGKILL');
    sim.kill('SIGKILL');
    await waitNotListening(SIM_PORT);
  }
}

// A TCP client and a UDP peer (learned by its first datagram) count NAMED_VALUE_INT numbers and
// bytes for FLOOD_S seconds after both have seen the flood.
async function countAtPeers(tcpPort, udpPort) {
  const tcp = new FloodCounter();
  const udp = new FloodCounter();
  const socket = await connectWhenUp(tcpPort);
  socket.on('data', (bytes) => tcp.push(bytes, true));
  const peer = createSocket('udp4');
  await new Promise((resolve) => peer.bind(0, '127.0.0.1', resolve));
  peer.on('message', (bytes) => udp.push(bytes, false));
  // Any datagram makes the peer known; a heartbeat-shaped one is what a ground station sends.
  const hello = setInterval(() => peer.send(Buffer.from([0xfe, 0]), udpPort, '127.0.0.1'), 200);
  try {
    await waitFor('the flood at both peers', () => tcp.frames > 100 && udp.frames > 100, READY_TIMEOUT_MS);
    clearInterval(hello);
    tcp.reset();
    udp.reset();
    const started = performance.now();
    await new Promise((resolve) => setTimeout(resolve, FLOOD_S * 1000));
    const seconds = (performance.now() - started) / 1000;
    const sum = { tcp: tcp.summary(), udp: udp.summary() };
    return { ...sum, lost: sum.tcp.lost + sum.udp.lost, frames: sum.tcp.frames + sum.udp.frames, bytesPerS: (sum.tcp.bytes + sum.udp.bytes) / seconds };
  } finally {
    clearInterval(hello);
    socket.destroy();
    peer.close();
  }
}

// Counts numbered flood frames in a byte stream (TCP) or in datagrams of whole frames (UDP).
class FloodCounter {
  constructor() {
    this.pending = Buffer.alloc(0);
    this.reset();
  }
  reset() {
    this.frames = 0;
    this.bytes = 0;
    this.first = null;
    this.last = null;
  }
  push(bytes, stream) {
    this.bytes += bytes.length;
    let buf = stream && this.pending.length ? Buffer.concat([this.pending, bytes]) : bytes;
    let i = 0;
    while (i < buf.length) {
      const start = buf[i];
      if (start !== 0xfd && start !== 0xfe) { i++; continue; }
      if (i + 3 > buf.length) break;
      const len = buf[i + 1];
      const v2 = start === 0xfd;
      const size = v2 ? 12 + len + ((buf[i + 2] & 1) ? 13 : 0) : 8 + len;
      if (i + size > buf.length) break;
      const id = v2 ? buf[i + 7] | (buf[i + 8] << 8) | (buf[i + 9] << 16) : buf[i + 5];
      const payload = i + (v2 ? 10 : 6);
      if (id === NAMED_VALUE_INT && len >= 8) this.count(buf.readInt32LE(payload + 4));
      i += size;
    }
    this.pending = stream ? Buffer.from(buf.subarray(i)) : Buffer.alloc(0);
  }
  count(value) {
    this.frames++;
    if (this.first === null) this.first = value;
    this.last = value;
  }
  summary() {
    const expected = this.first === null ? 0 : this.last - this.first + 1;
    return { frames: this.frames, bytes: this.bytes, lost: Math.max(0, expected - this.frames) };
  }
}

// Seven Starts through the store, each stopped before the next, each followed by a reference start.
async function programStarts(app, program) {
  const runs = [];
  const referenceRuns = [];
  await app.session.value((instance) => {
    const sim = window.__e2eStores.store('simulation');
    Object.assign(sim, { vehicleType: 'copter', model: '', instance, autoConnect: true, wipe: false, extraArgs: '',
      forwardTcpEnabled: false, forwardUdpEnabled: false });
    const connection = window.__e2eStores.store('connection');
    const vehicles = window.__e2eStores.store('vehicles');
    // The connect of the auto-connect, timed from the call to the vehicle's arrival.
    const connect = connection.connect;
    window.__benchSitl = { connectAt: null, linkedAt: null, vehicleAt: null };
    connection.connect = (...args) => {
      window.__benchSitl.connectAt ??= Date.now();
      return connect(...args);
    };
    setInterval(() => {
      const b = window.__benchSitl;
      if (b.connectAt !== null && b.linkedAt === null && connection.status === 'connected') b.linkedAt = Date.now();
      if (b.connectAt !== null && b.vehicleAt === null && vehicles.deviceList.length > 0) b.vehicleAt = Date.now();
    }, 1);
  }, INSTANCE);
  for (let i = 0; i < STARTS; i++) {
    await app.session.value(() => Object.assign(window.__benchSitl, { connectAt: null, linkedAt: null, vehicleAt: null }));
    const pressedAt = await app.session.value(() => {
      const at = Date.now();
      window.__e2eStores.store('simulation').start();
      return at;
    });
    const listenAt = await waitListening(SIM_PORT);
    const times = await app.until('the simulated vehicle', () => app.session.value(() => {
      const b = window.__benchSitl;
      return b.vehicleAt !== null ? b : null;
    }), READY_TIMEOUT_MS);
    runs.push({ listen: listenAt - pressedAt, connect: times.vehicleAt - times.connectAt, link: times.linkedAt - times.connectAt });
    await app.session.value(() => window.__e2eStores.store('simulation').stop());
    await app.session.value(() => window.__e2eStores.disconnect());
    await waitNotListening(SIM_PORT);
    referenceRuns.push(await referenceStart(program));
  }
  return { starts: runs, referenceStarts: referenceRuns };
}

// The bench starts the program itself; a bare client connects once the port listens.
async function referenceStart(program) {
  const spawnedAt = Date.now();
  const sim = spawnSimulator(program, {});
  try {
    const listenAt = await waitListening(SIM_PORT);
    const connectAt = Date.now();
    const socket = connect(SIM_PORT, '127.0.0.1');
    await new Promise((resolve, reject) => {
      let pending = Buffer.alloc(0);
      socket.on('error', reject);
      socket.on('data', (bytes) => {
        pending = Buffer.concat([pending, bytes]);
        // HEARTBEAT is message 0: v1 id at byte 5, v2 id in bytes 7..9.
        for (let i = 0; i + 10 <= pending.length; i++) {
          if ((pending[i] === 0xfe && pending[i + 5] === 0) || (pending[i] === 0xfd && pending[i + 7] === 0 && pending[i + 8] === 0 && pending[i + 9] === 0)) return resolve();
        }
      });
    });
    const heartbeatAt = Date.now();
    socket.destroy();
    return { listen: listenAt - spawnedAt, connect: heartbeatAt - connectAt };
  } finally {
    sim.kill('SIGKILL');
    await waitNotListening(SIM_PORT);
  }
}

// The stand-in the way the program starts it: in a working folder of its own, stdin piped.
function spawnSimulator(program, env) {
  const cwd = mkdtempSync(join(tmpdir(), 'pellan-bench-sitl-'));
  const child = spawn(program, ['-M+', '-O-35.3633515,149.1652412,584,0', '-s1', '--serial0', 'tcp:0', '--instance', String(INSTANCE)],
    { cwd, env: { ...process.env, HOME: cwd, ...env }, stdio: ['pipe', 'ignore', 'ignore'] });
  child.on('exit', () => rmSync(cwd, { recursive: true, force: true }));
  return child;
}

// Whether a TCP port of this machine listens, read from the kernel's table so that no probe takes
// the simulator's one client slot.
function listening(port) {
  const hex = port.toString(16).toUpperCase().padStart(4, '0');
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let text = '';
    try {
      text = readFileSync(table, 'latin1');
    } catch {
      continue;
    }
    for (const line of text.split('\n').slice(1)) {
      const cols = line.trim().split(/\s+/);
      if (cols.length > 3 && cols[1].endsWith(`:${hex}`) && cols[3] === '0A') return true;
    }
  }
  return false;
}

async function waitListening(port) {
  await waitFor(`port ${port} listening`, () => listening(port), READY_TIMEOUT_MS, 1);
  return Date.now();
}

const waitNotListening = (port) => waitFor(`port ${port} closed`, () => !listening(port), READY_TIMEOUT_MS, 20);

async function connectWhenUp(port) {
  await waitListening(port);
  return new Promise((resolve, reject) => {
    const socket = connect(port, '127.0.0.1', () => resolve(socket));
    socket.once('error', reject);
  });
}

async function waitFor(what, test, ms, every = 20) {
  const end = Date.now() + ms;
  while (!(await test())) {
    if (Date.now() > end) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((resolve) => setTimeout(resolve, every));
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  sitlFigures().then(() => process.exit(0), (err) => {
    console.error(err);
    process.exit(1);
  });
}
