// The wizard's texts for parameters, their choices and their bits: the page's own catalogue overlay
// first, the metadata after it, the bare name last.
//   const labels = createLabels({ t, te, locale: () => locale.value })
//   labels.enumLabel('GPS_TYPE2', 1, 'copter', 'AUTO')   // quickSetup.enums.GPS_TYPE.1 when there is one
import { ARMING_CHECK_BITS } from '../../services/basicConfig.js'
import { paramMetaService } from '../../services/paramMetaService.js'
import { getFlightModeKey } from '../../services/telemetryHandler.js'
import { trimDescription } from '../basicConfig/basicDisplay.js'

const ARDUPILOT = 3
const DESCRIPTION_MAX = 120
const MODE_SLOT = /^(FLTMODE|MODE)[1-6]$/

// Parameters whose choices read like another's.
export const ENUM_ALIASES = Object.freeze({
  GPS_TYPE2: 'GPS_TYPE',
  COMPASS_USE2: 'COMPASS_USE',
  COMPASS_USE3: 'COMPASS_USE',
  SERIAL0_PROTOCOL: 'SERIAL1_PROTOCOL',
  ...Object.fromEntries(Array.from({ length: 8 }, (_, i) => [`SERIAL${i + 2}_PROTOCOL`, 'SERIAL1_PROTOCOL'])),
})

const ARMING_LABEL_KEYS = new Map(ARMING_CHECK_BITS.map(({ bit, labelKey }) => [bit, labelKey]))

// A long metadata label "Head - a tail of twenty characters or more" as its head alone.
const HEAD_AND_TAIL = /^([^-—:]+)[-—:](.*)$/s
const HEAD_MIN = 3
const HEAD_MAX = 60
const TAIL_MIN = 20

// The secondary line under a choice: the metadata label when the display label says something else.
export function subLabel(display, metaLabel) {
  const text = String(metaLabel ?? '')
  if (!text || text === display) return ''
  const [, head = '', tail = ''] = HEAD_AND_TAIL.exec(text) ?? []
  const cut = head.trim().length >= HEAD_MIN && head.trim().length <= HEAD_MAX && tail.trim().length >= TAIL_MIN
  const shown = cut ? head.trim() : text
  return shown === display ? '' : shown
}

// t, te: the catalogue's; locale(): the interface language; meta: the metadata service.
export function createLabels({ t, te, locale = () => 'en', meta = paramMetaService }) {
  // An overlay missing from this language still counts when the English catalogue has it.
  const known = (key) => te(key) || te(key, 'en')
  // Values may be negative or fractional: the last path step is quoted.
  const valueKey = (base, value) => `${base}["${value}"]`
  const firstKnown = (keys) => keys.find(known)

  function paramLabel(param) {
    const key = `quickSetup.params.${param}`
    return known(key) ? t(key) : meta.getDisplayName(param, locale()) || param
  }

  function paramDescription(param) {
    const key = `quickSetup.paramDesc.${param}`
    return known(key) ? t(key) : trimDescription(meta.getDescription(param, locale()), DESCRIPTION_MAX)
  }

  function enumLabel(param, value, family, metaLabel) {
    if (MODE_SLOT.test(param)) {
      const mode = getFlightModeKey(ARDUPILOT, family, value)
      if (mode && known(`flightModes.${mode}.name`)) return t(`flightModes.${mode}.name`)
    }
    const alias = ENUM_ALIASES[param]
    const key = firstKnown([
      valueKey(`quickSetup.enums.${family}.${param}`, value),
      valueKey(`quickSetup.enums.${param}`, value),
      ...(alias ? [valueKey(`quickSetup.enums.${alias}`, value)] : []),
    ])
    return key ? t(key) : String(metaLabel ?? value)
  }

  function bitLabel(param, bit, family, metaLabel) {
    if (param === 'ARMING_CHECK' && ARMING_LABEL_KEYS.has(bit)) return t(ARMING_LABEL_KEYS.get(bit))
    const key = firstKnown([valueKey(`quickSetup.bitmasks.${family}.${param}`, bit), valueKey(`quickSetup.bitmasks.${param}`, bit)])
    return key ? t(key) : String(metaLabel ?? bit)
  }

  // The picker's cards of an enum parameter: [{value, label, sublabel}].
  const choices = (param, family) => meta.getValues(param).map(({ value, label }) => {
    const shown = enumLabel(param, value, family, label)
    return { value, label: shown, sublabel: subLabel(shown, label) }
  })

  // The boxes of a bitmask parameter: [{bit, label, sublabel}].
  const bits = (param, family) => meta.getBitmask(param).map(({ bit, label }) => {
    const shown = bitLabel(param, bit, family, label)
    return { bit, label: shown, sublabel: subLabel(shown, label) }
  })

  return { known, paramLabel, paramDescription, enumLabel, bitLabel, choices, bits }
}
