// The framework's window commands for the window this page runs in.
const NO_BRIDGE = 'Desktop bridge not available'

let current = null

export function getCurrentWindow() {
  if (!current) current = createWindowHandle(globalThis.window?.__PELLAN__)
  return current
}

function createWindowHandle(bridge) {
  const call = (op) => (bridge ? bridge.invoke(`plugin:window|${op}`, {}) : Promise.reject(NO_BRIDGE))
  return {
    minimize: () => call('minimize'),
    toggleMaximize: () => call('toggle_maximize'),
    // The back end holds the close back and asks the page first (the close handshake).
    close: () => call('close'),
    // Continues the pointer press the page just received as a move of the window.
    startDragging: () => call('start_dragging'),
    isMaximized: () => call('is_maximized').then(Boolean),
    // The page fills the window, so its resize is the window's.
    onResized(callback) {
      window.addEventListener('resize', callback)
      return () => window.removeEventListener('resize', callback)
    },
  }
}
