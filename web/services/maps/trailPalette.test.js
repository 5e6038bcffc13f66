import { describe, it, expect } from 'vitest'
import { MODE_COLORS, NO_MODE_COLOR, PALETTES, PALETTE_NAMES, modeColor, paletteColor, paletteGradient } from './trailPalette.js'

describe('paletteColor', () => {
  it.each([
    ['classic', 0, 'rgb(0,0,255)'],
    ['classic', 0.5, 'rgb(0,255,0)'],
    // Between the first two stops: half of 255 rounds up.
    ['classic', 0.125, 'rgb(0,128,255)'],
    ['classic', 1, 'rgb(255,0,0)'],
    ['classic', 1.7, 'rgb(255,0,0)'],
    ['classic', -3, 'rgb(0,0,255)'],
    ['classic', Number.NaN, 'rgb(0,0,255)'],
    ['viridis', 1, 'rgb(253,231,36)'],
    ['turbo', 0, 'rgb(48,18,59)'],
    // A third of the way from plasma's stop 2 (125,3,168) to stop 3 (168,34,150).
    ['plasma', (2 + 1 / 3) / 8, 'rgb(139,13,162)'],
    ['no-such-palette', 0.5, 'rgb(0,255,0)'],
    ['__proto__', 0.5, 'rgb(0,255,0)'],
  ])('%s at %s is %s', (name, t, colour) => {
    expect(paletteColor(name, t)).toBe(colour)
  })
})

describe('paletteGradient', () => {
  it('puts every stop of the palette at its even share of the width', () => {
    expect(paletteGradient('classic')).toBe('linear-gradient(to right, rgb(0,0,255) 0.0%, rgb(0,255,255) 25.0%, ' +
      'rgb(0,255,0) 50.0%, rgb(255,255,0) 75.0%, rgb(255,0,0) 100.0%)')
  })

  it.each(PALETTE_NAMES.map((name) => [name]))('%s: stops in order, first at 0 %% and last at 100 %%', (name) => {
    const stops = [...paletteGradient(name).matchAll(/rgb\((\d+),(\d+),(\d+)\) ([\d.]+)%/g)]
    expect(stops.map((m) => m.slice(1, 4).map(Number))).toEqual(PALETTES[name])
    expect(Number(stops[0][4])).toBe(0)
    expect(Number(stops.at(-1)[4])).toBe(100)
  })

  it('falls back to classic for an unknown name', () => {
    expect(paletteGradient('sepia')).toBe(paletteGradient('classic'))
  })
})

describe('modeColor', () => {
  // Hash values of the same 31-based string hash as other languages compute it.
  it.each([
    ['', NO_MODE_COLOR],
    [null, NO_MODE_COLOR],
    // 99162322 % 15 = 7
    ['hello', MODE_COLORS[7]],
    // Wraps to exactly -2^31, whose magnitude 2147483648 % 15 = 8.
    ['polygenelubricants', MODE_COLORS[8]],
  ])('%j -> %s', (mode, colour) => {
    expect(modeColor(mode)).toBe(colour)
  })

  it('gives a mode the same colour every time and spreads modes over the colours', () => {
    const modes = ['stabilize', 'altHold', 'loiter', 'rtl', 'autoMission', 'guided', 'land', 'manual', 'fbwa', 'cruise']
    const first = modes.map(modeColor)
    expect(modes.map(modeColor)).toEqual(first)
    for (const colour of first) expect(MODE_COLORS).toContain(colour)
    expect(new Set(first).size).toBeGreaterThan(3)
  })
})
