// The mission as KML 2.2 and GPX 1.1 documents for map viewers: home and every placed item, and the
// route between them. Numbers are written in their shortest form that reads back as the same double.
import { getCommandDef, hasPosition } from '../missionModel.js'

const DOCUMENT_NAME = 'mission'
const ICONS = 'https://maps.google.com/mapfiles/kml/shapes/'

// items: the mission's items; home: {lat, lng, alt} (lat = lng = 0, or null: not set; alt null: unknown).
export function exportKml({ items = [], home = null } = {}) {
  const { homePoint, placed } = placedPoints(items, home)
  const placemarks = []
  if (homePoint) placemarks.push(pointPlacemark('Home', '', '#homeStyle', homePoint))
  for (const item of placed) {
    const description = [`Seq: ${item.seq}`, `Command: ${item.command}`, `Alt: ${number(item.alt)}m`, `Frame: ${item.frame}`].join('\n')
    placemarks.push(pointPlacemark(`WP${item.seq} (${commandName(item.command)})`, description, '#waypointStyle', item))
  }
  if (placed.length >= 2) {
    const route = (homePoint ? [homePoint, ...placed] : placed).map(tuple).join(' ')
    placemarks.push([
      '  <Placemark>',
      '    <name>Flight Route</name>',
      '    <styleUrl>#routeStyle</styleUrl>',
      '    <LineString>',
      '      <altitudeMode>relativeToGround</altitudeMode>',
      `      <coordinates>${route}</coordinates>`,
      '    </LineString>',
      '  </Placemark>',
    ].join('\n'))
  }
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<kml xmlns="http://www.opengis.net/kml/2.2">',
    '<Document>',
    `  <name>${DOCUMENT_NAME}</name>`,
    '  <description>Exported from Orvane Pellan</description>',
    '  <Style id="homeStyle">',
    '    <IconStyle><color>ff0080ff</color><scale>1.2</scale>',
    `      <Icon><href>${ICONS}homegardenbusiness.png</href></Icon>`,
    '    </IconStyle>',
    '  </Style>',
    '  <Style id="waypointStyle">',
    '    <IconStyle><color>ff00ff00</color><scale>0.8</scale>',
    `      <Icon><href>${ICONS}placemark_circle.png</href></Icon>`,
    '    </IconStyle>',
    '    <LabelStyle><scale>0.7</scale></LabelStyle>',
    '  </Style>',
    '  <Style id="routeStyle">',
    '    <LineStyle><color>ff00ff00</color><width>3</width></LineStyle>',
    '    <PolyStyle><color>2000ff00</color></PolyStyle>',
    '  </Style>',
    placemarks.join('\n'),
    '</Document>',
    '</kml>',
  ].join('\n')
}

export function exportGpx({ items = [], home = null } = {}) {
  const { homePoint, placed } = placedPoints(items, home)
  const named = [...(homePoint ? [['Home', homePoint]] : []), ...placed.map((item) => [`WP${item.seq}`, item])]
  const waypoints = named.map(([name, point]) => `  <wpt ${latLon(point)}><ele>${number(point.alt)}</ele><name>${escapeXml(name)}</name></wpt>`)
  const track = placed.map((item) => `      <trkpt ${latLon(item)}><ele>${number(item.alt)}</ele></trkpt>`)
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<gpx version="1.1" creator="Orvane Pellan"',
    '  xmlns="http://www.topografix.com/GPX/1/1">',
    `  <metadata><name>${DOCUMENT_NAME}</name></metadata>`,
    waypoints.join('\n'),
    '  <trk>',
    '    <name>Route</name>',
    '    <trkseg>',
    track.join('\n'),
    '    </trkseg>',
    '  </trk>',
    '</gpx>',
  ].join('\n')
}

// --------------------------------------------------------------------------------------- helpers --

function placedPoints(items, home) {
  const homePoint = hasPosition(home) ? { lat: home.lat, lng: home.lng, alt: home.alt ?? 0 } : null
  const placed = items.filter((item) => item.seq !== 0 && getCommandDef(item.command).hasLocation && hasPosition(item))
  return { homePoint, placed }
}

function pointPlacemark(name, description, style, point) {
  return [
    '  <Placemark>',
    `    <name>${escapeXml(name)}</name>`,
    `    ${description ? `<description>${escapeXml(description)}</description>` : ''}`,
    `    <styleUrl>${style}</styleUrl>`,
    `    <Point><altitudeMode>relativeToGround</altitudeMode><coordinates>${tuple(point)}</coordinates></Point>`,
    '  </Placemark>',
  ].join('\n')
}

// The last part of the command's name key (mission.cmd.waypoint: waypoint), else CMD_<number>.
function commandName(command) {
  const key = getCommandDef(command)?.nameKey
  return key ? key.slice(key.lastIndexOf('.') + 1) : `CMD_${command}`
}

const tuple = (point) => `${number(point.lng)},${number(point.lat)},${number(point.alt)}`
const latLon = (point) => `lat="${number(point.lat)}" lon="${number(point.lng)}"`

// JavaScript's own number text is the shortest that reads back (5e-7 below a millionth).
const number = (value) => String(Number(value ?? 0))

const XML_ENTITIES = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' }

function escapeXml(text) {
  return String(text).replace(/[&<>"]/g, (c) => XML_ENTITIES[c])
}
