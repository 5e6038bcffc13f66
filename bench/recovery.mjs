// A window whose page dies: from the kill of the program's web process (SIGKILL, found as the
// program's child; the end-to-end test sends SIGSEGV, which JavaScriptCore takes once and the
// kernel then dumps, so that time would measure the machine, not the restart) until the test vehicle hears the program's heartbeat again, the restarted page
// having taken up its TCP link by itself. Reference: program start (the process's start time) until
// the vehicle's first heartbeat from the program, connected by a page script as soon as the window
// answers; the same vehicle and link, each round a fresh program, in the same run. WebKitWebDriver
// ends its session with the crashed page, so the restarted page is seen only at the vehicle.
// Standalone: node bench/recovery.mjs
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

import { median, report } from './report.mjs';
import { statOf } from './startup.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const ROUNDS = 5;
const GCS_SYSID = 255;
const HEARTBEAT_WAIT_MS = 30_000;

// The wall-clock time a process started at, in ms (from its start in clock ticks after boot).
function processStartMs(pid) {
  const ticks = Number(statOf(pid).start);
  const boot = Number(readFileSync('/proc/stat', 'utf8').match(/^btime (\d+)$/m)[1]);
  return boot * 1000 + (ticks * 1000) / 100;
}

export async function recoveryFigures() {
  const { STORE_HELPERS, launch, until, webProcesses } = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const link = await openLink({ transport: 'tcp', maxLifetimeMs: 15 * 60_000 });
  link.addVehicle({ systemId: 1, identity: 'arducopter' });
  const heartbeatAfter = (since) =>
    link.waitForFrame({ name: 'HEARTBEAT', sysid: GCS_SYSID }, { since, timeoutMs: HEARTBEAT_WAIT_MS }).then((r) => r.time);
  const ours = [];
  const reference = [];
  const pageUp = [];
  try {
    for (let round = 0; round < ROUNDS; round++) {
      const app = await launch();
      try {
        const started = processStartMs(app.pid);
        const since = link.mark();
        await app.session.executeScript(STORE_HELPERS);
        await app.session.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port);
        reference.push((await heartbeatAfter(since)) - started);

        const pages = webProcesses(app.pid).filter((p) => p.startsWith('WebKitWebProces')).map((p) => Number(p.split(' ').pop()));
        if (!pages.length) throw new Error(`no web process of the program ${app.pid}`);
        const mark = link.mark();
        const killed = Date.now();
        const heard = heartbeatAfter(mark);
        for (const pid of pages) process.kill(pid, 'SIGKILL');
        const gone = await until('the web process gone', () => {
          const alive = pages.filter((pid) => webProcesses(app.pid).some((p) => p.endsWith(` ${pid}`)));
          return alive.length === 0 && Date.now();
        });
        ours.push((await heard) - killed);
        pageUp.push(gone - killed);
      } finally {
        await app.close();
      }
    }
    report('page restart, web process killed to heartbeat at the vehicle', median(ours), median(reference), 'ms', 0);
    console.log(`  reference: program start to heartbeat at the vehicle; rounds ${ROUNDS}, ours ${ours.map(Math.round).join('/')} ms, ` +
      `reference ${reference.map(Math.round).join('/')} ms; the process was gone ${Math.round(median(pageUp))} ms after the signal`);
  } finally {
    await link.close();
  }
}

if (import.meta.url === `file://${process.argv[1]}`) {
  recoveryFigures().catch((e) => {
    console.error(e);
    process.exitCode = 1;
  });
}
