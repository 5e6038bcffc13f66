// Numbering of the local mission: 1..n in list order, with DO_JUMP targets following their items.
import { MAV_CMD_DO_JUMP } from '../missionModel.js'

// `items` is the new order, each row still carrying the seq it had before the change (null for a row new
// to the list). A DO_JUMP's param1 names a seq of that old numbering and becomes the new seq of the row
// that held it; when no row holds it any more, the row that took its place (the next higher old seq still
// present), else the last row. Rows that keep their seq and target are returned as they are.
export function renumberItems(items) {
  const count = items.length
  const target = hasJump(items) ? jumpTargets(items) : null
  const out = new Array(count)
  for (let i = 0; i < count; i++) {
    const row = items[i]
    const seq = i + 1
    const param1 = target && row.command === MAV_CMD_DO_JUMP ? target(row.param1) : row.param1
    out[i] = row.seq === seq && row.param1 === param1 ? row : { ...row, seq, param1 }
  }
  return out
}

function hasJump(items) {
  for (const row of items) if (row.command === MAV_CMD_DO_JUMP) return true
  return false
}

// old seq -> new seq, for the first row in list order that carries it.
function jumpTargets(items) {
  const bySeq = new Map()
  items.forEach((row, i) => {
    if (Number.isFinite(row.seq) && !bySeq.has(row.seq)) bySeq.set(row.seq, i + 1)
  })
  const seqs = [...bySeq.keys()].sort((a, b) => a - b)
  return (old) => {
    if (!Number.isFinite(old)) return old
    const hit = bySeq.get(old)
    if (hit !== undefined) return hit
    let lo = 0
    let hi = seqs.length
    while (lo < hi) {
      const mid = (lo + hi) >> 1
      if (seqs[mid] < old) lo = mid + 1
      else hi = mid
    }
    return lo < seqs.length ? bySeq.get(seqs[lo]) : items.length
  }
}
