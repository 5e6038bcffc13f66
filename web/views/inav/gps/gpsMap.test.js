import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { FIX_ZOOM, MAP_CENTER, MAP_ZOOM, createGpsMap } from './gpsMap.js'

let container
let gpsMap
beforeEach(() => {
  container = document.createElement('div')
  container.style.cssText = 'width: 600px; height: 400px'
  document.body.appendChild(container)
  gpsMap = createGpsMap(container, { base: '/' })
})
afterEach(() => {
  gpsMap.destroy()
  document.body.innerHTML = ''
})

const marker = (label, lines = [label]) => ({ lat: 47.4, lon: 8.55, heading: 90, icon: 5, label, lines })

describe('the craft arrow', () => {
  it('centres the map on the first fix only; later fixes move the arrow', () => {
    expect([gpsMap.map.getCenter().lat, gpsMap.map.getZoom()]).toEqual([MAP_CENTER[0], MAP_ZOOM])
    gpsMap.showFix(null)
    expect(container.querySelector('.gps-arrow-icon')).toBeNull()

    gpsMap.showFix({ lat: 47.3977, lon: 8.5456, course: 45 })
    expect(gpsMap.map.getZoom()).toBe(FIX_ZOOM)
    expect(gpsMap.map.getCenter().lat).toBeCloseTo(47.3977, 4)
    gpsMap.map.setView([10, 10], 12)
    gpsMap.showFix({ lat: 47.5, lon: 8.6, course: 90 })
    expect(gpsMap.map.getCenter().lat).toBeCloseTo(10, 4)
    const arrows = container.querySelectorAll('.gps-arrow-icon img')
    expect(arrows).toHaveLength(1)
    expect(arrows[0].getAttribute('src')).toBe('/inav/images/icons/gps_arrow.svg')
    expect(arrows[0].style.transform).toBe('rotate(90deg)')
  })

  it('is centred on at the fix zoom at least, never zooming out', () => {
    gpsMap.map.setZoom(17)
    gpsMap.center({ lat: 47.4, lon: 8.5 })
    expect(gpsMap.map.getZoom()).toBe(17)
    gpsMap.map.setZoom(9)
    gpsMap.center({ lat: 47.4, lon: 8.5 })
    expect(gpsMap.map.getZoom()).toBe(FIX_ZOOM)
  })
})

describe('ADS-B markers', () => {
  it('show a callsign with markup as its characters, on the map and in the tooltip', () => {
    const callsign = '<b>X&Y</b><img src=x onerror=alert(1)>'
    gpsMap.drawAdsb([marker(callsign, [callsign, 'type: Heavy'])])
    const label = container.querySelector('.gps-adsb-label')
    expect(label.textContent).toBe(callsign)
    expect(container.querySelector('.gps-adsb b, .gps-adsb img[src="x"]')).toBeNull()
    const img = container.querySelector('.gps-adsb img')
    expect([img.getAttribute('src'), img.style.transform]).toEqual(['/inav/adsb/adsb_5.png', 'rotate(90deg)'])

    container.querySelector('.gps-adsb-icon').dispatchEvent(new MouseEvent('mouseover', { bubbles: true }))
    const tip = document.querySelector('.gps-adsb-tip')
    expect(tip.textContent).toBe(`${callsign}type: Heavy`)
    expect(tip.querySelector('b, img')).toBeNull()
  })

  it('are drawn afresh each time', () => {
    gpsMap.drawAdsb([marker('A'), marker('B')])
    gpsMap.drawAdsb([marker('C')])
    expect([...container.querySelectorAll('.gps-adsb-label')].map((e) => e.textContent)).toEqual(['C'])
  })
})
