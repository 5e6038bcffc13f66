// Import of an ArduPilot or PX4 configuration from the cloud into the parameter store: the checks
// before the download, the download, and the staging. Writing to the vehicle stays the write bar's.
import i18n from '../../locales/index.js'
import { checkServiceAddress } from '../../services/account/api.js'
import { configTypeLabel, detectFirmwareKey, isArduPilotConfigType, isVersionBelow, normalizeConfigType } from '../../services/paramMetaService.js'
import { useParametersStore } from '../../stores/parameters.js'
import { useTelemetryStore } from '../../stores/telemetry.js'
import { useVehiclesStore } from '../../stores/vehicles.js'
import { useDialog } from '../useDialog.js'

export function useConfigImport() {
  return { importConfigRow }
}

// Resolves true when the import ran to the end, false when it stopped.
export function importConfigRow(row, { onStaged } = {}) {
  const telemetry = useTelemetryStore()
  const vehicles = useVehiclesStore()
  return createConfigImporter({
    parameters: useParametersStore(),
    vehicle: () => ({
      softwareName: telemetry.firmwareInfo?.softwareName,
      vehicleType: telemetry.vehicleType,
      pluginId: vehicles.activeFirmwarePlugin?.id,
    }),
    dialog: useDialog(),
    t: i18n.global.t,
  })(row, { onStaged })
}

// parameters: {params, importParams}; vehicle(): {softwareName, vehicleType, pluginId};
// dialog: {alert, confirm}; fetchText(url) resolves the file's text; t: the catalogue.
export function createConfigImporter({ parameters, vehicle, dialog, t, fetchText = fetchConfigText, checkAddress = checkServiceAddress }) {
  return async function importRow(row, { onStaged } = {}) {
    const failed = (msg) => dialog.alert(t('cloudConfig.import.downloadFailed', { msg })).then(() => false)
    if (!row?.configUrl) return failed(t('cloudConfig.import.noUrl'))
    if (!parameters.params?.length) {
      await dialog.alert(t('cloudConfig.import.noParams'), { variant: 'warning' })
      return false
    }
    const label = row.firmwareTypeLabel || configTypeLabel(row.firmwareType)
    const currentKey = detectFirmwareKey(vehicle())
    if (currentKey) {
      if (normalizeConfigType(currentKey) !== normalizeConfigType(row.firmwareType)) {
        const go = await dialog.confirm(t('cloudConfig.import.mismatch', { config: label, current: currentKey }),
          { title: t('cloudConfig.import.mismatchTitle'), variant: 'warning' })
        if (!go) return false
      }
    } else if (!(await dialog.confirm(t('cloudConfig.import.noFc', { config: label }), { variant: 'warning' }))) {
      return false
    }
    const version = row.firmwareVersion || row.fcVersion || ''
    if (isArduPilotConfigType(row.firmwareType) && isVersionBelow(version, [4, 3, 0])) {
      const go = await dialog.confirm(t('cloudConfig.import.oldVersion', { version }),
        { title: t('cloudConfig.import.oldTitle'), variant: 'warning' })
      if (!go) return false
    }
    let text
    try {
      text = await fetchText(checkAddress(row.configUrl))
    } catch (e) {
      return failed(e?.message || String(e))
    }
    const result = parameters.importParams(text)
    onStaged?.(result)
    const { loaded = 0, skipped = 0, missed = 0 } = result ?? {}
    await dialog.alert(loaded === 0 && skipped === 0 && missed === 0
      ? t('cloudConfig.import.allMatch')
      : t('cloudConfig.import.staged', { loaded, skipped, missed }))
    return true
  }
}

// A plain GET: the stored file is public, so no account headers go with it.
async function fetchConfigText(url) {
  const response = await fetch(url, { credentials: 'omit' })
  if (!response.ok) throw new Error(`HTTP ${response.status}`)
  return response.text()
}
