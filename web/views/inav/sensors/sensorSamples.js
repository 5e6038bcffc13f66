// Sample buffers of the sensors page and the numbers shown beside the charts. A group's buffer holds
// its sample counter and, per series, the last MAX_POINTS points [sample number, value].
//
//   const buffer = createSampleBuffer(3)
//   appendSample(buffer, [1.5, -2, 0.25])   // buffer.count 1, buffer.series[0] [[1, 1.5]]
//   sampleRange(buffer)                     // [0, 1]: the x axis
//   readout(buffer.series[0].at(-1)?.[1], 2)   // '1.50'

export const MAX_POINTS = 300

export function createSampleBuffer(seriesCount) {
  return { count: 0, series: Array.from({ length: seriesCount }, () => []) }
}

// One sample of every series; a value that is not a number counts as 0.
export function appendSample(buffer, values) {
  buffer.count += 1
  buffer.series.forEach((points, i) => {
    const value = Number(values?.[i])
    points.push([buffer.count, Number.isFinite(value) ? value : 0])
    if (points.length > MAX_POINTS) points.shift()
  })
}

// The x axis: the last MAX_POINTS sample numbers up to the last sample; [0, 1] before the first.
export function sampleRange(buffer) {
  const last = buffer.count
  return [Math.max(0, last - (MAX_POINTS - 1)), last || 1]
}

export function latestValue(buffer, seriesIndex) {
  return buffer.series[seriesIndex]?.at(-1)?.[1]
}

// A value with the given decimals; "0" when there is none.
export function readout(value, digits) {
  const n = Number(value)
  if (value == null || !Number.isFinite(n)) return '0'
  const text = n.toFixed(digits)
  // A value that rounds to zero reads without a sign.
  return Number(text) === 0 ? (0).toFixed(digits) : text
}
