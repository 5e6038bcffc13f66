// The mission page's hooks into the cloud waypoint library: its toolbar buttons and the import of a record.
export default {
  uploadCurrent: 'Upload waypoints',
  myWaypoints: 'My waypoints',
  importNoUrl: 'no url',
  importFetchFailed: 'Failed to download waypoint file: {msg}',
  importMismatchTitle: 'Firmware mismatch',
  importMismatchDesc: 'This file targets {wp} but the current mode is {current}. Continue importing?',
  importParseFailed: 'Failed to parse waypoint file: {msg}',
  importDone: 'Waypoints loaded into the editor',
}
