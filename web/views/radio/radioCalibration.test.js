import { describe, expect, it, vi } from 'vitest'
import { badSticks, calibrationResults, createRadioCalibration, savedParams } from './radioCalibration.js'
import { stickRoles } from './radioDisplay.js'

const DEFAULT_ROLES = { roll: 1, pitch: 2, throttle: 3, yaw: 4 }

// A calibration whose RC hook the test drives: feed(...messages) hands each one over as the
// service does, one call per RC_CHANNELS.
function rig() {
  const readers = new Set()
  const ends = vi.fn()
  const setRcRate = vi.fn()
  const onRcChannels = vi.fn((fn) => {
    readers.add(fn)
    return () => {
      ends()
      readers.delete(fn)
    }
  })
  const cal = createRadioCalibration({ onRcChannels, setRcRate })
  const feed = (...messages) => {
    for (const m of messages) for (const fn of [...readers]) fn(pulses(m))
  }
  return { cal, feed, setRcRate, onRcChannels, ends, readers }
}

// {ch: value} -> 16 pulses, 0 elsewhere.
const pulses = (byChannel) => Array.from({ length: 16 }, (_, i) => byChannel[i + 1] ?? 0)

const recording = () => {
  const r = rig()
  r.cal.begin()
  r.cal.startRecording()
  return r
}

// Sticks swept on channels 1 to 4.
const SWEEP = [{ 1: 1100, 2: 1000, 3: 1050, 4: 1200 }, { 1: 1900, 2: 2000, 3: 1950, 4: 1800 }]

describe('recording', () => {
  it.each([
    ['a channel held at 1500 gets 1500 both ways', [{ 5: 1500 }, { 5: 1500 }], 5, [1500, 1500]],
    ['799 and 2201 spikes are ignored', [{ 6: 1200 }, { 6: 799 }, { 6: 2201 }, { 6: 1700 }], 6, [1200, 1700]],
    ['the valid ends themselves are taken', [{ 6: 800 }, { 6: 2200 }], 6, [800, 2200]],
    ['an unconnected channel reading 0 is never recorded', [{ 7: 0 }, { 7: 0 }], 7, [0, 0]],
    ['a 0 between values leaves the range alone', [{ 8: 1300 }, { 8: 0 }, { 8: 1600 }], 8, [1300, 1600]],
    ['a first value below 1500 still widens upwards', [{ 9: 1000 }, { 9: 1400 }, { 9: 1200 }], 9, [1000, 1400]],
  ])('%s', (_, messages, ch, [min, max]) => {
    const { cal, feed } = recording()
    feed(...messages)
    expect([cal.min[ch - 1], cal.max[ch - 1]]).toEqual([min, max])
  })

  it('takes every message of a burst, so a one-message extreme is kept', () => {
    const { cal, feed } = recording()
    feed({ 1: 1500 }, { 1: 1499 }, { 1: 1012 }, { 1: 1498 }, { 1: 1988 }, { 1: 1500 })
    expect([cal.min[0], cal.max[0], cal.taken]).toEqual([1012, 1988, 6])
  })

  it('starts from nothing on every recording and takes messages only while recording', () => {
    const { cal, feed, onRcChannels, ends } = recording()
    feed(...SWEEP)
    expect(cal.finishRecording(DEFAULT_ROLES)).toEqual([])
    expect(ends).toHaveBeenCalledTimes(1)
    feed({ 1: 950 })
    expect(cal.min[0]).toBe(1100)
    // Cancel in the centring dialog goes on recording with what was there.
    cal.backToRecording()
    feed({ 1: 950 })
    expect(cal.min[0]).toBe(950)
    expect(onRcChannels).toHaveBeenCalledTimes(2)
    cal.reset()
    cal.begin()
    cal.startRecording()
    expect([cal.min[0], cal.max[0], cal.taken]).toEqual([0, 0, 0])
  })

  it('drops a subscription that arrives after the recording ended', async () => {
    let resolve
    const end = vi.fn()
    const cal = createRadioCalibration({ onRcChannels: () => new Promise((r) => { resolve = r }), setRcRate: () => {} })
    cal.begin()
    cal.startRecording()
    cal.reset()
    resolve(end)
    await Promise.resolve()
    await Promise.resolve()
    expect(end).toHaveBeenCalledTimes(1)
  })
})

describe('Click When Done', () => {
  const get = (values) => (name) => values[name]

  it.each([
    ['every stick moved', {}, SWEEP, []],
    ['an unmoved throttle fails on its own', {}, [{ 1: 1100, 2: 1000, 3: 1000, 4: 1200 }, { 1: 1900, 2: 2000, 3: 1000, 4: 1800 }], [{ role: 'throttle', ch: 3 }]],
    ['RCMAP_ROLL 2 makes channel 2 the roll check', { RCMAP_ROLL: 2, RCMAP_PITCH: 1 }, [{ 1: 1500, 2: 1100, 3: 1050, 4: 1200 }, { 1: 1500, 2: 1900, 3: 1950, 4: 1800 }], [{ role: 'pitch', ch: 1 }]],
    ['RCMAP_ROLL 2 with channel 2 silent names channel 2 the roll', { RCMAP_ROLL: 2, RCMAP_PITCH: 1 }, [{ 1: 1100, 3: 1050, 4: 1200 }, { 1: 1900, 3: 1950, 4: 1800 }], [{ role: 'roll', ch: 2 }]],
    ['no signal at all names all four', {}, [{}], [{ role: 'roll', ch: 1 }, { role: 'pitch', ch: 2 }, { role: 'throttle', ch: 3 }, { role: 'yaw', ch: 4 }]],
  ])('%s', (_, params, messages, failed) => {
    const { cal, feed } = recording()
    feed(...messages)
    expect(cal.finishRecording(stickRoles(get(params)))).toEqual(failed)
    expect(cal.state).toBe(failed.length ? 'idle' : 'centering')
  })

  it('resets everything after a failure', () => {
    const { cal, feed } = recording()
    feed({ 1: 1100, 5: 1000 }, { 1: 1900, 5: 2000 })
    cal.finishRecording(DEFAULT_ROLES)
    expect([cal.state, cal.min[4], cal.max[0]]).toEqual(['idle', 0, 0])
  })

  it('badSticks wants a range inside 800..2200', () => {
    const min = pulses({ 1: 1000, 2: 1000, 3: 1000, 4: 1000 })
    const max = pulses({ 1: 2000, 2: 2000, 3: 2000, 4: 2000 })
    expect(badSticks({ min, max }, DEFAULT_ROLES)).toEqual([])
    max[3] = 2300
    expect(badSticks({ min, max }, DEFAULT_ROLES)).toEqual([{ role: 'yaw', ch: 4 }])
  })
})

