// One start-up: process start to the entry page's load-finished (and, where the program
// reports it, to the web frame mounted and idle), then the memory of the whole process
// tree (UI process plus its WebKit children) once the page has settled.
import { spawn } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';

const LOAD_TIMEOUT_MS = 30_000;
const SETTLE_MS = 1500;
const EXIT_TIMEOUT_MS = 3000;

export async function measureStartup({ binary, args = [], env, stamps = ['load-finished'] }) {
  // process.hrtime is libuv's uv_hrtime, i.e. CLOCK_MONOTONIC: the same clock the stamp uses.
  const spawnedAt = process.hrtime.bigint();
  const child = spawn(binary, args, {
    env: { ...env, PELLAN_TRACE_FD: '3' },
    stdio: ['ignore', 'ignore', 'pipe', 'pipe'],
    detached: true,
  });
  let stderr = '';
  child.stderr.on('data', (d) => { if (stderr.length < 8000) stderr += d; });
  try {
    const stampsUs = await readStamps(child, stamps);
    const receivedAt = process.hrtime.bigint();
    const ms = {};
    for (const name of stamps) {
      const stampNs = stampsUs[name] * 1000n;
      if (stampNs < spawnedAt || stampNs > receivedAt) {
        throw new Error(`${name} stamp ${stampNs} ns is outside [${spawnedAt}, ${receivedAt}]: the clocks disagree`);
      }
      ms[name] = Number(stampNs - spawnedAt) / 1e6;
    }
    await sleep(SETTLE_MS);
    const tree = processTree(child.pid);
    const pssKiB = tree.reduce((sum, { pid }) => sum + pssOf(pid), 0);
    return { ms: ms['load-finished'], frameMs: ms['frame-ready'], pssMiB: pssKiB / 1024, processes: tree.length };
  } catch (err) {
    err.message += stderr ? `\n--- ${binary} stderr ---\n${stderr}` : '';
    throw err;
  } finally {
    await stopTree(child);
  }
}

// Waits until every named stamp ("<name> <CLOCK_MONOTONIC µs>") has arrived.
function readStamps(child, names) {
  return new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => fail(new Error(`no ${names.join(' and ')} within ${LOAD_TIMEOUT_MS} ms`)), LOAD_TIMEOUT_MS);
    const onExit = (code, signal) => fail(new Error(`exited (${code ?? signal}) before ${names.join(' and ')}`));
    const fail = (err) => { clearTimeout(timer); child.off('exit', onExit); reject(err); };
    child.on('exit', onExit);
    child.stdio[3].on('data', (d) => {
      text += d;
      const found = {};
      for (const name of names) {
        const m = new RegExp(`^${name} (\\d+)$`, 'm').exec(text);
        if (!m) return;
        found[name] = BigInt(m[1]);
      }
      clearTimeout(timer);
      child.off('exit', onExit);
      resolve(found);
    });
  });
}

// The process and all its descendants ({pid, start}), found through the parent ids in /proc.
export function processTree(root) {
  const children = new Map();
  const starts = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = statOf(name);
    if (!stat) continue;
    starts.set(Number(name), stat.start);
    if (!children.has(stat.ppid)) children.set(stat.ppid, []);
    children.get(stat.ppid).push(Number(name));
  }
  const tree = [];
  for (let queue = [root]; queue.length;) {
    const pid = queue.shift();
    tree.push({ pid, start: starts.get(pid) });
    queue.push(...(children.get(pid) ?? []));
  }
  return tree;
}

export function statOf(pid) {
  let text;
  try { text = readFileSync(`/proc/${pid}/stat`, 'utf8'); } catch { return null; }
  // The command name may hold spaces and parentheses: the fields start after the last ')'.
  const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
  return { ppid: Number(fields[1]), start: fields[19] };
}

// Proportional set size in KiB, 0 for a process that has gone.
export function pssOf(pid) {
  try {
    const m = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return m ? Number(m[1]) : 0;
  } catch {
    return 0;  // exited meanwhile
  }
}

async function stopTree(child) {
  const tree = child.exitCode === null ? processTree(child.pid) : [];
  const exited = new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) resolve();
    else child.once('exit', resolve);
  });
  signal(-child.pid, 'SIGTERM');
  const inTime = await Promise.race([exited.then(() => true), sleep(EXIT_TIMEOUT_MS).then(() => false)]);
  if (!inTime) signal(-child.pid, 'SIGKILL');
  // WebKit children that left the process group go by their own ids (the start time
  // guards against a reused id).
  for (const { pid, start } of tree.slice(1)) {
    if (statOf(pid)?.start === start) signal(pid, 'SIGKILL');
  }
  await exited;
}

function signal(pid, sig) {
  try { process.kill(pid, sig); } catch { /* already gone */ }
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
