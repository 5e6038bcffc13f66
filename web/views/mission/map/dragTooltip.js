// Tooltips of the planning map's draggable markers. Leaflet moves an open tooltip along with its marker
// and measures the tooltip on every move, which makes the browser lay the page out there and then: with
// a few thousand pins that is most of a frame. The tooltip is put away while its marker is dragged and
// bound again at the drop.
export function bindDragTooltip(marker, content, options) {
  let kept = null
  marker.bindTooltip(content, options)
  marker.on('dragstart', () => {
    kept = marker.getTooltip()
    marker.unbindTooltip()
  })
  marker.on('dragend', () => {
    if (kept) marker.bindTooltip(kept)
    kept = null
  })
  return marker
}
