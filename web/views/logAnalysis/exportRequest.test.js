import { expect, it } from 'vitest'
import { exportRequest } from './exportRequest.js'

const log = { messages: {} }
const points = [{ lat: 1, lng: 2, alt: 3, timeUs: 0 }]
const store = (extra) => ({ parsedLog: log, selectedTypes: [], dataTableType: null, timeRange: [5, 9], hasGpsData: false, gpsTrackData: [], ...extra })

it.each([
  ['csv of one type: all its rows', 'csv', { selectedTypes: ['ATT'] }, ['typeCsv', log, 'ATT']],
  ['csv of two types: merged', 'csv', { selectedTypes: ['ATT', 'BAT'] }, ['multiCsv', log, ['ATT', 'BAT']]],
  ['csv of nothing', 'csv', {}, null],
  ['the table type inside the window', 'tableCsv', { dataTableType: 'GPS' }, ['typeCsv', log, 'GPS', { timeRange: [5, 9] }]],
  ['no table type', 'tableCsv', {}, null],
  ['json', 'json', { selectedTypes: ['ATT'] }, ['logJson', log]],
  ['kml of the track', 'kml', { hasGpsData: true, gpsTrackData: points }, ['trackKml', points]],
  ['kml without a track', 'kml', {}, null],
  ['anything without a log', 'json', { parsedLog: null }, null],
])('%s', (_, button, state, request) => {
  expect(exportRequest(button, store(state))).toEqual(request)
})
