// What every card of the wizard shares: the vehicle family, the texts, the values typed and not
// staged, and staging under the page's rule. The page provides it, the cards inject it.
import { inject, provide } from 'vue'
import { paramMetaService } from '../../services/paramMetaService.js'
import { useSetupParams } from '../basicConfig/useSetupParams.js'
import { fieldValue, validateFieldValue } from './steps.js'

const KEY = Symbol('quickSetup')

// family: a ref; labels: createLabels(...); drafts: a reactive name -> text.
export function provideWizard({ family, labels, drafts }) {
  const params = useSetupParams()
  const ctx = {
    family,
    labels,
    drafts,
    meta: paramMetaService,
    get: params.get,
    has: params.has,
    isStaged: params.isStaged,
    verdict: (field) => validateFieldValue(field.param, fieldValue(field, params.get, drafts), field.integer),
    // A valid value is staged; any other stays as typed, marks its field and holds the step.
    setValue(field, input) {
      const text = String(input ?? '').trim()
      if (validateFieldValue(field.param, text, field.integer).ok) {
        params.parameters.applyInlineEdit(field.param, text)
        delete drafts[field.param]
      } else {
        drafts[field.param] = text
      }
    },
  }
  provide(KEY, ctx)
  return ctx
}

export const useWizard = () => inject(KEY)
