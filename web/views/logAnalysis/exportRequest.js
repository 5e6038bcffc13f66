// Which export a page button asks for, as the arguments of exportLog (services/logs/logExport.js):
// 'csv' (the file bar: one type whole, or several merged), 'tableCsv' (the data table's type inside
// the time window), 'json' and 'kml'. null when the button has nothing to export.
export function exportRequest(button, store) {
  const log = store.parsedLog
  if (!log) return null
  const types = store.selectedTypes
  switch (button) {
    case 'csv':
      if (types.length === 1) return ['typeCsv', log, types[0]]
      return types.length > 1 ? ['multiCsv', log, [...types]] : null
    case 'tableCsv':
      return store.dataTableType ? ['typeCsv', log, store.dataTableType, { timeRange: [...store.timeRange] }] : null
    case 'json':
      return ['logJson', log]
    case 'kml':
      return store.hasGpsData ? ['trackKml', store.gpsTrackData] : null
    default:
      return null
  }
}
