// The survey's two camera rules: a new sidelap (or altitude, sensor width, focal length) sets the line
// spacing, a new spacing sets the sidelap. A value one rule set does not set off the other until the
// next update cycle, so the pair settles after one step instead of chasing rounding back and forth.
import { computed, nextTick, watch } from 'vue'
import { cameraValid, sidelapFromSpacing, spacingFromSidelap } from '../../../services/mission/planners.js'

// inputs: the survey's reactive inputs (altitude, spacing, sidelap); camera: the reactive camera.
export function useCameraLink(inputs, camera) {
  const valid = computed(() => cameraValid(camera, inputs.altitude))
  let spacingByRule = false
  let sidelapByRule = false

  const settle = () => nextTick(() => {
    spacingByRule = false
    sidelapByRule = false
  })

  watch([() => inputs.altitude, () => camera.sensorWidth, () => camera.focalLength, () => inputs.sidelap], () => {
    if (sidelapByRule) {
      sidelapByRule = false
      return
    }
    const spacing = spacingFromSidelap(camera, inputs.altitude, inputs.sidelap, inputs.spacing)
    if (spacing === null) return
    spacingByRule = true
    inputs.spacing = spacing
    settle()
  })

  watch(() => inputs.spacing, () => {
    if (spacingByRule) {
      spacingByRule = false
      return
    }
    const sidelap = sidelapFromSpacing(camera, inputs.altitude, inputs.spacing, inputs.sidelap)
    if (sidelap === null) return
    sidelapByRule = true
    inputs.sidelap = sidelap
    settle()
  })

  return { valid }
}
