// Live sensors of the test flight controller as slow waves around the values the state holds: each
// channel sums a slow and a faster sine whose periods and phases come from the seed, so that a
// graph moves, and the same seed at the same time gives the same reading. Values stay in the
// state's units (raw counts, centimetres, tenths of a degree) and in their field's range.

import { createPrng } from '../relay/relay.mjs'

// A temperature slot at −125.0 °C has no sensor and stays as it is.
export const NO_TEMPERATURE = -1250

// Amplitude of each channel's wave in the state's units; one-sided channels (distances, speeds)
// only rise above their value and never go below it.
const AMPLITUDE = {
  acc: 24, gyro: 40, mag: 60, altitude: 150, baroNoise: 20, sonar: 120, airSpeed: 400, temperature: 15, debug: 1000,
}

const I16 = [-0x8000, 0x7fff]
const I32 = [-0x80000000, 0x7fffffff]

// seed → (state, ms) → the live readings { rawImu, altitude, sonar, airSpeed, temperatures, debug32 }.
export function createWaves(seed) {
  const draw = createPrng(`${seed}:waves`)
  // Drawn in a fixed order, so each channel keeps its shape whatever the state holds.
  const channel = (amplitude) => ({
    amplitude,
    slow: 1500 + draw() * 4500,
    fast: 200 + draw() * 600,
    phases: [draw() * 2 * Math.PI, draw() * 2 * Math.PI],
  })
  const axes = (amplitude) => [0, 1, 2].map(() => channel(amplitude))
  const shape = {
    acc: axes(AMPLITUDE.acc), gyro: axes(AMPLITUDE.gyro), mag: axes(AMPLITUDE.mag),
    altitude: channel(AMPLITUDE.altitude), baro: channel(AMPLITUDE.baroNoise),
    sonar: channel(AMPLITUDE.sonar), airSpeed: channel(AMPLITUDE.airSpeed),
    temperatures: Array.from({ length: 8 }, () => channel(AMPLITUDE.temperature)),
    debug: Array.from({ length: 8 }, () => channel(AMPLITUDE.debug)),
  }

  return (state, ms) => {
    const at = (c) => wave(c, ms)
    const around = (base, c, range) => clamp(Math.round(base + at(c)), range)
    const above = (base, c, range) => clamp(Math.round(base + (c.amplitude + at(c)) / 2), range)
    const { rawImu, altitude } = state
    const rise = at(shape.altitude)
    return {
      rawImu: {
        acc: rawImu.acc.map((v, i) => around(v, shape.acc[i], I16)),
        gyro: rawImu.gyro.map((v, i) => around(v, shape.gyro[i], I16)),
        mag: rawImu.mag.map((v, i) => around(v, shape.mag[i], I16)),
      },
      altitude: {
        altitude: clamp(Math.round(altitude.altitude + rise), I32),
        vario: altitude.vario,
        baroAltitude: clamp(Math.round(altitude.baroAltitude + rise + at(shape.baro)), I32),
      },
      sonar: above(state.sonar, shape.sonar, I32),
      airSpeed: above(state.airSpeed, shape.airSpeed, I32),
      temperatures: state.temperatures.map((v, i) => (v === NO_TEMPERATURE ? v : around(v, shape.temperatures[i] ?? shape.temperatures[0], I16))),
      debug32: state.debug32.map((v, i) => around(v, shape.debug[i] ?? shape.debug[0], I32)),
    }
  }
}

// The slow sine carries four fifths of the amplitude, the fast one the rest.
function wave({ amplitude, slow, fast, phases }, ms) {
  return amplitude * (0.8 * Math.sin((2 * Math.PI * ms) / slow + phases[0]) + 0.2 * Math.sin((2 * Math.PI * ms) / fast + phases[1]))
}

const clamp = (value, [min, max]) => Math.min(max, Math.max(min, value))
