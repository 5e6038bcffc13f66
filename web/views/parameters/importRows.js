// The import dialog's rows: which ones apply under the chosen skip categories, their badges and the
// counts above the table. Rows are the store's preview rows {name, fileValue, currentValue, status,
// skipCategory, apply}; `skipped` is the set of category ids whose parameters are left alone.
import { IMPORT_SKIP_CATEGORIES, REBOOT_REQUIRED_PARAMS } from '../../services/paramNameSets.js'

export const SKIP_CATEGORY_IDS = Object.freeze(IMPORT_SKIP_CATEGORIES.map((c) => c.id))

const isFiltered = (row, skipped) => row.skipCategory !== null && skipped.has(row.skipCategory)

// A change of the categories starts the choice afresh: a row applies when it differs and is not filtered.
export function applyCategories(rows, skipped) {
  for (const row of rows) row.apply = row.status === 'differ' && !isFiltered(row, skipped)
  return rows
}

// Badge ids of a row: "filtered", else "missing" or "same"; plus "reboot" when it applies and needs one.
export function rowBadges(row, skipped) {
  const badges = []
  if (isFiltered(row, skipped)) badges.push('filtered')
  else if (row.status === 'missing') badges.push('missing')
  else if (row.status === 'same') badges.push('same')
  if (row.apply && REBOOT_REQUIRED_PARAMS.has(row.name)) badges.push('reboot')
  return badges
}

// {shown (the rows listed), applyCount, filteredCount, rebootCount (applied rows needing a reboot)}.
export function importSummary(rows, skipped, showAll) {
  const applied = rows.filter((row) => row.apply)
  return {
    shown: showAll ? rows : applied,
    applyCount: applied.length,
    filteredCount: rows.filter((row) => isFiltered(row, skipped)).length,
    rebootCount: applied.filter((row) => REBOOT_REQUIRED_PARAMS.has(row.name)).length,
  }
}
