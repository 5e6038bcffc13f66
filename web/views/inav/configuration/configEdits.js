// Edits of the configuration page. Each puts a new copy of the record it changes into the store
// "inavFc" (a setting: a new settings record with a new entry), so every reader sees the change at once
// and the page can tell its edits from what was loaded; nothing reaches the controller before the save.
import { VTX_CHANNEL_RANGE, withFeature } from '../../../services/inav/inavTables.js'

export function setField(fc, record, field, value) {
  fc[record] = { ...fc[record], [field]: value }
}

export function setSetting(fc, name, value) {
  const settings = fc.CONFIG_SETTINGS
  fc.CONFIG_SETTINGS = { ...settings, [name]: { ...settings[name], value } }
}

export function setFeature(fc, name, on) {
  fc.FEATURES = withFeature(fc.FEATURES, name, on)
}

// A band chosen while no channel is set starts at channel 1: the controller takes band and channel as
// one number, and channel 0 would name the last channel of the band before.
export function setVtx(fc, field, value) {
  const vtx = { ...fc.VTX_CONFIG, [field]: value }
  const { min, max } = VTX_CHANNEL_RANGE
  if (field === 'band' && value > 0 && !(vtx.channel >= min && vtx.channel <= max)) vtx.channel = min
  fc.VTX_CONFIG = vtx
}
