// The question before a DID_* change that could silence an armed vehicle's Remote ID in flight.
// Writing stays with the write bar; these only decide whether the change is staged (or stays staged).
import { useDialog } from '../../components/useDialog.js'
import { armedHazard } from './ridDisplay.js'

const hazardLine = (t, name, value) => t(`remoteId.${armedHazard(name, value)}`, { name, value: String(value) })

// True when the edit may be staged: harmless, disarmed, or confirmed by the user.
export async function confirmDidEdit({ name, value, armed, t, confirm = useDialog().confirm }) {
  if (!armed || !armedHazard(name, value)) return true
  return confirm(`${hazardLine(t, name, value)}\n\n${t('remoteId.hazardAsk')}`, {
    title: t('remoteId.hazardTitle'),
    variant: 'danger',
    confirmText: t('remoteId.hazardConfirm'),
  })
}

// The vehicle armed with such changes staged: asks once for all of them; No undoes them.
export async function confirmArmedDidEdits({ parameters, t, confirm = useDialog().confirm }) {
  const risky = parameters.modifiedList.filter((row) => armedHazard(row.name, row.newValue))
  if (risky.length === 0) return true
  const lines = risky.map((row) => hazardLine(t, row.name, row.newValue))
  const keep = await confirm(`${t('remoteId.hazardNowArmed')}\n\n${lines.join('\n')}`, {
    title: t('remoteId.hazardTitle'),
    variant: 'danger',
    confirmText: t('remoteId.hazardKeep'),
  })
  if (keep) return true
  for (const row of risky) parameters.applyInlineEdit(row.name, String(row.originalValue))
  parameters.modifiedParams = { ...parameters.modifiedParams }
  return false
}
