import { describe, expect, it } from 'vitest'
import { blackboxLogName, deviceChoices, pageLayout, rateChoices, rateText, sizeFromKb, sizeText } from './onboardRules.js'

describe('blackbox rates', () => {
  it.each([[2, 4, '1/2'], [1, 10, '1/10'], [3, 3, '1/1'], [0, 5, '1/1'], [4, 0, '1/1'], [7, 8, '7/8']])(
    '%d/%d reads as %s', (num, denom, text) => {
      expect(rateText(num, denom)).toBe(text)
    },
  )

  it.each([
    ['1/10', '1/16', '1/8'],
    ['1/64', undefined, '1/32'],
    ['3/2', '1/1', undefined],
  ])('offers a rate the table lacks (%s) between %s and %s', (rate, before, after) => {
    const values = rateChoices(rate).map((c) => c.value)
    const at = values.indexOf(rate)
    expect([values[at - 1], values[at + 1]]).toEqual([before, after])
  })

  it('offers the table alone when the rate is in it', () => {
    expect(rateChoices('1/2')).toHaveLength(12)
  })
})

describe('devices and cards', () => {
  it.each([
    [{ ready: false }, { supported: false }, [0]],
    [{ ready: true }, { supported: false }, [0, 1]],
    [{ ready: false }, { supported: true }, [0, 2]],
  ])('dataflash %j and SD %j offer devices %j', (flash, sd, devices) => {
    expect(deviceChoices(flash, sd)).toEqual(devices)
  })

  const ON = 1 << 19
  it.each([
    [true, true, ON, 'full'],
    [true, false, 0, 'featureOnly'],
    [false, true, 0, 'full'],
    [false, false, ON, 'unsupported'],
  ])('blackbox supported %s, dataflash %s, features %d: %s', (blackbox, dataflash, features, layout) => {
    expect(pageLayout({ supported: blackbox }, { supported: dataflash }, features)).toBe(layout)
  })
})

describe('sizes', () => {
  it.each([
    [0, '0B'], [1023, '1023B'], [1024, '1kB'], [20000, '20kB'], [1048575, '1024kB'], [1048576, '1.0MB'],
    [1.5 * 1024 ** 2, '1.5MB'], [899.9 * 1024 ** 2, '899.9MB'], [900 * 1024 ** 2, '0.9GB'], [32 * 1024 ** 3, '32.0GB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(sizeText(bytes)).toBe(text)
  })

  it('reads SD card sizes from kB', () => {
    expect([sizeFromKb(512), sizeFromKb(15 * 1024 * 1024)]).toEqual(['512kB', '15.0GB'])
  })

  it('names a download after the local date and time', () => {
    expect(blackboxLogName(new Date(2026, 11, 18, 6, 3, 0))).toBe('blackbox_log_2026-12-18_060300.TXT')
  })
})
