// The modes page's user paths for inav_controls.test.mjs (ctx as in ports.mjs).
export const paths = {}
