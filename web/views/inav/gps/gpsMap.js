// The GPS page's map: base tiles, the craft's arrow and the ADS-B vehicles. Callsigns come from the
// air, so labels and tooltips are built as DOM text; Leaflet would take a string as markup.
//
//   const gpsMap = createGpsMap(element, { base: import.meta.env.BASE_URL })
//   gpsMap.setProvider('osm')
//   gpsMap.showFix(fixPosition(fc.GPS_DATA))        // first fix: arrow placed and the map centred there
//   gpsMap.drawAdsb(adsbMarkers(vehicles, t))
//   gpsMap.center({ lat, lon })
import L from 'leaflet'
import { textBlock } from '../../../components/mapText.js'
import { createCachedTileLayer } from '../../../services/maps/cachedTileLayer.js'
import { providerLayers } from '../../../services/maps/tileProviders.js'

export const MAP_CENTER = [22.3784897, 113.548528]
export const MAP_ZOOM = 15
export const FIX_ZOOM = 14
const ARROW_SIZE = 32
const ADSB_SIZE = 40

export function createGpsMap(container, { base = '/' } = {}) {
  const map = L.map(container, {
    center: MAP_CENTER, zoom: MAP_ZOOM, zoomControl: false, attributionControl: false, preferCanvas: true,
    zoomSnap: 0.5, wheelPxPerZoomLevel: 120,
  })
  const tiles = L.layerGroup().addTo(map)
  const adsb = L.layerGroup().addTo(map)
  const resize = new ResizeObserver(() => map.invalidateSize())
  resize.observe(container)
  let arrow = null
  let shownCourse = null

  const arrowIcon = (course) => rotatedIcon(`${base}inav/images/icons/gps_arrow.svg`, ARROW_SIZE, course, 'gps-arrow-icon')

  return {
    map,
    setProvider(key) {
      tiles.clearLayers()
      for (const layer of providerLayers(key)) tiles.addLayer(createCachedTileLayer(layer.url, { ...layer.options, crossOrigin: true }))
    },
    // position: fixPosition() of the live record, or none.
    showFix(position) {
      if (!position) return
      const at = [position.lat, position.lon]
      if (!arrow) {
        arrow = L.marker(at, { icon: arrowIcon(position.course), interactive: false, keyboard: false }).addTo(map)
        shownCourse = position.course
        map.setView(at, FIX_ZOOM)
        return
      }
      arrow.setLatLng(at)
      if (position.course !== shownCourse) {
        arrow.setIcon(arrowIcon(position.course))
        shownCourse = position.course
      }
    },
    // position: { lat, lon } in degrees; zoomed in to the fix zoom at least.
    center(position) {
      map.setView([position.lat, position.lon], Math.max(map.getZoom(), FIX_ZOOM))
    },
    drawAdsb(markers) {
      adsb.clearLayers()
      for (const m of markers) {
        L.marker([m.lat, m.lon], { icon: adsbIcon(`${base}inav/adsb/adsb_${m.icon}.png`, m), keyboard: false })
          .bindTooltip(textBlock(m.lines, { className: 'gps-adsb-tip', boldFirst: true }), { direction: 'top', offset: [0, -ADSB_SIZE / 2] })
          .addTo(adsb)
      }
    },
    destroy() {
      resize.disconnect()
      map.remove()
    },
  }
}

function rotatedImage(src, size, degrees) {
  const img = document.createElement('img')
  img.src = src
  img.alt = ''
  img.width = size
  img.height = size
  img.draggable = false
  img.style.transform = `rotate(${Number(degrees) || 0}deg)`
  return img
}

function rotatedIcon(src, size, degrees, className) {
  return L.divIcon({ html: rotatedImage(src, size, degrees), className, iconSize: [size, size], iconAnchor: [size / 2, size / 2] })
}

// The emitter's picture turned to the heading, the callsign beside it.
function adsbIcon(src, marker) {
  const root = document.createElement('div')
  root.className = 'gps-adsb'
  root.appendChild(rotatedImage(src, ADSB_SIZE, marker.heading))
  const label = document.createElement('span')
  label.className = 'gps-adsb-label'
  label.textContent = marker.label
  root.appendChild(label)
  return L.divIcon({ html: root, className: 'gps-adsb-icon', iconSize: [ADSB_SIZE, ADSB_SIZE], iconAnchor: [ADSB_SIZE / 2, ADSB_SIZE / 2] })
}
