// Self-update download in the real program: a generated 500 MB installer on the local HTTPS
// stand-in, timed in the page from "app:update-downloading" to "app:update-ready", against curl
// fetching the same file into the same folder in the same run; and the growth of the program's
// PSS (smaps_rollup, sampled) while it downloads. Both files are hashed against the manifest.
// Standalone: node bench/updates.mjs
import { execFile, spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createReadStream, readFileSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { pathToFileURL } from 'node:url';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const SIZE = 500 * 1024 * 1024;
const NAME = 'pellan-bench.AppImage';
const ROUNDS = 3;
const SERVER_LIFETIME_MS = 20 * 60 * 1000;
const DOWNLOAD_TIMEOUT_MS = 5 * 60 * 1000;
const SAMPLE_MS = 50;
// Long enough for a notifier's own check at start-up to have met the empty server.
const STARTUP_QUIET_MS = 5000;
const MB = 1e6;

export async function updatesFigures() {
  const { launch, sleep } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const server = await startServer();
  let app;
  try {
    const { installers, caCertFile, url, origin } = server.info;
    const installer = installers[NAME];
    app = await launch({ env: { SSL_CERT_FILE: caCertFile, ARDUPILOT_PELLAN_UPDATE_URL: url } });
    const { session, pid, home } = app;
    await sleep(STARTUP_QUIET_MS);
    const updates = join(home.env.XDG_CACHE_HOME, 'com.orvane.pellan', 'updates');

    const ours = [];
    const reference = [];
    const growth = [];
    const parts = [];
    // Rounds alternate the two so that drift on the machine hits both alike.
    for (let round = 0; round < ROUNDS; round++) {
      // A fresh manifest version each round: nothing is reused.
      await setManifest(origin, caCertFile, {
        version: `9.0.${round}`,
        platforms: { 'linux-x86_64': { url: installer.url, sha256: installer.sha256, size: SIZE } },
      });
      rmSync(updates, { recursive: true, force: true });
      const baseline = pss(pid);
      let peak = baseline;
      const sampler = setInterval(() => { peak = Math.max(peak, pss(pid)); }, SAMPLE_MS);
      let run;
      try {
        run = await session.run(DOWNLOAD_IN_PAGE, DOWNLOAD_TIMEOUT_MS);
      } finally {
        clearInterval(sampler);
      }
      if (!run?.ok) throw new Error(`the page's download failed: ${JSON.stringify(run?.error)}`);
      const { ms, installerPath, progressEvents } = run.value;
      peak = Math.max(peak, pss(pid));
      await verify(installerPath, installer.sha256, 'ours');
      ours.push(SIZE / MB / (ms / 1000));
      growth.push((peak - baseline) / 1024);
      parts.push({ progressEvents });
      rmSync(installerPath, { force: true });

      const target = join(updates, 'curl.download');
      const started = performance.now();
      await curl(installer.url, target, caCertFile);
      reference.push(SIZE / MB / ((performance.now() - started) / 1000));
      await verify(target, installer.sha256, 'curl');
      rmSync(target, { force: true });
    }
    report('update-download', median(ours), median(reference), 'MB/s', 1);
    console.log(`bench: update-download-pss-growth: ${median(growth).toFixed(1)} MB`);
    console.log(`bench: update-download: ${SIZE / MB} MB in ${median(parts.map((p) => p.progressEvents))} progress events; ` +
      `rounds ours ${ours.map((r) => r.toFixed(0)).join(', ')} MB/s, curl ${reference.map((r) => r.toFixed(0)).join(', ')} MB/s, ` +
      `PSS growth ${growth.map((g) => g.toFixed(1)).join(', ')} MB`);
  } finally {
    await app?.close();
    await server.stop();
  }
}

// In the page: one check through the bridge, timed from the download's start to the ready event.
function DOWNLOAD_IN_PAGE(timeoutMs) {
  const bridge = window.__PELLAN__;
  return new Promise((resolve, reject) => {
    let started = null;
    let progressEvents = 0;
    const removers = [];
    const done = (fn, value) => {
      clearTimeout(timer);
      for (const remove of removers) Promise.resolve(remove).then((r) => typeof r === 'function' && r());
      fn(value);
    };
    const timer = setTimeout(() => done(reject, new Error('no ready event in time')), timeoutMs);
    removers.push(bridge.listen('app:update-downloading', () => { started = performance.now(); }));
    removers.push(bridge.listen('app:update-progress', () => { progressEvents++; }));
    removers.push(bridge.listen('app:update-ready', (p) => {
      if (started === null) return done(reject, new Error('ready without a download'));
      done(resolve, { ms: performance.now() - started, installerPath: p.installerPath, progressEvents });
    }));
    removers.push(bridge.listen('app:update-error', (text) => done(reject, new Error(String(text)))));
    // The listeners are registered before the check starts.
    Promise.all(removers).then(() => bridge.invoke('updates_check', { options: { silent: false } }))
      .catch((e) => done(reject, new Error(String(e))));
  });
}

// The process's proportional set size in KiB.
function pss(pid) {
  const text = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
  return Number(/^Pss:\s+(\d+) kB/m.exec(text)[1]);
}

function verify(file, sha256, who) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    createReadStream(file, { highWaterMark: 1 << 20 })
      .on('data', (d) => hash.update(d))
      .on('error', reject)
      .on('end', () => {
        const got = hash.digest('hex');
        if (got === sha256) resolve();
        else reject(new Error(`${who}: the downloaded file hashes to ${got}, not ${sha256}`));
      });
  });
}

function curl(url, target, caCertFile) {
  return new Promise((resolve, reject) => {
    execFile('curl', ['-sS', '--fail', '--cacert', caCertFile, '-o', target, url], (err, _out, stderr) => {
      if (err) reject(new Error(`curl failed: ${stderr || err.message}`));
      else resolve();
    });
  });
}

async function setManifest(origin, caCertFile, manifest) {
  const { request } = await import('node:https');
  const ca = readFileSync(caCertFile, 'utf8');
  await new Promise((resolve, reject) => {
    const req = request(`${origin}/__manifest`, { method: 'PUT', ca }, (res) => {
      res.resume();
      res.on('end', () => (res.statusCode === 200 ? resolve() : reject(new Error(`manifest: HTTP ${res.statusCode}`))));
    });
    req.on('error', reject);
    req.end(JSON.stringify(manifest));
  });
}

// The stand-in's command-line form in its own process, so that serving does not share our loop.
function startServer() {
  const child = spawn(process.execPath, [join(REPO, 'tests/peers/updates/server.mjs'),
    '--installer', `${NAME}:${SIZE}`, '--lifetime', String(SERVER_LIFETIME_MS)], { stdio: ['pipe', 'pipe', 'inherit'] });
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      process.kill(child.pid, 'SIGTERM');
      await exited;
    }
  };
  return new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      resolve({ info: JSON.parse(line), stop });
    });
    exited.then((code) => reject(new Error(`the update server exited with ${code}`)));
  });
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? '').href) {
  updatesFigures().catch((err) => {
    console.error(`bench: failed: ${err.stack ?? err}`);
    process.exit(1);
  });
}
