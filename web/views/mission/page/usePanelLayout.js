// The side panel's width: its share of the page container (stored when a drag ends), at least 180 px,
// and whether it is collapsed (stored at once). The container is measured again whenever its size
// changes (a window resize, or the page shown after loading hidden behind the connection guard).
import { computed, onBeforeUnmount, onMounted, ref } from 'vue'
import { writeStorage } from '../../../stores/settings.js'
import { PANEL_COLLAPSED_KEY, PANEL_RATIO_KEY, panelWidth, readPanelState } from './pageActions.js'

export function usePanelLayout(container) {
  const saved = readPanelState(globalThis.localStorage)
  const ratio = ref(saved.ratio)
  const collapsed = ref(saved.collapsed)
  const containerWidth = ref(0)
  const width = computed(() => panelWidth(containerWidth.value, ratio.value))

  const measure = () => { containerWidth.value = container.value?.getBoundingClientRect().width ?? 0 }
  let observer = null
  onMounted(() => {
    measure()
    window.addEventListener('resize', measure)
    observer = globalThis.ResizeObserver && new ResizeObserver(measure)
    if (container.value) observer?.observe(container.value)
  })
  onBeforeUnmount(() => {
    window.removeEventListener('resize', measure)
    observer?.disconnect()
  })

  return {
    width,
    collapsed,
    resize: (next) => { ratio.value = next },
    resized: () => writeStorage(PANEL_RATIO_KEY, String(ratio.value)),
    collapse: (flag) => {
      collapsed.value = flag
      writeStorage(PANEL_COLLAPSED_KEY, flag ? '1' : '0')
    },
  }
}
