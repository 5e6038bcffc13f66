import { describe, expect, it, vi } from 'vitest'
import { fixtureText } from './fixtures/fixture.js'
import { exportGpx, exportKml } from './missionExport.js'

// The export's own view of the command table: which commands have a position, and their name keys
// (one with characters XML must escape, one without a name key).
vi.mock('../missionModel.js', async (importOriginal) => {
  const real = await importOriginal()
  const commands = {
    16: { nameKey: 'mission.cmd.waypoint', hasLocation: true },
    22: { nameKey: 'mission.cmd.takeoff', hasLocation: true },
    20: { nameKey: 'mission.cmd.returnToLaunch', hasLocation: false },
    177: { nameKey: 'mission.cmd.doJump', hasLocation: false },
    31000: { nameKey: 'mission.cmd.survey&<grid>"fast"', hasLocation: true },
    31001: { hasLocation: true },
  }
  return { ...real, getCommandDef: (command) => ({ id: command, ...(commands[command] ?? { hasLocation: false }) }) }
})

const item = (seq, command, lat, lng, alt, frame = 3) => ({ seq, command, frame, param1: 0, param2: 0, param3: 0, param4: 0, lat, lng, alt, autocontinue: 1 })

const FULL = {
  home: { lat: 22.3784897, lng: 113.548528, alt: 12.5 },
  items: [
    item(1, 22, 22.379, 113.549, 30),
    item(2, 16, 22.38, -0.0000005, 50.25, 10),
    item(3, 177, 0, 0, 0, 2),
    item(4, 16, 0, 0, 40),
    item(5, 31000, -22.381, 113.551, 0),
    item(6, 31001, 1e-7, 179.9999999, 100, 0),
    item(7, 20, 22.5, 113.5, 0, 2),
  ],
}

// The placed items with home unknown in altitude: a single waypoint draws no route.
const ONE_PLACED = {
  home: { lat: -33.8688, lng: 151.2093, alt: null },
  items: [item(1, 16, -33.87, 151.21, 60), item(2, 16, 0, 0, 60), item(3, 20, 0, 0, 0, 2)],
}

const EMPTY = { home: { lat: 0, lng: 0, alt: 0 }, items: [] }

describe('mission exports', () => {
  it.each([
    ['a full mission', FULL, 'mission-full'],
    ['one placed item', ONE_PLACED, 'mission-one'],
    ['nothing placed and home unset', EMPTY, 'mission-empty'],
  ])('writes the golden KML and GPX: %s', (_, mission, golden) => {
    expect(exportKml(mission)).toBe(fixtureText(`${golden}.kml`))
    expect(exportGpx(mission)).toBe(fixtureText(`${golden}.gpx`))
  })

  it.each([
    ['KML', exportKml, 'Placemark', 'WP5 (survey&<grid>"fast")'],
    ['GPX', exportGpx, 'wpt', 'WP5'],
  ])('writes %s that an XML reader takes, names intact', (_, exporter, tag, name) => {
    const xml = new DOMParser().parseFromString(exporter(FULL), 'application/xml')
    expect(xml.getElementsByTagName('parsererror')).toHaveLength(0)
    expect(xml.getElementsByTagName(tag)).toHaveLength(tag === 'wpt' ? 5 : 6)
    expect(Array.from(xml.getElementsByTagName('name'), (n) => n.textContent)).toContain(name)
  })
})
