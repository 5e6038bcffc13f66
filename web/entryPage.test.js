// The entry page and the markup of every component, as the content-security policy and
// the "text, never markup" rule need them.
import { readdirSync, readFileSync, statSync } from 'node:fs'
import { dirname, join, sep } from 'node:path'
import { fileURLToPath } from 'node:url'
import { describe, expect, it } from 'vitest'

const WEB = dirname(fileURLToPath(import.meta.url)) + sep
const html = readFileSync(join(WEB, 'index.html'), 'utf8')
const inlineScripts = [...html.matchAll(/<script(\s[^>]*)?>([\s\S]*?)<\/script>/gi)]
  .filter((m) => !/\ssrc\s*=/.test(m[1] || ''))
  .map((m) => m[2])

function runPrePaint({ stored, systemDark = false, storage } = {}) {
  const attributes = {}
  const documentElement = { setAttribute: (name, value) => { attributes[name] = value } }
  const localStorage = storage ?? { getItem: (key) => (key === 'theme' ? stored ?? null : null) }
  const window = { matchMedia: (q) => ({ matches: q === '(prefers-color-scheme: dark)' && systemDark }) }
  // The page script runs in a sandbox of its globals; the policy allows it by its hash.
  new Function('localStorage', 'window', 'document', inlineScripts[0])(localStorage, window, { documentElement })
  return attributes['data-theme']
}

describe('entry page', () => {
  it('has the title, icon and a fixed viewport', () => {
    expect(html).toContain('<title>orvane-pellan</title>')
    expect(html).toMatch(/<link rel="icon" type="image\/svg\+xml" href="\/favicon.svg"/)
    const viewport = html.match(/<meta name="viewport" content="([^"]+)"/)[1]
    for (const part of ['initial-scale=1.0', 'maximum-scale=1.0', 'user-scalable=no', 'viewport-fit=cover']) {
      expect(viewport).toContain(part)
    }
  })

  it('has the boot splash and the mount point', () => {
    expect(html).toMatch(/<div id="boot-splash" role="status" aria-live="polite" aria-label="Starting Orvane Pellan">/)
    expect(html).toMatch(/z-index: 2147483647/)
    expect(html).toMatch(/html\.app-ready #boot-splash/)
    expect(html).toMatch(/transition: opacity 420ms ease, visibility 420ms ease/)
    expect(html).toContain('<div id="app"></div>')
    expect(html).toContain('<script type="module" src="/main.js"></script>')
  })

  it.each([
    [undefined, false, 'light'],
    [undefined, true, 'dark'],
    ['system', true, 'dark'],
    ['dark', false, 'dark'],
    ['light', true, 'light'],
    ['sepia', true, 'light'],
  ])('pre-paint theme with stored %s and a dark system %s is %s', (stored, systemDark, theme) => {
    expect(inlineScripts).toHaveLength(1)
    expect(runPrePaint({ stored, systemDark })).toBe(theme)
  })

  it('swallows a failure of the storage', () => {
    const storage = { getItem: () => { throw new Error('SecurityError') } }
    expect(() => runPrePaint({ storage })).not.toThrow()
    expect(runPrePaint({ storage })).toBeUndefined()
  })
})

describe('markup that the policy and the text rule allow', () => {
  const files = []
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const full = join(dir, name)
      if (statSync(full).isDirectory()) walk(full)
      else if (name.endsWith('.vue') || name === 'index.html') files.push(full)
    }
  }
  walk(WEB)

  it.each(files.map((f) => [f.slice(WEB.length)]))('%s inserts no markup and runs no inline handlers', (file) => {
    const text = readFileSync(join(WEB, file), 'utf8')
    const template = file.endsWith('.vue') ? (text.match(/<template>([\s\S]*)<\/template>/)?.[1] ?? '') : text
    expect(text).not.toMatch(/v-html|innerHTML|insertAdjacentHTML|outerHTML/)
    expect(template).not.toMatch(/\son[a-z]+\s*=/i)
    expect(text).not.toMatch(/javascript:/i)
  })
})
