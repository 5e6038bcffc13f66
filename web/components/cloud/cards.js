// What a cloud record's card shows beside its texts: review state, tone and owner badge.
// The waypoint library's cards use the same rules.
import { computed } from 'vue'
import i18n from '../../locales/index.js'

const REVIEW_STATES = { 0: 'pending', 1: 'approved', 2: 'rejected' }

export function reviewState(status) {
  return REVIEW_STATES[Number(status)] ?? 'unknown'
}

export const isSharedRecord = (record) => Number(record?.isShared) === 1

// "ok", "danger" or "pending" for a shared record by its review, "private" otherwise.
export function cardTone(record) {
  if (!isSharedRecord(record)) return 'private'
  const state = reviewState(record.status)
  if (state === 'approved') return 'ok'
  return state === 'rejected' ? 'danger' : 'pending'
}

export function ownerInitial(name) {
  const text = String(name ?? '').trim()
  return text ? [...text][0].toUpperCase() : '?'
}

const LABEL_KEYS = ['pending', 'approved', 'rejected', 'unknown', 'reason', 'board', 'shared', 'private', 'importing',
  'importToFc', 'download', 'edit', 'delete']
let labels = null

// The cards' texts in the interface language, made once per language rather than once per card (a
// page can hold a thousand cards). downloads and updated keep their placeholder for fill().
export function cardLabels() {
  labels ??= computed(() => {
    const { t } = i18n.global
    return {
      ...Object.fromEntries(LABEL_KEYS.map((key) => [key, t(`cloudConfig.${key}`)])),
      downloads: t('cloudConfig.downloads', { count: '{count}' }),
      updated: t('cloudConfig.updated', { date: '{date}' }),
    }
  })
  return labels
}

export function fill(template, values) {
  return template.replace(/\{(\w+)\}/g, (whole, name) => (Object.hasOwn(values, name) ? String(values[name]) : whole))
}
