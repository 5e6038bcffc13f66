// The welcome wizard's course: a preset is applied, its steps record what the user chose, and at the
// end the recorded actions run in order before the EEPROM write (and the reboot the preset asks for).
//
//   const state = reactive(wizardState())
//   const flow = createWizardFlow(state, { service: mspService, fc: useInavFcStore() })
//   flow.open(); await flow.choose(preset); flow.confirmStep({ port: 2, protocol: 'CRSF' }) ...
//
// service: applyPreset, finalizePresetApply, loadSerialPorts, sendSerialConfig, loadFeatures,
// saveFeatures, setSetting (as mspService has them); fc: the store the service fills (SERIAL_CONFIG, FEATURES).
// Whether the link is up and the craft disarmed is the page's to check before `choose`.
import { serialFunction, serialPortName, withFeature } from '../../../services/inav/inavTables.js'
import { MSP_CODES } from '../../../services/msp/mspCodes.js'
import { encodeRequest } from '../../../services/msp/mspEncoder.js'

export const NO_PORT = -1
export const USB_PORT = 20
export const GPS_BAUD_RATES = Object.freeze(['9600', '19200', '38400', '57600', '115200', '230400'])
export const GPS_DEFAULT_BAUD = serialFunction('GPS').defaultBaud
export const GPS_PROTOCOLS = Object.freeze(['UBLOX', 'MSP', 'FAKE'])
const SERIAL_CONFIG_TIMEOUT_MS = 2500

export function wizardState() {
  return {
    phase: 'select', // "select" | "applying" | "wizard" | "finalize" | "done"
    preset: null,
    steps: [],
    stepIndex: 0,
    // [{ type, value, step }]: the step that recorded an action replaces it when confirmed again.
    actions: [],
    stepValue: null,
    progress: null,
    reboot: false,
    error: '',
  }
}

export function createWizardFlow(state, { service, fc }) {
  const fail = (phase, error) => {
    state.phase = phase
    state.error = errorMessage(error)
  }

  async function finish() {
    state.phase = 'finalize'
    state.error = ''
    try {
      for (const action of state.actions) await runAction(action)
    } catch (error) {
      fail('wizard', error)
      return
    }
    try {
      await service.finalizePresetApply({ reboot: state.reboot })
      state.phase = 'done'
    } catch (error) {
      fail('finalize', error)
    }
  }

  async function runAction({ type, value }) {
    switch (type) {
      case 'receiverPort':
        return assignPort('RX_SERIAL', value)
      case 'receiverProtocol':
        return writeSetting('serialrx_provider', value)
      case 'gpsPort': {
        await assignPort('GPS', value.port, { sensors_baudrate: value.baud })
        await service.loadFeatures()
        fc.FEATURES = withFeature(fc.FEATURES, 'GPS', value.port !== NO_PORT)
        await service.saveFeatures()
        // A controller without a virtual air-speed sensor keeps its own; the service logs the refusal.
        if (value.port !== NO_PORT) await service.setSetting('pitot_hardware', 'VIRTUAL')
        return undefined
      }
      case 'gpsProtocol':
        return writeSetting('gps_provider', value)
      default:
        throw new Error(`unknown wizard action ${type}`)
    }
  }

  // Every port that carries the function loses all of its functions; the chosen one gets exactly it.
  async function assignPort(fn, port, extra = {}) {
    await service.loadSerialPorts()
    const ports = fc.SERIAL_CONFIG.ports.map((p) => {
      if (p.identifier === port) return { ...p, ...extra, functions: [fn] }
      return p.functions.includes(fn) ? { ...p, functions: [] } : p
    })
    fc.SERIAL_CONFIG = { ...fc.SERIAL_CONFIG, ports }
    await service.sendSerialConfig()
  }

  // The service answers a write it could not make with none; the user chose this value, so that is a failure.
  async function writeSetting(name, value) {
    const reply = await service.setSetting(name, value)
    if (!reply) throw new Error(`${name} = ${value} was not written`)
  }

  return {
    // Each opening starts afresh.
    open() {
      Object.assign(state, wizardState())
    },

    async choose(preset) {
      if (state.phase !== 'select') return
      Object.assign(state, { preset, phase: 'applying', progress: null, error: '', actions: [], stepIndex: 0, stepValue: null })
      try {
        // A profile's first report comes before its count: the count of the profile before stands in.
        const totals = {}
        const onProgress = (progress) => {
          if (progress.total !== undefined) totals[progress.phase] = progress.total
          state.progress = { ...progress, total: progress.total ?? totals[progress.phase] }
        }
        const result = await service.applyPreset(preset, { onProgress })
        state.reboot = Boolean(result?.reboot)
        state.steps = [...(result?.wizardPages ?? [])]
        if (!state.steps.length) return finish()
        await service.loadSerialPorts()
        state.phase = 'wizard'
      } catch (error) {
        fail('select', error)
      }
      return undefined
    },

    get step() {
      return state.steps[state.stepIndex] ?? null
    },

    get isLastStep() {
      return state.stepIndex >= state.steps.length - 1
    },

    // Moves on without recording anything (a step confirmed earlier keeps what it recorded).
    skipStep() {
      return advance()
    },

    // Records the current step's actions from its value and moves on.
    confirmStep(value = state.stepValue) {
      const step = state.stepIndex
      const recorded = stepActions(state.steps[step], value ?? {}).map((action) => ({ ...action, step }))
      state.actions = [...state.actions.filter((a) => a.step !== step), ...recorded]
      return advance()
    },
  }

  function advance() {
    if (state.phase !== 'wizard') return undefined
    state.stepValue = null
    state.error = ''
    if (state.stepIndex < state.steps.length - 1) {
      state.stepIndex += 1
      return undefined
    }
    return finish()
  }
}

