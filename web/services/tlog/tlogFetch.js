// A stored log's bytes, fetched by the parse worker itself from the address the back end parks
// them under, so that they never pass through the page's thread.
//
//   const buffer = await fetchParkedBytes(address)   // an ArrayBuffer of exactly the file

export const GONE_MESSAGE = 'IPC request failed: the answer was gone'

export async function fetchParkedBytes(address, { fetch = globalThis.fetch } = {}) {
  let response
  try {
    response = await fetch(address)
  } catch (e) {
    throw new Error(`IPC request failed: ${e?.message ?? e}`)
  }
  if (!response.ok) throw new Error(GONE_MESSAGE)
  return readInto(response)
}

// Piece by piece into one buffer sized from the header: arrayBuffer() would hold every piece and
// their joined copy at the same time.
async function readInto(response) {
  const reader = response.body.getReader()
  let out = new Uint8Array(Number(response.headers.get('Content-Length')) || 0)
  let at = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    if (at + value.length > out.length) {
      const grown = new Uint8Array(Math.max(at + value.length, out.length * 2))
      grown.set(out.subarray(0, at))
      out = grown
    }
    out.set(value, at)
    at += value.length
  }
  return at === out.length ? out.buffer : out.buffer.slice(0, at)
}