describe('Capture Mid', () => {
  it.each([
    ['a centre inside the range is taken', 1520, 1520],
    ['a centre above the range is clamped to its max', 1990, 1900],
    ['a centre below the range is clamped to its min', 1000, 1100],
    ['a channel gone quiet takes its min', 0, 1100],
  ])('%s', (_, now, mid) => {
    const { cal, feed } = recording()
    feed(...SWEEP)
    cal.finishRecording(DEFAULT_ROLES)
    cal.captureMid(pulses({ 1: now, 5: 1500 }))
    expect(cal.mid[0]).toBe(mid)
    // No recorded range: no centre.
    expect(cal.mid[4]).toBe(0)
    expect(cal.state).toBe('confirming')
  })
})

describe('saving', () => {
  const ch = (min, mid, max) => ({ min, mid, max })
  const results = (channels) => calibrationResults({
    min: channels.map((c) => c.min), mid: channels.map((c) => c.mid), max: channels.map((c) => c.max),
  })

  it.each([
    ['a full range with its centre', ch(1000, 1500, 2000), true],
    ['a centre at an end', ch(1000, 1000, 2000), true],
    ['a held channel (min = max)', ch(1500, 1500, 1500), false],
    ['no centre', ch(1000, 0, 2000), false],
    ['a centre outside', ch(1000, 2100, 2000), false],
    ['nothing recorded', ch(0, 0, 0), false],
  ])('%s: ok %s', (_, channel, ok) => {
    const list = results([channel, ...Array(15).fill(ch(0, 0, 0))])
    expect(list[0].ok).toBe(ok)
    expect(savedParams(list)).toEqual(ok ? [
      { name: 'RC1_MIN', value: channel.min }, { name: 'RC1_MAX', value: channel.max }, { name: 'RC1_TRIM', value: channel.mid },
    ] : [])
  })

  it('stages three parameters per ok channel, skips the rest and says how many', () => {
    const { cal, feed } = recording()
    feed(...SWEEP, { 5: 1500 }, { 6: 1000 }, { 6: 2000 })
    cal.finishRecording(DEFAULT_ROLES)
    cal.captureMid(pulses({ 1: 1500, 2: 1500, 3: 1050, 4: 1500, 5: 1500, 6: 1000 }))
    const stage = vi.fn()
    expect(cal.save(stage)).toBe(15)
    expect(stage).toHaveBeenCalledTimes(15)
    expect(stage).toHaveBeenCalledWith('RC3_TRIM', 1050)
    expect(stage.mock.calls.some(([name]) => name.startsWith('RC5_'))).toBe(false)
    expect(cal.results.filter((r) => r.ok).map((r) => r.ch)).toEqual([1, 2, 3, 4, 6])
    expect(cal.results).toHaveLength(16)
    expect(cal.message).toEqual({ key: 'radio.calStaged', params: { channels: 5, count: 15 } })
    expect(cal.state).toBe('done')
  })
})

describe('the RC stream rate', () => {
  const toCentering = (r) => {
    r.feed(...SWEEP)
    r.cal.finishRecording(DEFAULT_ROLES)
  }
  it.each([
    ['a failed Click When Done', (r) => r.cal.finishRecording(DEFAULT_ROLES)],
    ['a cancelled recording', (r) => r.cal.reset()],
    ['closing the page while recording', (r) => r.cal.dispose()],
    ['closing the page while centring', (r) => { toCentering(r); r.cal.dispose() }],
    ['saving', (r) => { toCentering(r); r.cal.captureMid(pulses({})); r.cal.save(() => {}) }],
  ])('is 10 Hz from recording on and back to 2 after %s', (_, end) => {
    const r = recording()
    expect(r.setRcRate.mock.calls).toEqual([[10]])
    end(r)
    expect(r.setRcRate.mock.calls).toEqual([[10], [2]])
    // Nothing more when the page then closes.
    r.cal.dispose()
    r.cal.reset()
    expect(r.setRcRate).toHaveBeenCalledTimes(2)
    expect(r.readers.size).toBe(0)
  })

  it('is not raised by a prompt answered after the page closed', () => {
    const r = rig()
    r.cal.begin()
    r.cal.dispose()
    r.cal.startRecording()
    expect(r.setRcRate).not.toHaveBeenCalled()
    expect(r.onRcChannels).not.toHaveBeenCalled()
  })

  it('is left alone by a page that never recorded, and raised once across returns to recording', () => {
    const r = rig()
    r.cal.begin()
    r.cal.cancelPrompt()
    r.cal.dispose()
    expect(r.setRcRate).not.toHaveBeenCalled()
    const again = recording()
    toCentering(again)
    again.cal.backToRecording()
    expect(again.setRcRate.mock.calls).toEqual([[10]])
  })
})
