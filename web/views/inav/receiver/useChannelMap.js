// The channel map text the page edits: a valid text goes into the store's RC_MAP at once, an invalid
// one stays on screen only until the user leaves the box (revert), the store keeping the last valid map.
import { computed, ref, watch } from 'vue'
import { mapFromText, mapText } from './receiverRules.js'

export function useChannelMap(fc) {
  const stored = computed(() => mapText(fc.RC_MAP) ?? '')
  const text = ref(stored.value)
  watch(stored, (value) => { text.value = value })
  const valid = computed(() => fc.isRcMapValid(text.value))

  function type(value) {
    text.value = value
    if (fc.isRcMapValid(value)) fc.RC_MAP = mapFromText(value)
  }

  const revert = () => { text.value = stored.value }

  return { text, valid, type, revert }
}
