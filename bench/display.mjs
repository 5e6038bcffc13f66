// A private X display and session bus for one bench run, and the per-program folders.
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const START_TIMEOUT_MS = 10_000;

export async function startDisplay() {
  // Xvfb picks a free display number itself and reports it on fd 3.
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1920x1080x24', '-nolisten', 'tcp'], {
    stdio: ['ignore', 'ignore', 'ignore', 'pipe'],
  });
  const display = `:${(await firstLine(xvfb, 3, 'Xvfb')).trim()}`;
  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  let address;
  try {
    address = (await firstLine(bus, 1, 'dbus-daemon')).trim();
  } catch (err) {
    stop(xvfb);
    throw err;
  }
  return {
    env: { DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: address },
    async stop() {
      await Promise.all([stop(bus), stop(xvfb)]);
    },
  };
}

// A temporary HOME with its own XDG folders, so local storage and caches start empty.
export function makeHome(root, name) {
  const home = join(root, name);
  const env = {
    HOME: home,
    XDG_DATA_HOME: join(home, '.local/share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_CONFIG_HOME: join(home, '.config'),
  };
  for (const dir of Object.values(env)) mkdirSync(dir, { recursive: true });
  return env;
}

export function makeTempRoot() {
  const root = mkdtempSync(join(tmpdir(), 'pellan-bench-'));
  return { root, remove: () => rmSync(root, { recursive: true, force: true }) };
}

function firstLine(child, fd, name) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => done(new Error(`${name} did not start within ${START_TIMEOUT_MS} ms`)), START_TIMEOUT_MS);
    const onExit = (code) => done(new Error(`${name} exited (${code}) while starting`));
    const done = (err, line) => {
      clearTimeout(timer);
      child.off('exit', onExit);
      child.stdio[fd].removeAllListeners('data');
      if (err) reject(err);
      else resolve(line);
    };
    child.on('exit', onExit);
    child.on('error', (err) => done(err));
    child.stdio[fd].on('data', (d) => {
      text += d;
      const nl = text.indexOf('\n');
      if (nl >= 0) done(null, text.slice(0, nl));
    });
  });
}

function stop(child) {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  const exited = new Promise((resolve) => child.once('exit', resolve));
  child.kill('SIGTERM');
  return exited;
}
