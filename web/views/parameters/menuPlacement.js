// Where the context menu opens: at the pointer, moved left and up as far as needed to keep the whole
// menu a margin inside the window.
export const MENU_WIDTH = 220
export const MENU_HEIGHT = 280
export const MENU_MARGIN = 8

export function menuPosition(x, y, { width, height }) {
  return {
    x: Math.max(MENU_MARGIN, Math.min(x, width - MENU_WIDTH - MENU_MARGIN)),
    y: Math.max(MENU_MARGIN, Math.min(y, height - MENU_HEIGHT - MENU_MARGIN)),
  }
}
