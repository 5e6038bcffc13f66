// The page's keys on the document while it is shown: undo and redo (also in a field), copy, paste and
// delete of the selection; none while a dialog, popover or menu is open, nor while the page waits
// hidden behind the connection guard (`root`: the page's element).
import { onBeforeUnmount, onMounted } from 'vue'
import { useMissionStore } from '../../../stores/mission.js'
import { isTypingTarget, overlayOpen, shortcutFor } from './pageActions.js'

export function usePageKeys(root) {
  const mission = useMissionStore()
  const run = {
    undo: () => mission.undo(),
    redo: () => mission.redo(),
    copy: () => mission.copySelectedToClipboard(),
    paste: () => mission.pasteFromClipboard(mission.selectedIndex),
    delete: () => mission.removeSelected(),
  }

  function onKeydown(event) {
    if (!root.value || root.value.closest('[style*="display: none"]')) return
    const action = shortcutFor(event, {
      typing: isTypingTarget(event.target),
      overlay: overlayOpen(document),
      hasSelection: mission.selectedIndices.size > 0,
      hasFocus: mission.selectedIndex >= 0 || mission.selectedIndices.size > 0,
    })
    if (!action) return
    event.preventDefault()
    run[action]()
  }

  onMounted(() => document.addEventListener('keydown', onKeydown))
  onBeforeUnmount(() => document.removeEventListener('keydown', onKeydown))
}
