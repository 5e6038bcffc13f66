// The mission page's side of the cloud waypoint library: importing a record into the mission editor,
// and what an upload of the edited mission carries (its file, firmware, version and device).
import i18n from '../../locales/index.js'
import { checkServiceAddress } from '../../services/account/api.js'
import { missionFileText } from '../../services/mission/waypointFile.js'
import { configTypeLabel, normalizeConfigType } from '../../services/paramMetaService.js'
import { useMissionStore } from '../../stores/mission.js'
import { useDialog } from '../useDialog.js'

// The mission editor works on ArduPilot's side: firmware type 1, "ArduPilot / PX4".
const FIRMWARE = 'ArduPilot'
const ARDUPILOT_TYPE = 1

// Resolves true when the mission was replaced by the record's file, false when the import stopped.
export function importWaypointRow(row, { onStaged, fitMap } = {}) {
  const mission = useMissionStore()
  return createWaypointImporter({
    loadFromFile: (text) => mission.loadFromFile(text),
    dialog: useDialog(),
    t: i18n.global.t,
    fitMap,
  })(row, { onStaged })
}

// loadFromFile(text) replaces the mission (throws on a bad file); dialog: {alert, confirm};
// fetchText(url) resolves the body; checkAddress(url) throws for an address the page may not fetch.
export function createWaypointImporter({ loadFromFile, dialog, t, fetchText = fetchWaypointText, checkAddress = checkServiceAddress, fitMap }) {
  return async function importRow(row, { onStaged } = {}) {
    const fetchFailed = (msg) => dialog.alert(t('waypoints.importFetchFailed', { msg })).then(() => false)
    const url = row?.waypointUrl || row?.url
    if (!url) return fetchFailed(t('waypoints.importNoUrl'))
    const type = row.firmwareType
    if (type !== null && type !== undefined && type !== '' && normalizeConfigType(type) !== ARDUPILOT_TYPE) {
      const go = await dialog.confirm(
        t('waypoints.importMismatchDesc', { wp: row.firmwareTypeLabel || configTypeLabel(type), current: FIRMWARE }),
        { title: t('waypoints.importMismatchTitle'), variant: 'warning' })
      if (!go) return false
    }
    let text
    try {
      text = await fetchText(checkAddress(url))
    } catch (e) {
      return fetchFailed(e?.message || String(e))
    }
    try {
      await loadFromFile(text)
    } catch (e) {
      await dialog.alert(t('waypoints.importParseFailed', { msg: errorText(e, t) }))
      return false
    }
    onStaged?.()
    fitMap?.()
    await dialog.alert(t('waypoints.importDone'))
    return true
  }
}

// The edited mission as the library stores it: home row and items, as a file saved from the editor.
export function buildWaypointUploadFile(mission, now = Date.now()) {
  const text = missionFileText({ items: mission?.items ?? [], home: mission?.homePosition ?? mission?.home ?? null })
  return new File([text], `mission-${now}.waypoints`, { type: 'text/plain' })
}

// firmwareVersion: the vehicle's reported text ("ArduCopter V4.5.7 (…)"); deviceName: "---" while unknown.
export function waypointUploadInfo({ firmwareVersion, deviceName } = {}) {
  const found = /(\d+)\.(\d+)(?:\.(\d+))?/.exec(String(firmwareVersion ?? ''))
  const device = String(deviceName ?? '').trim()
  return {
    firmware: FIRMWARE,
    fcVersion: found ? `${found[1]}.${found[2]}.${found[3] ?? 0}` : '',
    deviceName: device === '---' ? '' : device,
  }
}

// --------------------------------------------------------------------------------------- helpers --

// A file error in the page's language; any other error by its message.
function errorText(e, t) {
  if (e?.name === 'MissionFileError' && e.key) return t(`mission.file.${e.key}`, e.params ?? {})
  return e?.message || String(e)
}

// A plain GET: the stored file is public, so no account headers go with it.
async function fetchWaypointText(url) {
  const response = await fetch(url, { credentials: 'omit' })
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  return response.text()
}
