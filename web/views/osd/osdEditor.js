// The screen editor's actions as stages ([name, value] pairs the page stages in order), and the
// words the page says after loading a layout file.
//
//   copyLayout(screen, get)        // { n, items: [{ key, enabled, x, y }] }
//   pasteStages(copied, screen)    // stages for the keys the screen has
//   layoutLoadNotice(decodeOsdLayout(bytes, screen), 'a.osdlayout')   // { key, values, error }

import { itemState } from './osdScreens.js'

export const copyLayout = (screen, get) => ({ n: screen.n, items: screen.items.map((item) => itemState(item, get)) })

// Every copied key the screen has, with its state and cell as copied.
export function pasteStages(copied, screen) {
  const byKey = new Map(screen.items.map((item) => [item.key, item]))
  return copied.items.filter((c) => byKey.has(c.key)).flatMap((c) => {
    const item = byKey.get(c.key)
    return [[item.en, c.enabled ? 1 : 0], [item.x, c.x], [item.y, c.y]]
  })
}

export const clearStages = (screen) => screen.items.map((item) => [item.en, 0])

// The switch of an item stages the opposite of its current state.
export const toggleStage = (item, get) => [item.en, itemState(item, get).enabled ? 0 : 1]

// A catalogue key under osd.editor and its values; error for what was not applied at all.
export function layoutLoadNotice(result, name) {
  if (!result.ok && result.reason === 'version') return { key: 'version', values: { name, version: result.version }, error: true }
  if (!result.ok) return { key: 'notLayout', values: { name }, error: true }
  return {
    key: result.truncated ? 'loadedShort' : 'loaded',
    values: { name, applied: result.applied.length, skipped: result.skipped.length },
    error: false,
  }
}
