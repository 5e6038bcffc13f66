import { describe, expect, it } from 'vitest'
import {
  drawHud, gpsState, headingBoxText, headingTicks, hudValues, ladderMarks, rollPointerStyle, signalLevel, tapeLabels,
} from './attitudeHud.js'

describe('attitude indicator geometry', () => {
  it.each([
    [0, -25, 20],
    [10, -15, 30],
    [-80, -90, -60],
    [88, 60, 90],
  ])('pitch %s shows ladder marks %s .. %s', (pitch, low, high) => {
    const marks = ladderMarks(pitch)
    expect([marks[0], marks.at(-1)]).toEqual([low, high])
    expect(marks.every((m) => m % 5 === 0)).toBe(true)
  })

  it.each([[-90, '270'], [0, '000'], [359.6, '000'], [725, '005'], [45.4, '045']])('heading %s reads %s in the box', (h, text) => {
    expect(headingBoxText(h)).toBe(text)
  })

  it('puts the compass letter under the centre of the tape', () => {
    const width = 370
    const ticks = headingTicks(-90, width)
    const centre = ticks.find((tk) => Math.abs(tk.x - width / 2) < 1)
    expect(centre).toMatchObject({ major: true, label: 'W' })
    expect(ticks.filter((tk) => tk.major).map((tk) => tk.label)).toEqual(['210', 'SW', '240', '255', 'W', '285', '300', 'NW', '330'])
    expect(ticks.every((tk) => tk.x >= 5 && tk.x <= width - 5)).toBe(true)
  })

  it.each([
    [3.4, false, [0, 5, 10, 15]],
    [-3, true, [-15, -10, -5, 0, 5, 10]],
    [100, true, [90, 95, 100, 105, 110]],
  ])('tape at %s (negatives %s) labels %s', (value, negatives, labels) => {
    expect(tapeLabels(value, { negatives })).toEqual(labels)
  })

  it.each([
    [0, 0, '#f00'], [29, 1, '#f00'], [30, 2, '#f80'], [55, 3, '#ff0'], [70, 4, '#0f0'], [100, 4, '#0f0'],
  ])('signal %s%% lights %s bars in %s', (pct, bars, color) => expect(signalLevel(pct)).toEqual({ bars, color }))

  it.each([
    ['3D Fix', '3D Fix', '#0f0'], ['RTK Float', '3D Fix', '#0f0'], ['DGPS', '3D Fix', '#0f0'],
    ['2D Fix', '2D Fix', '#ff0'], ['No Fix', 'No Fix', '#f00'], ['Type 9', 'No Fix', '#f00'],
  ])('fix %s shows %s', (fix, label, color) => expect(gpsState(fix)).toEqual({ label, color }))

  it('names a missing GPS from the catalogue', () => {
    expect(gpsState('No GPS')).toEqual({ labelKey: 'topbar.noGps', color: '#f00' })
    expect(gpsState(hudValues({}).gpsFix)).toEqual({ labelKey: 'topbar.noGps', color: '#f00' })
  })

  it.each([[45, '#ff0', 2], [50, '#f00', 4], [-50, '#f00', 4]])('roll %s draws the pointer %s, width %s', (roll, fill, width) => {
    expect(rollPointerStyle(roll)).toEqual({ fill, width })
  })
})

// A 2-D context that records the texts drawn, with their colours.
function recordingContext() {
  const texts = []
  const ctx = new Proxy({ fillStyle: '', font: '' }, {
    get(target, key) {
      if (key === 'fillText') return (s) => texts.push({ text: s, color: target.fillStyle, font: target.font })
      if (key === 'measureText') return (s) => ({ width: s.length * 7 })
      if (key === 'createLinearGradient') return () => ({ addColorStop() {} })
      if (key in target) return target[key]
      return () => {}
    },
    set(target, key, value) {
      target[key] = value
      return true
    },
  })
  return { ctx, texts }
}

describe('attitude indicator drawing', () => {
  const t = (key) => ({ 'topbar.disarmed': 'DISARMED', 'topbar.noGps': 'No GPS' })[key] ?? key

  it('shows zeros, DISARMED and No GPS for an empty source', () => {
    const { ctx, texts } = recordingContext()
    drawHud(ctx, {}, 400, 300, t)
    const shown = texts.map((x) => x.text)
    expect(shown).toEqual(expect.arrayContaining(['DISARMED', 'GPS: No GPS (0)', 'GS 0.0', 'VS +0.0', '000', '0%']))
    expect(texts.find((x) => x.text === 'DISARMED' && x.color === '#f00')).toBeTruthy()
  })

  it('shows the armed vehicle\'s values without the warning', () => {
    const { ctx, texts } = recordingContext()
    drawHud(ctx, { armed: true, speed: 12.34, climb: -1.25, heading: 90, gpsFix: '3D Fix', sats: 14, rssi: 55 }, 400, 300, t)
    const shown = texts.map((x) => x.text)
    expect(shown).not.toContain('DISARMED')
    expect(shown).toEqual(expect.arrayContaining(['GS 12.3', 'VS -1.3', '090', 'GPS: 3D Fix (14)', '55%', '12']))
  })
})
