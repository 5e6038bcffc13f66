import { describe, it, expect, beforeEach } from 'vitest'
import { getMapServices, MAP_SERVICES_STORAGE_KEY, setMapServices } from './mapServices.js'
import {
  PROVIDER_GROUPS, PROVIDER_KEYS, TILE_PROVIDERS, getDefaultProvider, globeImageryProviders, providerLayers, providerNeedsKey,
} from './tileProviders.js'

const KEY = '3d0f6e1b9c2a7d4e0b5f8c1a6e3d9b27'
const LOCAL = 'https://127.0.0.1:8443'
const useServices = (value) => localStorage.setItem(MAP_SERVICES_STORAGE_KEY, JSON.stringify(value))

beforeEach(() => localStorage.clear())

describe('getDefaultProvider', () => {
  it.each([
    ['zh-CN', null, 'tdt_img'],
    ['zh', null, 'tdt_img'],
    ['en', null, 'google_sat'],
    [undefined, null, 'google_sat'],
    ['en', 'osm', 'osm'],
    ['zh-CN', 'esri_sat', 'esri_sat'],
    // Not in the table: ignored, the locale decides.
    ['en', 'bing_aerial', 'google_sat'],
    ['zh-CN', '__proto__', 'tdt_img'],
    ['en', 'toString', 'google_sat'],
  ])('locale %s, stored %s -> %s', (locale, stored, expected) => {
    if (stored !== null) localStorage.setItem('tlog-map-provider', stored)
    expect(getDefaultProvider(locale, 'tlog-map-provider')).toBe(expected)
  })

  it('reads only the storage key it is given', () => {
    localStorage.setItem('tlog-3d-provider', 'osm')
    expect(getDefaultProvider('en', 'tlog-map-provider')).toBe('google_sat')
    expect(getDefaultProvider('en', 'tlog-3d-provider')).toBe('osm')
  })
})

describe('service settings', () => {
  it('builds every layer on the host the user set', () => {
    useServices({ hosts: { tianditu: LOCAL, google: LOCAL, osm: LOCAL, esri: LOCAL }, tdtKey: KEY })
    const urls = PROVIDER_KEYS.flatMap((key) => providerLayers(key).map((layer) => layer.url))
    expect(urls.length).toBe(9)
    for (const url of urls) expect(url.startsWith(`${LOCAL}/`)).toBe(true)
    expect(providerLayers('osm')[0].url).toBe(`${LOCAL}/{z}/{x}/{y}.png`)
    expect(providerLayers('esri_sat')[0].url).toBe(`${LOCAL}/ArcGIS/rest/services/World_Imagery/MapServer/tile/{z}/{y}/{x}`)
    expect(providerLayers('google_hybrid')[0].url).toBe(`${LOCAL}/vt/lyrs=y&x={x}&y={y}&z={z}`)
  })

  it('keeps the default hosts with their sub-domain place when nothing is set', () => {
    const { hosts } = getMapServices()
    expect(providerLayers('google_sat')[0]).toEqual({ url: `${hosts.google}/vt/lyrs=s&x={x}&y={y}&z={z}`, options: { subdomains: '0123', maxZoom: 20 } })
    expect(Object.values(hosts).filter((host) => host.includes('{s}')).length).toBe(3)
  })

  it.each([
    ['another scheme', 'javascript:alert(1)'],
    ['a path after the host', 'https://127.0.0.1:8443/tiles/evil'],
    ['a query', 'https://127.0.0.1:8443?x=1'],
    ['not a text', 8443],
    ['blank', '   '],
  ])('ignores a host setting with %s', (_, host) => {
    const before = providerLayers('osm')[0].url
    useServices({ hosts: { osm: host } })
    expect(providerLayers('osm')[0].url).toBe(before)
  })

  it('takes a trailing slash off a host', () => {
    useServices({ hosts: { osm: `${LOCAL}/` } })
    expect(providerLayers('osm')[0].url).toBe(`${LOCAL}/{z}/{x}/{y}.png`)
  })

  it('survives a stored value that is not settings', () => {
    localStorage.setItem(MAP_SERVICES_STORAGE_KEY, '{not json')
    expect(getMapServices().tdtKey).toBe('')
    localStorage.setItem(MAP_SERVICES_STORAGE_KEY, '[1,2]')
    expect(providerLayers('osm').length).toBe(1)
  })

  it('a user value wins until it is removed again', () => {
    setMapServices({ hosts: { esri: LOCAL }, tdtKey: KEY })
    expect(getMapServices().hosts.esri).toBe(LOCAL)
    setMapServices({ tdtKey: null })
    const services = getMapServices()
    expect(services.tdtKey).toBe('')
    expect(services.hosts.esri).toBe(LOCAL)
    setMapServices({ hosts: { esri: null } })
    expect(getMapServices().hosts.esri).not.toBe(LOCAL)
  })
})

