import { describe, expect, it } from 'vitest'
import { compareVersions, needsClientUpdate } from './updateRequired.js'

describe('update-required check', () => {
  it.each([
    ['1.0.13', true],
    ['1.0.14', false],
    ['1.0.56', false],
    ['2.0', false],
    ['1.0', true],
    ['0.9.99', true],
    ['1.1.0', false],
    ['1.0.14.9', false],
  ])('client %s needs an update: %s', (clientVersion, expected) => {
    expect(needsClientUpdate({ clientVersion })).toBe(expected)
  })

  it('asks a client that reports no version to update, and nothing of a plain browser', () => {
    expect(needsClientUpdate({ isDesktop: true })).toBe(true)
    expect(needsClientUpdate(undefined)).toBe(false)
  })

  it('compares numbers, not text', () => {
    expect(compareVersions('1.0.9', '1.0.10')).toBe(-1)
    expect(compareVersions('1.10.0', '1.9.9')).toBe(1)
    expect(compareVersions('1.0.0', '1')).toBe(0)
  })
})
