// The magnetometer page's user paths for inav_setup.test.mjs. Each path gets ctx = { app, session, fc, looks }:
// the launched program, its WebDriver session, the test flight controller (connected through the
// dialog before the first path) and pageLooks(session, 'inav') for the screenshots in both languages.

export const paths = {}
