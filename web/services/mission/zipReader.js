// A small ZIP reader for KMZ files: the central directory, and stored or deflated entries inflated by
// the platform's DecompressionStream. Capped in entries and in inflated bytes, so a crafted archive
// cannot exhaust memory: inflating stops as soon as the cap is passed.
export const ZIP_LIMITS = Object.freeze({ maxEntries: 10000, maxInflatedBytes: 64 * 1024 * 1024 })

// code: 'notZip' | 'corrupt' | 'unsupported' | 'tooManyEntries' | 'tooLarge'; limit where one was passed.
export class ZipError extends Error {
  constructor(code, message, limit) {
    super(message)
    this.name = 'ZipError'
    this.code = code
    if (limit !== undefined) this.limit = limit
  }
}

// The archive's entries in central-directory order: {name, method, flags, crc32, compressedSize, size, offset}.
export function listZipEntries(bytes, { maxEntries = ZIP_LIMITS.maxEntries } = {}) {
  const data = asBytes(bytes)
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  const end = findEndOfDirectory(view)
  const count = view.getUint16(end + 10, true)
  const directorySize = view.getUint32(end + 12, true)
  const directoryOffset = view.getUint32(end + 16, true)
  if (count === 0xffff || directoryOffset === 0xffffffff) throw new ZipError('unsupported', 'ZIP64 archives are not supported')
  if (count > maxEntries) throw new ZipError('tooManyEntries', `more than ${maxEntries} entries`, maxEntries)
  if (directoryOffset + directorySize > end) throw new ZipError('corrupt', 'central directory out of bounds')
  const names = new TextDecoder('utf-8')
  const entries = []
  let at = directoryOffset
  for (let i = 0; i < count; i++) {
    if (at + 46 > end || view.getUint32(at, true) !== CENTRAL_HEADER) throw new ZipError('corrupt', 'broken central directory')
    const nameLength = view.getUint16(at + 28, true)
    const next = at + 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true)
    if (next > end) throw new ZipError('corrupt', 'broken central directory')
    entries.push({
      name: names.decode(data.subarray(at + 46, at + 46 + nameLength)),
      flags: view.getUint16(at + 8, true),
      method: view.getUint16(at + 10, true),
      crc32: view.getUint32(at + 16, true),
      compressedSize: view.getUint32(at + 20, true),
      size: view.getUint32(at + 24, true),
      offset: view.getUint32(at + 42, true),
    })
    at = next
  }
  return entries
}

// The entry's content; refused once it passes maxBytes, whatever size the archive claims for it.
export async function readZipEntry(bytes, entry, { maxBytes = ZIP_LIMITS.maxInflatedBytes } = {}) {
  const data = asBytes(bytes)
  if (entry.flags & 1) throw new ZipError('unsupported', `${entry.name} is encrypted`)
  if (entry.method !== STORED && entry.method !== DEFLATED) throw new ZipError('unsupported', `${entry.name} uses compression method ${entry.method}`)
  if (entry.size > maxBytes) throw tooLarge(maxBytes)
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength)
  const at = entry.offset
  if (at + 30 > data.length || view.getUint32(at, true) !== LOCAL_HEADER) throw new ZipError('corrupt', `no local header for ${entry.name}`)
  const start = at + 30 + view.getUint16(at + 26, true) + view.getUint16(at + 28, true)
  if (start + entry.compressedSize > data.length) throw new ZipError('corrupt', `${entry.name} is cut short`)
  const packed = data.subarray(start, start + entry.compressedSize)
  const content = entry.method === STORED ? packed : await inflate(packed, maxBytes)
  if (content.length > maxBytes) throw tooLarge(maxBytes)
  if (content.length !== entry.size || crc32(content) !== entry.crc32) throw new ZipError('corrupt', `${entry.name} does not match its checksum`)
  return content
}

// --------------------------------------------------------------------------------------- helpers --

const LOCAL_HEADER = 0x04034b50
const CENTRAL_HEADER = 0x02014b50
const END_OF_DIRECTORY = 0x06054b50
const STORED = 0
const DEFLATED = 8
const INFLATE_SLICE = 4096

function asBytes(bytes) {
  if (bytes instanceof Uint8Array) return bytes
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes)
  if (ArrayBuffer.isView(bytes)) return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  throw new ZipError('notZip', 'not binary data')
}

// The end record sits in the last 22 bytes plus a comment of at most 64 KiB.
function findEndOfDirectory(view) {
  const last = view.byteLength - 22
  for (let at = last; at >= 0 && at >= last - 0xffff; at--) {
    if (view.getUint32(at, true) === END_OF_DIRECTORY) return at
  }
  throw new ZipError('notZip', 'not a ZIP archive')
}

const tooLarge = (limit) => new ZipError('tooLarge', `more than ${limit} bytes once inflated`, limit)

async function inflate(packed, maxBytes) {
  // Fed in small slices on demand: one slice inflates to at most about a thousand times its size.
  let fed = 0
  const source = new ReadableStream({
    pull(controller) {
      if (fed >= packed.length) return controller.close()
      controller.enqueue(packed.slice(fed, fed + INFLATE_SLICE))
      fed += INFLATE_SLICE
    },
  }, { highWaterMark: 0 })
  const reader = source.pipeThrough(new DecompressionStream('deflate-raw')).getReader()
  const chunks = []
  let total = 0
  try {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      total += value.length
      if (total > maxBytes) {
        reader.cancel().catch(() => {})
        throw tooLarge(maxBytes)
      }
      chunks.push(value)
    }
  } catch (e) {
    if (e instanceof ZipError) throw e
    throw new ZipError('corrupt', 'broken deflate data')
  }
  const content = new Uint8Array(total)
  let at = 0
  for (const chunk of chunks) {
    content.set(chunk, at)
    at += chunk.length
  }
  return content
}

let crcTable = null

function crc32(bytes) {
  if (!crcTable) {
    crcTable = new Uint32Array(256)
    for (let n = 0; n < 256; n++) {
      let c = n
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1
      crcTable[n] = c >>> 0
    }
  }
  let crc = 0xffffffff
  for (let i = 0; i < bytes.length; i++) crc = crcTable[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8)
  return (crc ^ 0xffffffff) >>> 0
}
