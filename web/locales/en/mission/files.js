// Waypoint files, exports and imports: the planning toolbar's file buttons and the files' errors.
export default {
  loadFile: 'Load File',
  saveFile: 'Save File',
  exportAs: 'Export',
  importFile: 'Import',
  exportKml: 'KML (Google Earth)',
  exportGpx: 'GPX',
  file: {
    invalidFormat: 'Invalid waypoints file format',
    emptyFile: 'Empty waypoints file',
    badRow: 'Invalid waypoints file: line {line} has an invalid {field}',
    noKmlPoints: 'No waypoints found in KML',
    noGpxPoints: 'No waypoints found in GPX',
    badKmz: 'Not a readable KMZ file: {reason}',
    kmzNoKml: 'The KMZ file holds no KML document',
    kmzTooLarge: 'The KMZ file unpacks to more than {limit} MiB',
    kmzTooManyEntries: 'The KMZ file has more than {limit} entries',
  },
}
