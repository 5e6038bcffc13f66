import { describe, expect, it } from 'vitest'
import { CHANGELOG } from './changelog.js'
import { CLIENT_VERSION } from './desktopAPI.js'

const numbers = (version) => version.split('.').map(Number)
const newer = (a, b) => {
  const [x, y] = [numbers(a), numbers(b)]
  for (let i = 0; i < 3; i++) if (x[i] !== y[i]) return x[i] > y[i]
  return false
}

describe('changelog', () => {
  it('starts with the running version and goes back in time', () => {
    expect(CHANGELOG[0].version).toBe(CLIENT_VERSION)
    for (let i = 1; i < CHANGELOG.length; i++) expect(newer(CHANGELOG[i - 1].version, CHANGELOG[i].version)).toBe(true)
  })

  it.each(CHANGELOG.map((entry) => [entry.version, entry]))('v%s has a bare version and one to eight Chinese lines', (_, entry) => {
    expect(entry.version).toMatch(/^\d+\.\d+\.\d+$/)
    expect(entry.lines.length).toBeGreaterThanOrEqual(1)
    expect(entry.lines.length).toBeLessThanOrEqual(8)
    for (const line of entry.lines) expect(line).toMatch(/\p{Script=Han}/u)
  })
})
