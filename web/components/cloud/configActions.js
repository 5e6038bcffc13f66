// Download of a configuration record from either list: count it, then open its file's address.
import { checkServiceAddress } from '../../services/account/api.js'
import { countConfigDownload } from '../../services/account/fcConfigApi.js'
import { openLink } from '../../services/platform.js'

// alert(message) shows a notice; t is the catalogue.
export async function downloadConfig(record, { alert, t, open = openLink }) {
  if (record?.id !== undefined && record?.id !== null) countConfigDownload(record.id)
  try {
    if (!record?.configUrl) throw new Error(t('cloudConfig.import.noUrl'))
    const { mode } = await open(checkServiceAddress(record.configUrl))
    if (mode === 'copied') await alert(t('common.downloadUrlCopied'))
    else if (mode === 'failed') await alert(t('common.copyFailed'))
  } catch (e) {
    await alert(t('cloudConfig.downloadFailed', { msg: e?.message || String(e) }))
  }
}
