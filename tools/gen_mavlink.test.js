// @vitest-environment node
import { describe, expect, it, beforeAll, afterAll } from 'vitest'
import { mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { buildTable, mavlinkTableJson, parseXml, readDialectFiles } from './gen_mavlink.mjs'
import servedTable from 'virtual:mavlink-table'

const DIALECT = fileURLToPath(new URL('../definitions/mavlink/ardupilotmega.xml', import.meta.url))

let table
let byName
beforeAll(() => {
  table = buildTable(readDialectFiles(DIALECT))
  byName = new Map(table.messages.map((m) => [m[1], m]))
})

const wire = (name) => byName.get(name)[5].map(([field, type, len, offset, ext]) => `${field}:${type}${len ? `[${len}]` : ''}@${offset}${ext ? '+' : ''}`)
const definitionOrder = (name) => byName.get(name)[6].map((i) => byName.get(name)[5][i][0])

describe('ardupilotmega table', () => {
  it.each([
    ['HEARTBEAT', 0, 50],
    ['SYS_STATUS', 1, 124],
    ['PARAM_VALUE', 22, 220],
    ['PARAM_SET', 23, 168],
    ['GPS_RAW_INT', 24, 24],
    ['ATTITUDE', 30, 39],
    ['GLOBAL_POSITION_INT', 33, 104],
    ['RC_CHANNELS', 65, 118],
    ['MISSION_ITEM_INT', 73, 38],
    ['COMMAND_LONG', 76, 152],
    ['COMMAND_ACK', 77, 143],
    ['FILE_TRANSFER_PROTOCOL', 110, 84],
    ['STATUSTEXT', 253, 83],
  ])('%s has id %i and CRC_EXTRA %i', (name, id, crcExtra) => {
    expect(byName.get(name)[0]).toBe(id)
    expect(byName.get(name)[2]).toBe(crcExtra)
  })

  it('sorts fields by type size, keeping definition order among equals, and appends extensions unsorted', () => {
    expect(wire('HEARTBEAT')).toEqual([
      'custom_mode:uint32@0', 'type:uint8@4', 'autopilot:uint8@5', 'base_mode:uint8@6', 'system_status:uint8@7', 'mavlink_version:uint8@8',
    ])
    expect(definitionOrder('HEARTBEAT')).toEqual(['type', 'autopilot', 'base_mode', 'custom_mode', 'system_status', 'mavlink_version'])
    expect(wire('COMMAND_ACK')).toEqual([
      'command:uint16@0', 'result:uint8@2', 'progress:uint8@3+', 'result_param2:int32@4+', 'target_system:uint8@8+', 'target_component:uint8@9+',
    ])
    // Arrays sort by their element size, not their total size.
    expect(wire('STATUSTEXT')).toEqual(['severity:uint8@0', 'text:char[50]@1', 'id:uint16@51+', 'chunk_seq:uint8@53+'])
    expect(wire('ESC_STATUS')).toEqual(['time_usec:uint64@0', 'rpm:int32[4]@8', 'voltage:float[4]@24', 'current:float[4]@40', 'index:uint8@56'])
    expect(wire('TIMESYNC')).toEqual(['tc1:int64@0', 'ts1:int64@8', 'target_system:uint8@16+', 'target_component:uint8@17+'])
  })

  it.each([
    ['HEARTBEAT', 9, 9],
    ['SYS_STATUS', 31, 43],
    ['COMMAND_ACK', 3, 10],
    ['GPS_RAW_INT', 30, 52],
    ['STATUSTEXT', 51, 54],
    ['MISSION_ITEM_INT', 37, 38],
    ['BATTERY_STATUS', 36, 54],
    ['FILE_TRANSFER_PROTOCOL', 254, 254],
    ['WHEEL_DISTANCE', 137, 137],
  ])('%s: base payload %i bytes, %i with extensions', (name, base, full) => {
    expect(byName.get(name).slice(3, 5)).toEqual([base, full])
  })

  it('takes every message of the dialect and its includes once, skipping commented-out definitions', () => {
    expect(table.messages).toHaveLength(319)
    expect(table.messages.filter((m) => m[1] === 'AUTOPILOT_VERSION')).toHaveLength(1)
    expect(table.messages.map((m) => m[0])).toEqual([...table.messages.map((m) => m[0])].sort((a, b) => a - b))
  })

  it('merges an enum defined in several files and keeps the enums the program reads', () => {
    const cmd = new Map(table.enums.MAV_CMD.map(([v, n]) => [n, v]))
    expect(cmd.get('MAV_CMD_NAV_WAYPOINT')).toBe(16) // common.xml
    expect(cmd.get('MAV_CMD_DO_SET_MODE')).toBe(176)
    expect(cmd.get('MAV_CMD_DO_START_MAG_CAL')).toBe(42424) // ardupilotmega.xml
    for (const name of ['MAV_RESULT', 'MAV_TYPE', 'MAV_AUTOPILOT', 'MAV_STATE', 'MAV_MODE_FLAG', 'MAV_SEVERITY', 'MAV_PARAM_TYPE', 'MAV_FRAME', 'MAV_MISSION_RESULT', 'MAV_MISSION_TYPE']) {
      expect(table.enums[name]?.length, name).toBeGreaterThan(0)
    }
    expect(table.enums.MAV_MODE_FLAG).toContainEqual([128, 'MAV_MODE_FLAG_SAFETY_ARMED'])
  })

  it('is what the virtual module serves', () => {
    expect(servedTable).toEqual(table)
  })
})

describe('definition files', () => {
  let dir
  beforeAll(() => {
    dir = mkdtempSync(join(tmpdir(), 'gen-mavlink-'))
  })
  afterAll(() => rmSync(dir, { recursive: true, force: true }))

  const write = (name, body) => writeFileSync(join(dir, name), `<?xml version="1.0"?>\n<mavlink>${body}</mavlink>\n`)
  const message = (id, name, fields) =>
    `<messages><message id="${id}" name="${name}"><description>d</description>${fields}</message></messages>`

  it('follows includes recursively and reads each file once, also in a cycle', () => {
    write('top.xml', `<include>a.xml</include><include>b.xml</include>${message(200, 'TOP', '<field type="uint8_t" name="x">x</field>')}`)
    write('a.xml', `<include>b.xml</include><enums><enum name="E"><entry value="2" name="E_TWO"/></enum></enums>${message(1, 'A', '<field type="float" name="f">f</field>')}`)
    write('b.xml', `<include>top.xml</include><enums><enum name="E"><entry value="1" name="E_ONE"/></enum></enums>`)
    const files = readDialectFiles(join(dir, 'top.xml'))
    expect([...files.keys()].map((p) => p.slice(dir.length + 1))).toEqual(['top.xml', 'a.xml', 'b.xml'])
    const t = buildTable(files)
    expect(t.messages.map((m) => m[1])).toEqual(['A', 'TOP'])
    expect(t.enums.E).toEqual([[1, 'E_ONE'], [2, 'E_TWO']])
  })

  it('refuses a message id defined twice', () => {
    write('dup.xml', `<include>dup2.xml</include>${message(5, 'ONE', '<field type="uint8_t" name="x">x</field>')}`)
    write('dup2.xml', message(5, 'TWO', '<field type="uint8_t" name="x">x</field>'))
    expect(() => buildTable(readDialectFiles(join(dir, 'dup.xml')))).toThrow(/TWO \(5\) defined twice/)
  })

  it('refuses an unknown field type', () => {
    write('badtype.xml', message(5, 'ONE', '<field type="uint128_t" name="x">x</field>'))
    expect(() => buildTable(readDialectFiles(join(dir, 'badtype.xml')))).toThrow(/ONE.x: unknown type uint128_t/)
  })

  it('reuses the cached table while the definitions are unchanged', () => {
    write('c.xml', message(7, 'C', '<field type="uint16_t" name="v">v</field>'))
    const cacheDir = join(dir, 'cache')
    const first = mavlinkTableJson(join(dir, 'c.xml'), { cacheDir })
    const [cached] = readdirSync(cacheDir)
    writeFileSync(join(cacheDir, cached), '{"marker":1}')
    expect(mavlinkTableJson(join(dir, 'c.xml'), { cacheDir }).json).toBe('{"marker":1}')
    write('c.xml', message(7, 'C', '<field type="uint32_t" name="v">v</field>'))
    const changed = mavlinkTableJson(join(dir, 'c.xml'), { cacheDir })
    expect(JSON.parse(changed.json).messages[0][4]).toBe(4)
    expect(JSON.parse(first.json).messages[0][4]).toBe(2)
  })
})

describe('parseXml', () => {
  it('reads elements, attributes and text, skipping comments and declarations', () => {
    const root = parseXml(`<?xml version="1.0"?><!DOCTYPE x><a k="1" q='two &amp; &quot;3&quot;'>
      <!-- <b name="hidden"/> -->t &lt;1&gt; &#65;&#x42;<b name="x"/><c><![CDATA[<raw>]]></c></a>`)
    const a = root.children[0]
    expect(a.attrs).toEqual({ k: '1', q: 'two & "3"' })
    expect(a.children.map((c) => [c.tag, c.attrs.name])).toEqual([['b', 'x'], ['c', undefined]])
    expect(a.text.trim()).toBe('t <1> AB')
    expect(a.children[1].text).toBe('<raw>')
  })

  it('names the place it cannot read', () => {
    expect(() => parseXml('<a><b c=1></b></a>')).toThrow(/cannot read "<b c=1>/)
  })
})
