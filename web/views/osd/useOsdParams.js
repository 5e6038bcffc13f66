// The OSD page's parameter access: reads and single stages as the setup pages do, and a list of
// [name, value] stages applied in order, each only on a parameter the vehicle has.
import { useSetupParams } from '../basicConfig/useSetupParams.js'

export function useOsdParams() {
  const setup = useSetupParams()
  const stageAll = (stages) => {
    for (const [name, value] of stages) {
      if (setup.has(name)) setup.parameters.applyInlineEdit(name, String(value))
    }
  }
  return { ...setup, stageAll }
}
