// Where a context menu opens: at the pointer, moved left and up as far as needed to keep the whole
// menu a margin inside its box (the window, or the positioned container the menu is placed in).
// size: the menu's own, where it is known better than the default.
export const MENU_WIDTH = 220
export const MENU_HEIGHT = 280
export const MENU_MARGIN = 8

export function menuPosition(x, y, { width, height }, size = { width: MENU_WIDTH, height: MENU_HEIGHT }) {
  return {
    x: Math.max(MENU_MARGIN, Math.min(x, width - size.width - MENU_MARGIN)),
    y: Math.max(MENU_MARGIN, Math.min(y, height - size.height - MENU_MARGIN)),
  }
}
