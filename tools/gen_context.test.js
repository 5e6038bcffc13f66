import { createHash } from 'node:crypto'
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'
import { contentSecurityPolicy, inlineScriptHashes, listFiles } from './gen_context.mjs'

const sha = (text) => `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`

describe('the content-security policy of the entry page', () => {
  it.each([
    ['an inline script', '<script>document.x=1</script>', [sha('document.x=1')]],
    ['attributes and several lines', '<script type="text/javascript">\n a()\n</script>', [sha('\n a()\n')]],
    ['two inline scripts', '<script>a</script><p></p><SCRIPT>b</SCRIPT>', [sha('a'), sha('b')]],
    ['module files are not hashed', '<script type="module" crossorigin src="/assets/x.js"></script>', []],
    ['an empty script', '<script></script>', []],
  ])('%s', (_, html, hashes) => {
    expect(inlineScriptHashes(html)).toEqual(hashes)
  })

  it('allows exactly the inline scripts besides its own sources', () => {
    const policy = contentSecurityPolicy({ 'default-src': ["'self'"], 'script-src': ["'self'"] }, '<script>x</script>')
    expect(policy).toBe(`default-src 'self'; script-src 'self' ${sha('x')}`)
  })
})

describe('the embedded file table', () => {
  it('lists every file under its URL path, sorted, without hidden files', () => {
    const root = mkdtempSync(join(tmpdir(), 'dist-'))
    try {
      mkdirSync(join(root, 'assets'))
      for (const f of ['index.html', 'assets/b.js', 'assets/a.css', '.stamp', 'favicon.svg']) writeFileSync(join(root, f), f)
      expect(listFiles(root).map((f) => f.key)).toEqual(['/assets/a.css', '/assets/b.js', '/favicon.svg', '/index.html'])
    } finally {
      rmSync(root, { recursive: true, force: true })
    }
  })
})
