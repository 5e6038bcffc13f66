// Writes the generated application context: identity, window definition,
// settings, permissions, the default icon and the table of embedded files,
// each file Brotli-compressed into one blob that the assembler includes.
//
//   node tools/gen_context.mjs --config pellan.conf.json --dist build/dist --out build/native/gen
import { createHash } from 'node:crypto'
import { mkdirSync, readFileSync, readdirSync, statSync, writeFileSync, existsSync } from 'node:fs'
import { join, relative, resolve, sep } from 'node:path'
import { brotliCompressSync, constants } from 'node:zlib'
import { drawIcon } from './icon.mjs'

function parseArgs(argv) {
  const out = {}
  for (let i = 0; i < argv.length; i += 2) out[argv[i].replace(/^--/, '')] = argv[i + 1]
  return out
}

export function listFiles(root) {
  const out = []
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name)
      const st = statSync(full)
      if (st.isDirectory()) walk(full)
      else if (st.isFile() && !name.startsWith('.')) out.push(full)
    }
  }
  walk(root)
  return out
    .map((full) => ({ full, key: '/' + relative(root, full).split(sep).join('/') }))
    // Byte order of the UTF-8 keys: the native lookup is a binary search over bytes.
    .sort((a, b) => Buffer.compare(Buffer.from(a.key), Buffer.from(b.key)))
}

// Hashes of the entry page's inline scripts, so the policy allows exactly them.
export function inlineScriptHashes(html) {
  const hashes = []
  const re = /<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi
  let m
  while ((m = re.exec(html))) {
    const attrs = m[1] || ''
    if (/\ssrc\s*=/.test(attrs) || !m[2]) continue
    hashes.push(`'sha256-${createHash('sha256').update(m[2], 'utf8').digest('base64')}'`)
  }
  return hashes
}

export function contentSecurityPolicy(csp, html) {
  const directives = { ...csp }
  directives['script-src'] = [...(csp['script-src'] || ["'self'"]), ...inlineScriptHashes(html)]
  return Object.entries(directives)
    .map(([name, values]) => `${name} ${values.join(' ')}`)
    .join('; ')
}

const cxx = (s) => JSON.stringify(String(s)) // a JSON string is a valid C++ literal for our texts
const opt = (v) => (v === undefined || v === null ? 'std::nullopt' : String(v))
const bool = (v) => (v ? 'true' : 'false')

function compress(bytes) {
  const quality = bytes.length > 1 << 20 ? 9 : 11
  return brotliCompressSync(bytes, {
    params: { [constants.BROTLI_PARAM_QUALITY]: quality, [constants.BROTLI_PARAM_SIZE_HINT]: bytes.length },
  })
}

function main() {
  const args = parseArgs(process.argv.slice(2))
  const config = JSON.parse(readFileSync(args.config, 'utf8'))
  const dist = resolve(args.dist)
  const out = resolve(args.out)
  mkdirSync(out, { recursive: true })
  if (!existsSync(join(dist, 'index.html'))) throw new Error(`no built web application in ${dist}`)

  const files = listFiles(dist)
  const chunks = []
  let offset = 0
  const entries = files.map(({ full, key }) => {
    const raw = readFileSync(full)
    const packed = compress(raw)
    const entry = { key, offset, size: packed.length, raw: raw.length }
    chunks.push(packed)
    offset += packed.length
    return entry
  })
  writeFileSync(join(out, 'files.bin'), Buffer.concat(chunks))

  const icon = drawIcon(1024)
  writeFileSync(join(out, 'icon.rgba'), icon)

  const html = readFileSync(join(dist, 'index.html'), 'utf8')
  const csp = contentSecurityPolicy(config.security.csp, html)

  writeFileSync(
    join(out, 'files.S'),
    [
      '.section .rodata',
      '.balign 16',
      '.global pellan_files_blob',
      'pellan_files_blob:',
      `.incbin ${JSON.stringify(join(out, 'files.bin'))}`,
      '.byte 0',
      '.balign 16',
      '.global pellan_icon_rgba',
      'pellan_icon_rgba:',
      `.incbin ${JSON.stringify(join(out, 'icon.rgba'))}`,
      '.section .note.GNU-stack,"",@progbits',
      '',
    ].join('\n'),
  )

  const w = config.windows
    .map(
      (win) => `  {
    fw::WindowConfig w;
    w.label = ${cxx(win.label)};
    w.url = ${cxx(win.url)};
    w.title = ${cxx(win.title)};
    w.width = ${win.width};
    w.height = ${win.height};
    w.min_width = ${opt(win.minWidth)};
    w.min_height = ${opt(win.minHeight)};
    w.max_width = ${opt(win.maxWidth)};
    w.max_height = ${opt(win.maxHeight)};
    w.resizable = ${bool(win.resizable)};
    w.minimizable = ${bool(win.minimizable)};
    w.maximizable = ${bool(win.maximizable)};
    w.closable = ${bool(win.closable)};
    w.visible = ${bool(win.visible)};
    w.decorations = ${bool(win.decorations)};
    w.always_on_top = ${bool(win.alwaysOnTop)};
    w.visible_on_all_workspaces = ${bool(win.visibleOnAllWorkspaces)};
    c.windows.push_back(std::move(w));
  }`,
    )
    .join('\n')
  const perms = config.permissions.commands
    .map((cmd) => `  c.permissions.push_back({${cxx(cmd)}, {${config.permissions.windows.map(cxx).join(', ')}}});`)
    .join('\n')
  const table = entries
    .map((e) => `    {${cxx(e.key)}, pellan_files_blob + ${e.offset}, ${e.size}, ${e.raw}},`)
    .join('\n')

  writeFileSync(
    join(out, 'context.cpp'),
    `// Generated by tools/gen_context.mjs; do not edit.
#include <optional>

#include "framework/context.h"

extern "C" const unsigned char pellan_files_blob[];
extern "C" const unsigned char pellan_icon_rgba[];

namespace {

const fw::EmbeddedFile kFiles[] = {
${table}
};

}  // namespace

namespace fw {

Context generate_context() {
  Context c;
  c.product_name = ${cxx(config.productName)};
  c.version = ${cxx(config.version)};
  c.identifier = ${cxx(config.identifier)};
  c.package = {${cxx(config.package.name)}, ${cxx(config.version)}, ${cxx(config.package.description)}, ${cxx(config.package.packageName)}};
${w}
  c.build = {${cxx(config.build.devUrl)}, ${cxx(config.build.frontendDist)}};
  c.bundle_icons = {${config.bundle.icon.map(cxx).join(', ')}};
  c.security.content_security_policy = ${cxx(csp)};
${perms}
  c.default_icon = {1024, 1024, pellan_icon_rgba};
  c.files = kFiles;
  c.file_count = ${entries.length};
  return c;
}

}  // namespace fw
`,
  )
  const total = entries.reduce((s, e) => s + e.size, 0)
  console.log(`context: ${entries.length} files, ${total} bytes compressed`)
}

if (import.meta.url === `file://${process.argv[1]}`) main()
