// Turns a MAVLink dialect's XML definitions (with their includes) into the compact message table
// the web codec walks:
//   { messages: [[id, name, crcExtra, baseLen, fullLen, fields, order], ...],
//     enums: { NAME: [[value, entryName], ...], ... } }
// fields: [[name, type, arrayLen, offset, ext], ...] in wire order (type without "_t"; arrayLen 0
// for scalars; ext 1 for MAVLink 2 extension fields); order: wire index of each field in
// definition order.
import { createHash } from 'node:crypto'
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs'
import { dirname, join, resolve } from 'node:path'
import { crc16Mcrf4xx } from '../web/services/mavlink/codec.js'

// The table as JSON text, reused from cacheDir while the XML files are unchanged.
export function mavlinkTableJson(dialectFile, { cacheDir } = {}) {
  const files = readDialectFiles(dialectFile)
  const hash = createHash('sha256')
  for (const [path, text] of files) hash.update(path).update('\0').update(text).update('\0')
  hash.update(readFileSync(new URL(import.meta.url)))
  const cacheFile = cacheDir && join(cacheDir, `mavlink-table-${hash.digest('hex').slice(0, 16)}.json`)
  if (cacheFile) {
    try {
      return { json: readFileSync(cacheFile, 'utf8'), files: [...files.keys()] }
    } catch {
      // not generated yet for these definitions
    }
  }
  const json = JSON.stringify(buildTable(files))
  if (cacheFile) {
    try {
      mkdirSync(cacheDir, { recursive: true })
      writeFileSync(cacheFile, json)
    } catch {
      // a read-only tree only costs the next start the generation time
    }
  }
  return { json, files: [...files.keys()] }
}

// files: Map of path → XML text, the dialect first, as readDialectFiles returns it.
export function buildTable(files) {
  const messages = new Map()
  const names = new Set()
  const enums = new Map()
  for (const [path, text] of files) {
    const root = parseXml(text)
    for (const el of descendants(root, 'message')) {
      const msg = buildMessage(el)
      if (messages.has(msg[0]) || names.has(msg[1])) throw new Error(`${path}: message ${msg[1]} (${msg[0]}) defined twice`)
      messages.set(msg[0], msg)
      names.add(msg[1])
    }
    for (const el of descendants(root, 'enum')) {
      const entries = enums.get(el.attrs.name) ?? []
      for (const entry of el.children.filter((c) => c.tag === 'entry')) {
        const value = Number(entry.attrs.value)
        if (!Number.isSafeInteger(value)) throw new Error(`${path}: ${entry.attrs.name} has value ${entry.attrs.value}`)
        entries.push([value, entry.attrs.name])
      }
      enums.set(el.attrs.name, entries)
    }
  }
  return {
    messages: [...messages.values()].sort((a, b) => a[0] - b[0]),
    enums: Object.fromEntries([...enums].sort(([a], [b]) => (a < b ? -1 : 1)).map(([k, v]) => [k, v.sort((a, b) => a[0] - b[0])])),
  }
}

// The dialect file and every file it includes, recursively, each once, as a Map path → text.
export function readDialectFiles(dialectFile, files = new Map()) {
  const path = resolve(dialectFile)
  if (files.has(path)) return files
  const text = readFileSync(path, 'utf8')
  files.set(path, text)
  for (const [, inc] of text.replace(/<!--[\s\S]*?-->/g, '').matchAll(/<include>([^<]*)<\/include>/g)) {
    readDialectFiles(join(dirname(path), decodeEntities(inc).trim()), files)
  }
  return files
}

const TYPE_SIZES = { char: 1, uint8: 1, int8: 1, uint16: 2, int16: 2, uint32: 4, int32: 4, float: 4, uint64: 8, int64: 8, double: 8 }
const MAX_PAYLOAD = 255

