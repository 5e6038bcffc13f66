// A pattern planner's preview: regenerated whenever its drawing or inputs change, handed to the page
// through `preview` (null while nothing can be generated or after a failure), and handed on by Apply.
import { shallowRef, watch } from 'vue'
import { PlannerError } from '../../../services/mission/planners.js'

// tag: the log's name of the planner; ready(): whether the drawing can be generated from; generate():
// the result (may throw); sources(): what a change of regenerates (watched deeply: drawn points move in
// place); emit: the panel's emit.
export function usePatternPreview({ tag, ready, generate, sources, emit }) {
  const result = shallowRef(null)
  // The generator's refusal (a PlannerError), shown in the panel as its message.
  const refusal = shallowRef(null)

  function regenerate() {
    refusal.value = null
    result.value = null
    if (ready()) {
      try {
        result.value = generate()
      } catch (err) {
        fail(err)
      }
    }
    emit('preview', result.value)
    return result.value
  }

  function fail(err) {
    console.error(`[${tag}] Generation failed:`, err)
    refusal.value = err instanceof PlannerError ? err : null
  }

  // Apply regenerates when there is nothing to hand on yet, and hands on only a pattern with waypoints.
  function apply() {
    const current = result.value?.waypoints?.length ? result.value : regenerate()
    if (current?.waypoints?.length) emit('apply', current)
  }

  watch(sources, regenerate, { deep: true, immediate: true })
  return { result, refusal, regenerate, apply, fail }
}
