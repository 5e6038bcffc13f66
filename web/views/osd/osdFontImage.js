// The font sheet as an image the preview copies glyphs from; loaded once for the page's life.
import { OSD_FONT_SHEET } from './osdGlyphs.js'

let loading = null

export function loadOsdFont() {
  loading ??= new Promise((resolve, reject) => {
    const image = new Image()
    image.onload = () => resolve(image)
    image.onerror = () => {
      loading = null
      reject(new Error(`the OSD font ${OSD_FONT_SHEET.url} did not load`))
    }
    image.src = OSD_FONT_SHEET.url
  })
  return loading
}
