// Opens the feedback dialog from wherever it is offered; the footer hosts the dialog.
import { ref } from 'vue'

const open = ref(false)

export function useFeedbackDialog() {
  return { open, openFeedback: () => { open.value = true } }
}
