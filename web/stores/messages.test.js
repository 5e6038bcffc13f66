import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { watch } from 'vue'
import table from 'virtual:mavlink-table'
import { createMavlinkCodec } from '../services/mavlink/codec.js'
import { hexText, useMessagesStore } from './messages.js'

// Messages as the service hands them over: encoded by a sender, parsed back.
function sender(sys = 1, comp = 1) {
  const out = createMavlinkCodec({ systemId: sys, componentId: comp, table })
  const back = createMavlinkCodec({ table })
  return (name, fields = {}) => back.parse(out.encode(name, fields))[0]
}
const vehicle = sender()
const attitude = () => vehicle('ATTITUDE', { roll: 0.5 })
const heartbeat = () => vehicle('HEARTBEAT', { type: 2, autopilot: 3, mavlink_version: 3 })

// Lets the pending publication run, as the next animation frame does.
const nextFrame = () => vi.advanceTimersToNextFrame()
// Up to the next rate tick, and the frame that shows it.
const toTick = (ms = 1000) => {
  vi.advanceTimersByTime(ms)
  nextFrame()
}

let store
beforeEach(() => {
  setActivePinia(createPinia())
  vi.useFakeTimers()
  store = useMessagesStore()
})
afterEach(() => {
  store.stopRateCalc()
  vi.useRealTimers()
})

describe('recording', () => {
  it('holds the newest 2000 records, oldest first, while the counts take in every message', () => {
    for (let i = 0; i < 2500; i++) store.recordMessage(i % 5 ? attitude() : vehicle('SYS_STATUS', { load: i }))
    nextFrame()
    expect(store.messages).toHaveLength(2000)
    expect(store.messages[0].fields.load).toBe(500)
    expect(store.messages.filter((r) => r.name === 'SYS_STATUS').map((r) => r.fields.load)).toEqual(
      Array.from({ length: 400 }, (_, i) => 500 + 5 * i))
    expect(store.statsList.reduce((sum, s) => sum + s.count, 0)).toBe(2500)
    expect(store.messageStats.ATTITUDE.count).toBe(2000)
  })

  it('publishes to the page once per frame, not once per message', () => {
    const seen = []
    watch(() => store.statsList, (list) => seen.push(list[0]?.count), { flush: 'sync' })
    for (let i = 0; i < 500; i++) store.recordMessage(attitude())
    expect(seen).toEqual([])
    nextFrame()
    expect(seen).toEqual([500])
    store.recordMessage(attitude())
    nextFrame()
    expect(seen).toEqual([500, 501])
  })

  it('keeps what the page shows of a record', () => {
    const before = Date.now()
    const message = vehicle('STATUSTEXT', { severity: 4, text: 'PreArm: Compass not calibrated' })
    const other = sender(255, 190)('HEARTBEAT', { type: 6, autopilot: 8 })
    store.recordMessage(message)
    store.recordMessage(other)
    nextFrame()
    const [text, own] = store.messages
    expect(text).toMatchObject({ name: 'STATUSTEXT', msgId: 253, srcSystem: 1, srcComponent: 1, rawLength: message.rawFrame.length })
    expect(text.timestamp).toBeGreaterThanOrEqual(before)
    // Every field of the message, the char array as its text.
    expect(Object.keys(text.fields)).toEqual(message.fieldNames)
    expect(text.fields).toMatchObject({ severity: 4, text: 'PreArm: Compass not calibrated' })
    expect(text.rawHex.split(' ')).toHaveLength(message.rawFrame.length)
    expect(text.rawHex.slice(0, 2)).toBe('FD')
    // The program's own system id is listed like any other source.
    expect(own).toMatchObject({ name: 'HEARTBEAT', srcSystem: 255, srcComponent: 190 })
    expect(store.messageNames).toEqual(expect.arrayContaining(['STATUSTEXT', 'HEARTBEAT']))
  })

  it.each([
    ['a message of an id without a name', { header: { msgId: 60001, srcSystem: 3, srcComponent: 7 } },
      { name: 'MSG_60001', msgId: 60001, srcSystem: 3, srcComponent: 7, rawLength: 0, rawHex: '' }],
    ['a message without a header', { name: 'VFR_HUD' }, { name: 'VFR_HUD', msgId: 0, srcSystem: 0, srcComponent: 0, rawLength: 0, rawHex: '' }],
  ])('records %s with what it has', (_, message, expected) => {
    store.recordMessage(message)
    nextFrame()
    expect(store.messages[0]).toMatchObject(expected)
  })
})

