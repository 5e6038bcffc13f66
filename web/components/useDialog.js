// Promise-returning alert, confirm and prompt over one shared dialog state that GlobalDialog renders.
import { reactive } from 'vue'

const DEFAULTS = {
  visible: false,
  type: 'alert', // "alert" | "confirm" | "prompt"
  title: '',
  message: '',
  inputValue: '',
  inputPlaceholder: '',
  confirmText: '',
  cancelText: '',
  variant: 'default', // "default" | "warning" | "danger"
}

// `opened` counts openings, so the view can tell a replaced dialog from the same one.
const state = reactive({ ...DEFAULTS, opened: 0 })
let settle = null

export function useDialog() {
  return {
    alert: (message, options) => open('alert', message, '', options),
    confirm: (message, options) => open('confirm', message, '', options),
    prompt: (message, defaultValue = '', options) => open('prompt', message, defaultValue, options),
  }
}

export function useDialogState() {
  return { state, close, dismiss }
}

// The answer a dismissal gives: Cancel, Escape and the overlay all mean "no".
export function dismissValue(type) {
  if (type === 'confirm') return false
  if (type === 'prompt') return null
  return undefined
}

function open(type, message, inputValue, options = {}) {
  // A newer dialog takes the screen; the one it replaces answers as dismissed, so no caller waits for ever.
  if (settle) close(dismissValue(state.type))
  Object.assign(state, DEFAULTS, {
    visible: true,
    type,
    title: options.title ?? '',
    message: message == null ? '' : String(message),
    inputValue: inputValue == null ? '' : String(inputValue),
    inputPlaceholder: options.placeholder ?? '',
    confirmText: options.confirmText ?? '',
    cancelText: options.cancelText ?? '',
    variant: options.variant ?? 'default',
    opened: state.opened + 1,
  })
  return new Promise((resolve) => { settle = resolve })
}

function close(value) {
  state.visible = false
  const resolve = settle
  settle = null
  resolve?.(value)
}

function dismiss() {
  close(dismissValue(state.type))
}
