// Edits of the receiver page. Each puts a new copy of the record it changes into the store "inavFc",
// so every reader sees the change at once and the page can tell its edits from what was loaded.
export { setField } from '../configuration/configEdits.js'

export function setReceiverSetting(fc, name, value) {
  const settings = fc.RECEIVER_SETTINGS
  fc.RECEIVER_SETTINGS = { ...settings, [name]: { ...settings[name], value } }
}