describe('the Tianditu key', () => {
  it.each(['tdt_vec', 'tdt_img'])('%s without a key has no layers at all, on the map or the globe', (key) => {
    useServices({ hosts: { tianditu: LOCAL } })
    expect(providerNeedsKey(key)).toBe(true)
    expect(providerLayers(key)).toEqual([])
    expect(TILE_PROVIDERS[key].layers).toEqual([])
    expect(globeImageryProviders(key)).toEqual([])
  })

  it('with a key: base and label layers, the key as the value of tk', () => {
    useServices({ hosts: { tianditu: LOCAL }, tdtKey: KEY })
    expect(providerNeedsKey('tdt_img')).toBe(false)
    const layers = providerLayers('tdt_img')
    expect(layers.map((l) => new URL(l.url.replace(/[{}]/g, '')).searchParams.get('LAYER'))).toEqual(['img', 'cia'])
    expect(layers.map((l) => new URL(l.url.replace(/[{}]/g, '')).pathname)).toEqual(['/img_w/wmts', '/cia_w/wmts'])
    for (const layer of layers) {
      expect(layer.url.endsWith(`&tk=${KEY}`)).toBe(true)
      expect(layer.options).toEqual({ subdomains: '01234567', maxZoom: 18 })
    }
  })

  it('a key with URL characters cannot add query parameters', () => {
    useServices({ tdtKey: 'abc&LAYER=evil' })
    expect(providerLayers('tdt_vec')[0].url.endsWith('&tk=abc%26LAYER%3Devil')).toBe(true)
  })

  it('other providers never need it', () => {
    expect(PROVIDER_KEYS.filter((key) => providerNeedsKey(key))).toEqual(['tdt_vec', 'tdt_img'])
  })
})

describe('groups and globe descriptors', () => {
  it('every provider is in exactly one group', () => {
    expect(PROVIDER_GROUPS.flatMap((group) => group.keys).sort()).toEqual([...PROVIDER_KEYS].sort())
  })

  it.each([
    ['google_map', [['0', '1', '2', '3']], [20]],
    // The map library's own sub-domains when the table names none.
    ['osm', [['a', 'b', 'c']], [19]],
    ['esri_sat', [[]], [18]],
    ['no_such_provider', [], []],
  ])('%s', (key, subdomains, levels) => {
    useServices({ tdtKey: KEY })
    const providers = globeImageryProviders(key)
    expect(providers.map((p) => p.subdomains)).toEqual(subdomains)
    expect(providers.map((p) => p.maximumLevel)).toEqual(levels)
    expect(providers.map((p) => p.url)).toEqual(providerLayers(key).map((l) => l.url))
  })

  it('tdt gives one globe layer per map layer, labels on top', () => {
    useServices({ tdtKey: KEY })
    expect(globeImageryProviders('tdt_vec').map((p) => p.url.includes('/cva_w/'))).toEqual([false, true])
  })
})
