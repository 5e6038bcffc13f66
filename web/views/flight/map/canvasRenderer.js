// The map's canvas renderer. Leaflet's own can orphan a queued redraw (one it runs at once while
// another is pending, as at the end of a pan), which then runs after the map is gone and finds no
// canvas; this one skips a redraw with nothing to draw on.
import L from 'leaflet'

const SafeCanvas = L.Canvas.extend({
  _redraw() {
    if (this._ctx) L.Canvas.prototype._redraw.call(this)
  },
})

export const createCanvasRenderer = (options) => new SafeCanvas(options)
