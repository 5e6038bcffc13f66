// The vehicle's parameters as the Basic configuration tabs read and stage them: get(name) is the
// value (undefined when the vehicle lacks it), stage(name, input, range) stages a field's value
// under the page's rule (see stageField) and says whether it was taken.
import { reactive, toRaw } from 'vue'
import { useParametersStore } from '../../stores/parameters.js'
import { stageField } from '../../components/paramStaging.js'

export function useSetupParams() {
  const parameters = useParametersStore()
  const record = (name) => {
    const found = recordsOf(parameters.params).get(name)
    return found ? reactive(found) : null
  }
  const get = (name) => record(name)?.value
  const has = (name) => recordsOf(parameters.params).has(name)
  const stage = (name, input, range) => stageField({ has, applyInlineEdit: parameters.applyInlineEdit }, name, input, range)
  // `in` (not Object.hasOwn) so that the staged table is followed.
  const isStaged = (name) => name in parameters.modifiedParams
  return { parameters, record, get, has, stage, isStaged }
}

// One name index per parameter list, shared by every field of the page: a page has dozens of
// fields over a list of a thousand and more. The caller follows the list and its length; each
// record read through reactive() follows its own value.
const indexes = new WeakMap()

function recordsOf(list) {
  const raw = toRaw(list)
  const length = list.length
  let index = indexes.get(raw)
  if (!index || index.length !== length) {
    index = { length, byName: new Map(raw.map((r) => [r.name, r])) }
    indexes.set(raw, index)
  }
  return index.byName
}