// The flow's service over the MSP service: its operations, and the serial configuration sent from the
// store without the EEPROM write of saveSerialPorts (the wizard's final save writes it once).
export function mspWizardService(msp, fc) {
  return {
    applyPreset: (preset, options) => msp.applyPreset(preset, options),
    finalizePresetApply: (options) => msp.finalizePresetApply(options),
    loadSerialPorts: () => msp.loadSerialPorts(),
    loadFeatures: () => msp.loadFeatures(),
    saveFeatures: () => msp.saveFeatures(),
    setSetting: (name, value) => msp.setSetting(name, value),
    sendSerialConfig: () => msp.send(MSP_CODES.MSP2_SET_CF_SERIAL_CONFIG,
      encodeRequest(MSP_CODES.MSP2_SET_CF_SERIAL_CONFIG, fc), { timeout: SERIAL_CONFIG_TIMEOUT_MS }),
  }
}

// The actions a confirmed step records: the receiver step only what was chosen, the GPS step always
// its port (none clears the GPS function and feature) and its protocol when one was chosen.
export function stepActions(step, { port = NO_PORT, protocol = null, baud = GPS_DEFAULT_BAUD } = {}) {
  const actions = []
  if (step === 'receiver') {
    if (port !== NO_PORT && port !== null) actions.push({ type: 'receiverPort', value: port })
    if (protocol) actions.push({ type: 'receiverProtocol', value: protocol })
  } else if (step === 'gps') {
    actions.push({ type: 'gpsPort', value: { port: port ?? NO_PORT, baud } })
    if (protocol) actions.push({ type: 'gpsProtocol', value: protocol })
  }
  return actions
}

// The ports a step offers: "None" first (label null: the caller's text), then every serial port but USB.
export function portChoices(ports = []) {
  return [
    { value: NO_PORT, label: null },
    ...ports.filter((p) => p.identifier !== USB_PORT).map((p) => ({ value: p.identifier, label: serialPortName(p.identifier) })),
  ]
}

// The first port that carries the function, else none.
export function portWith(ports = [], fn) {
  return ports.find((p) => p.functions.includes(fn))?.identifier ?? NO_PORT
}

// The receiver protocols from the setting's description, and the one the controller has (else the first).
export function receiverProtocols(result) {
  const values = result?.setting?.table?.values
  if (!values?.length) return null
  const index = Number(result.value) - (result.setting.min ?? 0)
  return { values: [...values], current: values[index] ?? values[0] }
}

// { key, params } of the progress line under inav.wizard.progress.
export function progressLine(progress) {
  const { phase, done = 0, total, profile = 0 } = progress ?? {}
  switch (phase) {
    case 'features': return { key: 'features', params: {} }
    case 'misc': return total === undefined ? { key: 'miscStart', params: {} } : { key: 'misc', params: { done, total } }
    case 'control':
    case 'battery': return { key: phase, params: { profile: profile + 1, done, total: total ?? 0 } }
    case 'mixer': return { key: 'mixer', params: {} }
    case 'restoreProfile': return { key: 'restoreProfile', params: {} }
    default: return { key: 'preparing', params: {} }
  }
}

function errorMessage(error) {
  return error?.message || String(error)
}
