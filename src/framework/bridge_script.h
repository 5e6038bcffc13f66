// The page side of the bridge, injected into the top frame before any page
// script runs. Commands travel as POST requests on the program's own scheme;
// events arrive in batches through __pellanDeliver.
#pragma once

namespace fw {

inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'pellan:' || window.__PELLAN__) return;
  const token = '__PELLAN_TOKEN__';
  const handlers = new Map(); // event name -> Map(handler id -> function)
  let nextHandler = 1;

  async function invoke(command, args) {
    const bytes = args instanceof Uint8Array || args instanceof ArrayBuffer;
    let response;
    try {
      response = await fetch('pellan://localhost/__ipc/' + encodeURIComponent(command), {
        method: 'POST',
        headers: {
          'Content-Type': bytes ? 'application/octet-stream' : 'application/json',
          'X-Pellan-Token': token,
        },
        body: bytes ? args : JSON.stringify(args === undefined || args === null ? {} : args),
      });
    } catch (e) {
      throw 'IPC request failed: ' + String(e && e.message ? e.message : e);
    }
    if (response.ok && response.headers.get('Content-Type') === 'application/octet-stream') return readBytes(response);
    const text = await response.text();
    const value = text ? JSON.parse(text) : null;
    if (response.ok) return value;
    throw typeof value === 'string' ? value : String(value);
  }

  // Piece by piece into one buffer: a single arrayBuffer() of a large answer holds the page up
  // while it is put together.
  async function readBytes(response) {
    const reader = response.body.getReader();
    let out = new Uint8Array(Number(response.headers.get('Content-Length')) || 0);
    let at = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      if (at + value.length > out.length) {
        const grown = new Uint8Array(Math.max(at + value.length, out.length * 2));
        grown.set(out.subarray(0, at));
        out = grown;
      }
      out.set(value, at);
      at += value.length;
    }
    return at === out.length ? out : out.slice(0, at);
  }

  async function listen(event, handler) {
    const id = nextHandler++;
    let forEvent = handlers.get(event);
    if (!forEvent) handlers.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    try {
      await invoke('plugin:event|listen', { event, handler: id });
    } catch (e) {
      forEvent.delete(id);
      throw e;
    }
    let removed = false;
    return () => {
      if (removed) return;
      removed = true;
      const m = handlers.get(event);
      if (m) m.delete(id);
      invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
    };
  }

  // Link data arrives as base64; listeners get the array of numbers.
  Object.defineProperty(window, '__pellanBytes', {
    value: (text) => {
      const raw = atob(text);
      const out = new Array(raw.length);
      for (let i = 0; i < raw.length; i++) out[i] = raw.charCodeAt(i);
      return out;
    },
  });
  Object.defineProperty(window, '__pellanDeliver', {
    value: (batch) => {
      for (const [event, payload] of batch) {
        const m = handlers.get(event);
        if (!m) continue;
        for (const handler of Array.from(m.values())) {
          try {
            handler(payload);
          } catch (e) {
            console.error('[bridge] listener of ' + event + ' failed:', e);
          }
        }
      }
    },
  });
  Object.defineProperty(window, '__PELLAN__', { value: Object.freeze({ invoke, listen }) });
})();)JS";

}  // namespace fw
