// Bridge figures measured inside the page: command round trips (one at a time and 100 in
// flight) and the event payload rate, for our bridge and for the reference's bare scheme echo
// and bare evaluate_javascript push; and, in the reference alone, round trips through its bare
// script-message echo.

export const EVENT_SIZE = 4096;

// The same bytes the reference window pushes.
export const eventPayload = () => ({
  portId: '1',
  data: Array.from({ length: EVENT_SIZE }, (_, i) => (i * 31 + 7) & 255),
});

// Page-side set-up per kind: window.__bench.call() makes one round trip,
// window.__bench.events(count, payload) resolves once count events arrived; the reference's
// window.__bench.message() makes one round trip by postMessage.
const SETUP = {
  ours: `
    window.__bench = {
      call: () => window.__PELLAN__.invoke('runtime_info', {}),
      async events(count, payload) {
        let got = 0, bytes = 0, finish;
        const all = new Promise((resolve) => { finish = resolve; });
        const remove = await window.__PELLAN__.listen('serial:data', (e) => {
          const p = e && e.payload && e.payload.data ? e.payload : e;
          got++; bytes += p.data.length;
          if (got === count) finish();
        });
        const t0 = performance.now();
        await window.__PELLAN__.invoke('plugin:automation|emit', { event: 'serial:data', payload, count });
        const arrived = await within(all);
        const ms = performance.now() - t0;
        await remove();
        return arrived ? { ms, bytes } : { error: 'only ' + got + ' of ' + count + ' events arrived' };
      },
    };`,
  reference: `
    const body = JSON.stringify({ cmd: 'runtime_info', args: {} });
    window.__bench = {
      call: () => fetch('/__echo', { method: 'POST', body, headers: { 'Content-Type': 'application/json' } })
        .then((r) => r.json()),
      message: () => window.webkit.messageHandlers.echo.postMessage(body).then((text) => JSON.parse(text)),
      async events(count) {
        let got = 0, bytes = 0, finish;
        const all = new Promise((resolve) => { finish = resolve; });
        window.__refEvent = (p) => {
          got++; bytes += p.data.length;
          if (got === count) finish();
        };
        const t0 = performance.now();
        await fetch('/__push?count=' + count + '&size=${EVENT_SIZE}');
        const arrived = await within(all);
        const ms = performance.now() - t0;
        window.__refEvent = null;
        return arrived ? { ms, bytes } : { error: 'only ' + got + ' of ' + count + ' events arrived' };
      },
    };`,
};

const WITHIN = `
  const within = (p) => Promise.race([p.then(() => true), new Promise((r) => setTimeout(() => r(false), 20000))]);`;

// An async page script: runs body with args, answers {result} or {error}.
const pageScript = (body) => `
  const done = arguments[arguments.length - 1];
  const args = Array.prototype.slice.call(arguments, 0, -1);
  (async () => { ${body} })().then((result) => done({ result }), (e) => done({ error: String(e && e.stack || e) }));`;

export const READY = {
  ours: 'return !!(window.__PELLAN__ && window.__PELLAN__.invoke && window.__PELLAN__.listen)',
  reference: "return document.readyState === 'complete'",
};

export const setupScript = (kind) => pageScript(`${WITHIN}\n${SETUP[kind]}\n return true;`);

// args: the number of calls, and the round trip to make (window.__bench's call by default).
export const sequentialScript = pageScript(`
  const [n, via = 'call'] = args;
  const once = window.__bench[via];
  if (!once) throw new Error('no round trip ' + via + ' in this window');
  const t0 = performance.now();
  for (let i = 0; i < n; i++) await once();
  return { ms: performance.now() - t0, calls: n };`);

// Keeps exactly width calls outstanding until total calls are done.
export const inFlightScript = pageScript(`
  const [total, width] = args;
  let started = 0;
  const worker = async () => { while (started < total) { started++; await window.__bench.call(); } };
  const t0 = performance.now();
  await Promise.all(Array.from({ length: width }, worker));
  return { ms: performance.now() - t0, calls: total };`);

export const eventsScript = pageScript(`
  const [count, payload] = args;
  return window.__bench.events(count, payload);`);
