import { describe, expect, it } from 'vitest'
import { chartOptions } from './sensorChartOptions.js'
import { appendSample, createSampleBuffer, readout, sampleRange } from './sensorSamples.js'

describe('the sample buffers', () => {
  it('keep the last 300 samples of each series after 400, and the x axis runs over them', () => {
    const buffer = createSampleBuffer(3)
    for (let n = 1; n <= 400; n++) appendSample(buffer, [n, -n, n / 2])
    for (const [i, sign] of [[0, 1], [1, -1], [2, 0.5]]) {
      expect(buffer.series[i].map(([x]) => x)).toEqual(Array.from({ length: 300 }, (_, k) => 101 + k))
      expect(buffer.series[i].map(([x, y]) => y / x)).toEqual(Array(300).fill(sign))
    }
    expect(sampleRange(buffer)).toEqual([101, 400])
    const { xAxis, series } = chartOptions(buffer, { yDomain: [-2000, 2000] })
    expect([xAxis.min, xAxis.max, series.length]).toEqual([101, 400, 3])
  })

  it.each([
    [0, [0, 1]],
    [1, [0, 1]],
    [300, [1, 300]],
  ])('after %i samples the x axis runs %j', (samples, range) => {
    const buffer = createSampleBuffer(1)
    for (let n = 1; n <= samples; n++) appendSample(buffer, [n])
    expect(sampleRange(buffer)).toEqual(range)
  })

  it('counts a value that is missing or not a number as 0', () => {
    const buffer = createSampleBuffer(3)
    appendSample(buffer, [Number.NaN, undefined])
    expect(buffer.series.map((points) => points[0])).toEqual([[1, 0], [1, 0], [1, 0]])
  })

  it.each([
    [{ yDomain: [-1, 1] }, { min: -1, max: 1 }],
    [{ yDomain: null }, { scale: true }],
  ])('puts the y axis at %j', (options, axis) => {
    expect(chartOptions(createSampleBuffer(1), options).yAxis).toMatchObject(axis)
  })
})

describe('the readouts', () => {
  it.each([
    [12.345, 2, '12.35'],
    [-0.5, 2, '-0.50'],
    [-0.001, 2, '0.00'],
    [21.04, 1, '21.0'],
    [1234.6, 0, '1235'],
    [-0.4, 0, '0'],
    [undefined, 2, '0'],
    [null, 0, '0'],
    [Number.NaN, 1, '0'],
  ])('%s with %i decimals reads %j', (value, digits, text) => {
    expect(readout(value, digits)).toBe(text)
  })
})