describe('rates', () => {
  // One second of traffic up to its tick: so many ATTITUDE and one HEARTBEAT.
  function second(attitudes) {
    for (let i = 0; i < attitudes; i++) store.recordMessage(attitude())
    store.recordMessage(heartbeat())
    toTick()
  }

  it('counts a second at a time; a type that stops shows 0 a second later and keeps its count', () => {
    store.startRateCalc({ now: () => Date.now() })
    second(20)
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(20, 5)
    expect(store.messageStats.HEARTBEAT.rate).toBeCloseTo(1, 5)
    expect(store.messageNames).toEqual(['ATTITUDE', 'HEARTBEAT'])
    second(0)
    expect(store.messageStats.ATTITUDE).toMatchObject({ rate: 0, count: 20 })
    expect(store.messageStats.HEARTBEAT.rate).toBeCloseTo(1, 5)
    // Sorted by rate, then by count.
    expect(store.messageNames).toEqual(['HEARTBEAT', 'ATTITUDE'])
  })

  it.each([
    ['on time', 0, 50],
    ['half a second late', 500, 50],
    ['held up for two seconds', 2000, 50],
  ])('gives messages a second when the tick comes %s', (_, lateMs, perSecond) => {
    store.startRateCalc({ now: () => Date.now() })
    const count = Math.round((perSecond * (1000 + lateMs)) / 1000)
    for (let i = 0; i < count; i++) store.recordMessage(attitude())
    // The page was busy: the clock moved on while the timer could not run.
    vi.setSystemTime(Date.now() + lateMs)
    toTick()
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(perSecond, 5)
  })

  it('does not count an earlier link\'s messages in the first second of the next', () => {
    store.startRateCalc({ now: () => Date.now() })
    for (let i = 0; i < 30; i++) store.recordMessage(attitude())
    toTick()
    for (let i = 0; i < 30; i++) store.recordMessage(attitude())
    vi.advanceTimersByTime(500)
    store.stopRateCalc()
    vi.advanceTimersByTime(5000)
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(30, 5)

    store.startRateCalc({ now: () => Date.now() })
    for (let i = 0; i < 10; i++) store.recordMessage(attitude())
    toTick()
    expect(store.messageStats.ATTITUDE).toMatchObject({ count: 70 })
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(10, 5)
  })

  it('stops updating rates once stopped, and keeps the records', () => {
    store.startRateCalc({ now: () => Date.now() })
    for (let i = 0; i < 5; i++) store.recordMessage(attitude())
    toTick()
    store.stopRateCalc()
    vi.advanceTimersByTime(3000)
    expect(store.messageStats.ATTITUDE).toMatchObject({ count: 5 })
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(5, 5)
    expect(store.messages).toHaveLength(5)
  })
})

describe('clear', () => {
  it('empties the records, the statistics and the counts of the last tick', () => {
    const started = Date.now()
    const until = (ms) => vi.advanceTimersByTime(started + ms - Date.now())
    store.startRateCalc({ now: () => Date.now() })
    for (let i = 0; i < 40; i++) store.recordMessage(attitude())
    toTick()
    until(1500)
    store.clear()
    expect([store.messages.length, store.statsList.length, store.messageNames.length]).toEqual([0, 0, 0])
    expect(store.messageStats).toEqual({})
    // Three in the half second from the Clear to the tick.
    for (let i = 0; i < 3; i++) store.recordMessage(attitude())
    until(2000)
    nextFrame()
    expect(store.messageStats.ATTITUDE).toMatchObject({ count: 3 })
    expect(store.messageStats.ATTITUDE.rate).toBeCloseTo(6, 5)
  })
})

describe('hexText', () => {
  it.each([
    [[0xfd, 0x09, 0x00, 0xff, 0x0a], 'FD 09 00 FF 0A'],
    [[0xab], 'AB'],
    [[], ''],
  ])('%j -> %j', (bytes, text) => {
    expect(hexText(Uint8Array.from(bytes))).toBe(text)
  })

  it('is empty without bytes', () => {
    expect(hexText(null)).toBe('')
  })
})
