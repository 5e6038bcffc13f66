// The page side of the bridge, injected into the top frame before any page
// script runs. Commands travel as script messages with replies, each carrying
// the per-run token; events arrive in batches through __pellanDeliver.
#pragma once

namespace fw {

// Gives the page a frozen object with invoke, invokeParked and listen. A call goes through message
// and post, and the answer's first character picks the route: settle parses JSON, while "*" leads
// to a fetch or, for invokeParked, just the address. Arguments {name: "a", data: Uint8Array [1, 2,
// 3]} travel as {"data":"AQID"} on the third line and {"name":"a"} on the fourth; args is copied
// first, so the caller's object keeps its array. listen stores the handler before invoking, so an
// event arriving early finds it. Delivery walks a copy of the handlers, which may therefore
// unsubscribe while running.
inline constexpr const char* kBridgeScript = R"JS((() => {
  if (window.top !== window || location.protocol !== 'pellan:' || window.__PELLAN__) return;
  const token = '__PELLAN_TOKEN__';
  const handlers = new Map(); // event name -> Map(handler id -> function)
  let nextHandler = 1;

  // Taken now: nothing the page runs later can put another handler in its place.
  const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pellan;
  const post = channel && channel.postMessage.bind(channel);

  // Uint8Arrays, and arrays of at least this many integers 0..255, among the arguments' own values go as base64.
  const MIN_BYTE_ARRAY = 64;
  const isByteArray = (v) => {
    if (v instanceof Uint8Array) return true;
    if (!Array.isArray(v) || v.length < MIN_BYTE_ARRAY) return false;
    for (let i = 0; i < v.length; i++) {
      const x = v[i];
      if (typeof x !== 'number' || (x & 255) !== x) return false;
    }
    return true;
  };
  const toBase64 = Uint8Array.prototype.toBase64
    ? (bytes) => bytes.toBase64()
    : (bytes) => {
      let text = '';
      for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
      return btoa(text);
    };

  // Four lines: token, command, byte arrays, arguments (the back end's decode_call reads them).
  function message(command, args) {
    if (args instanceof Uint8Array || args instanceof ArrayBuffer) return token + '\n' + command + '\nbytes\n';
    if (args === undefined || args === null) args = {};
    let bytes = null;
    if (typeof args === 'object' && !Array.isArray(args) && Object.getPrototypeOf(args) === Object.prototype) {
      for (const key of Object.keys(args)) {
        if (!isByteArray(args[key])) continue;
        if (!bytes) {
          bytes = {};
          args = { ...args };
        }
        bytes[key] = toBase64(args[key] instanceof Uint8Array ? args[key] : Uint8Array.from(args[key]));
        delete args[key];
      }
    }
    return token + '\n' + command + '\n' + (bytes ? JSON.stringify(bytes) : '') + '\n' + JSON.stringify(args);
  }

  async function invoke(command, args) {
    const answer = await call(command, args);
    if (answer[0] === '*') return fetchBytes(answer.slice(1));
    return settle(answer);
  }

  // For bytes that a worker fetches itself, so that they never pass through the page: the
  // address they wait under, good for one fetch from this view until the page reloads.
  async function invokeParked(command, args) {
    const answer = await call(command, args);
    if (answer[0] === '*') return bytesAddress(answer.slice(1));
    settle(answer);
    throw 'IPC request failed: the answer holds no bytes';
  }

  async function call(command, args) {
    if (!post) throw 'IPC request failed: the program\'s message handler is missing';
    command = String(command);
    // No command has a line break in its name; the message could not carry it.
    if (command.includes('\n')) throw 'Command ' + command + ' not found';
    const payload = message(command, args);
    let answer;
    try {
      answer = await post(payload);
    } catch (e) {
      throw 'IPC request failed: ' + String(e && e.message ? e.message : e);
    }
    // JSON text after "+" (resolved) or "-" (rejected); bytes wait for a fetch under the ticket after "*".
    if (typeof answer !== 'string' || !answer) throw 'IPC request failed: unreadable answer';
    return answer;
  }

  function settle(answer) {
    const text = answer.slice(1);
    const value = text ? JSON.parse(text) : null;
    if (answer[0] === '+') return value;
    throw typeof value === 'string' ? value : String(value);
  }

  const bytesAddress = (ticket) => 'pellan://localhost/__bytes/' + ticket;

  async function fetchBytes(ticket) {
    let response;
    try {
      response = await fetch(bytesAddress(ticket));
    } catch (e) {
      throw 'IPC request failed: ' + String(e && e.message ? e.message : e);
    }
    if (!response.ok) throw 'IPC request failed: the answer was gone';
    return readBytes(response);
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
    value: Uint8Array.fromBase64
      ? (text) => {
        const bytes = Uint8Array.fromBase64(text);
        const out = new Array(bytes.length);
        for (let i = 0; i < bytes.length; i++) out[i] = bytes[i];
        return out;
      }
      : (text) => {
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
  Object.defineProperty(window, '__PELLAN__', { value: Object.freeze({ invoke, invokeParked, listen }) });
})();)JS";

}  // namespace fw