export function buildMessage(el) {
  const id = Number(el.attrs.id)
  const name = el.attrs.name
  if (!Number.isInteger(id) || id < 0 || id > 0xffffff) throw new Error(`${name}: message id ${el.attrs.id}`)
  const fields = []
  let ext = false
  for (const child of el.children) {
    if (child.tag === 'extensions') ext = true
    if (child.tag !== 'field') continue
    const m = /^([a-z0-9_]+?)(_t)?(_mavlink_version)?(?:\[(\d+)\])?$/.exec(child.attrs.type)
    const type = m && m[1]
    if (!TYPE_SIZES[type]) throw new Error(`${name}.${child.attrs.name}: unknown type ${child.attrs.type}`)
    const arrayLen = m[4] ? Number(m[4]) : 0
    fields.push({ name: child.attrs.name, type, crcType: m[2] ? type + '_t' : type, arrayLen, ext })
  }
  const base = fields.filter((f) => !f.ext)
  // Array.prototype.sort is stable, as the wire order requires.
  const wire = [...base].sort((a, b) => TYPE_SIZES[b.type] - TYPE_SIZES[a.type]).concat(fields.filter((f) => f.ext))
  let offset = 0
  let baseLen = 0
  const rows = wire.map((f) => {
    const row = [f.name, f.type, f.arrayLen, offset, f.ext ? 1 : 0]
    offset += TYPE_SIZES[f.type] * (f.arrayLen || 1)
    if (!f.ext) baseLen = offset
    return row
  })
  if (offset > MAX_PAYLOAD) throw new Error(`${name}: payload of ${offset} bytes`)
  const order = fields.map((f) => wire.indexOf(f))
  return [id, name, crcExtra(name, wire.filter((f) => !f.ext)), baseLen, offset, rows, order]
}

function crcExtra(name, baseWire) {
  let crc = crc16Mcrf4xx(ascii(name + ' '))
  for (const f of baseWire) {
    crc = crc16Mcrf4xx(ascii(`${f.crcType} ${f.name} `), crc)
    if (f.arrayLen) crc = crc16Mcrf4xx([f.arrayLen], crc)
  }
  return (crc & 0xff) ^ (crc >> 8)
}

function ascii(s) {
  return Array.from(s, (c) => c.charCodeAt(0))
}

// A small XML reader for well-formed definition files: elements, attributes, text and the
// predefined and numeric entities; comments, processing instructions and DOCTYPE are skipped.
export function parseXml(text) {
  const root = { tag: '#root', attrs: {}, children: [], text: '' }
  const stack = [root]
  const token = /<!--[\s\S]*?-->|<!\[CDATA\[([\s\S]*?)\]\]>|<[?!][^>]*>|<\/\s*([^\s>]+)\s*>|<([^\s/>]+)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>|([^<]+)/y
  while (token.lastIndex < text.length) {
    const at = token.lastIndex
    const m = token.exec(text)
    if (!m) throw new Error(`XML: cannot read "${text.slice(at, at + 40)}" at offset ${at}`)
    const top = stack[stack.length - 1]
    if (m[1] !== undefined) top.text += m[1]
    else if (m[6] !== undefined) top.text += decodeEntities(m[6])
    else if (m[2] !== undefined) {
      // Tolerate a stray close tag; an unclosed element ends with its parent.
      const open = stack.findLastIndex((el) => el.tag === m[2])
      if (open > 0) stack.length = open
    } else if (m[3] !== undefined) {
      const el = { tag: m[3], attrs: parseAttrs(m[4]), children: [], text: '' }
      top.children.push(el)
      if (!m[5]) stack.push(el)
    }
  }
  return root
}

function parseAttrs(s) {
  const attrs = {}
  for (const [, name, dq, sq] of s.matchAll(/([^\s=]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g)) attrs[name] = decodeEntities(dq ?? sq)
  return attrs
}

const ENTITIES = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" }

function decodeEntities(s) {
  return s.replace(/&(#x[0-9a-f]+|#\d+|\w+);/gi, (all, e) => {
    if (e[0] === '#') return String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)))
    return ENTITIES[e] ?? all
  })
}

function* descendants(el, tag) {
  for (const child of el.children) {
    if (child.tag === tag) yield child
    yield* descendants(child, tag)
  }
}
