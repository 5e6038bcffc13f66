// Long lists drawn a window at a time: only the rows in view (and a few either side) are rendered,
// with padding above and below standing in for the rest, so ten thousand rows cost what forty do.
//
//   const { scroller, view, onScroll } = useVirtualRows(() => props.rows, { rowHeight: 34 })
//   <div ref="scroller" @scroll="onScroll"> ... view.rows, view.top, view.bottom
import { computed, onBeforeUnmount, ref, toValue, watch } from 'vue'

// Until the scroller has been measured: as tall as a large window, so the first paint has its rows.
const UNMEASURED_HEIGHT = 1200

// [first, last) of the rows to render.
export function visibleRange(scrollTop, height, count, rowHeight, overscan) {
  const first = Math.max(0, Math.floor(scrollTop / rowHeight) - overscan)
  const last = Math.min(count, Math.ceil((scrollTop + height) / rowHeight) + overscan)
  return [Math.min(first, last), last]
}

export function useVirtualRows(rows, { rowHeight, overscan = 8 }) {
  const scroller = ref(null)
  const scrollTop = ref(0)
  const height = ref(UNMEASURED_HEIGHT)
  const observer = typeof ResizeObserver === 'function'
    ? new ResizeObserver(() => { if (scroller.value) height.value = scroller.value.clientHeight || UNMEASURED_HEIGHT })
    : null

  watch(scroller, (element, previous) => {
    if (previous) observer?.unobserve(previous)
    if (element) observer?.observe(element)
    scrollTop.value = element?.scrollTop ?? 0
  })
  onBeforeUnmount(() => observer?.disconnect())

  const view = computed(() => {
    const list = toValue(rows)
    const [first, last] = visibleRange(scrollTop.value, height.value, list.length, rowHeight, overscan)
    return { rows: list.slice(first, last), first, top: first * rowHeight, bottom: (list.length - last) * rowHeight }
  })

  // A shorter list leaves the scroller where it was only as far as the list still reaches.
  watch(() => toValue(rows).length, () => {
    if (scroller.value) scrollTop.value = scroller.value.scrollTop
  }, { flush: 'post' })

  function onScroll() {
    scrollTop.value = scroller.value?.scrollTop ?? 0
  }

  function scrollToTop() {
    if (scroller.value) scroller.value.scrollTop = 0
    scrollTop.value = 0
  }

  return { scroller, view, onScroll, scrollToTop }
}
