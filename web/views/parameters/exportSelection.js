// The export dialog's choice: group chips (with a search once there are many), the parameters of the
// chosen groups, the file's lines and the summary line.
import { formatParamValue } from '../../services/mavlink/paramPck.js'
import { groupOf } from '../../stores/parameters.js'

// Up to this many groups the chips need no search field.
export const CHIP_SEARCH_ABOVE = 12
export const EXPORT_FILE_NAME = 'parameters.param'

// groups: the store's treeGroups [{prefix, count}].
export function visibleChips(groups, search) {
  const needle = String(search ?? '').trim().toUpperCase()
  if (groups.length <= CHIP_SEARCH_ABOVE || !needle) return groups
  return groups.filter((g) => g.prefix.includes(needle))
}

// The parameters to export, unsorted. selected: a set of group prefixes.
export function exportedParams(params, selected, excludeDefaults) {
  return params.filter((p) => selected.has(groupOf(p.name)) && !(excludeDefaults && p.value === p.default))
}

// One "name,value" line per parameter, sorted by name, no trailing line break.
export function exportText(params) {
  return [...params]
    .sort((a, b) => a.name.localeCompare(b.name))
    .map((p) => `${p.name},${formatParamValue(p.value)}`)
    .join('\n')
}

export function exportSummary(t, count, selectedGroups, allGroups) {
  if (count === 0) return t('parameters.exportNone')
  const text = t('parameters.exportSummary', { count })
  return selectedGroups === allGroups ? text : `${text} · ${t('parameters.exportGroups', { selected: selectedGroups, total: allGroups })}`
}
