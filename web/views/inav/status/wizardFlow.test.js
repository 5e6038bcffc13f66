import { describe, expect, it } from 'vitest'
import { hasFeature } from '../../../services/inav/inavTables.js'
import { wizardPreset } from '../../../services/inav/wizardPresets.js'
import {
  createWizardFlow, portChoices, portWith, progressLine, receiverProtocols, stepActions, wizardState,
} from './wizardFlow.js'

// A stand-in for the MSP service over a controller with these ports and features: loads copy the
// controller into the store, writes record what the store held when they were sent.
const REPORTS = [{ phase: 'misc', total: 2 }, { phase: 'misc', done: 1, total: 2 }, { phase: 'control', profile: 0 }]

function fakeService({ ports = [], features = 0, refuse = [], fail = {}, reports = REPORTS } = {}) {
  const fc = { SERIAL_CONFIG: { ports: [] }, FEATURES: 0 }
  const calls = []
  const shown = []
  const step = async (name, value) => {
    calls.push(value === undefined ? [name] : [name, value])
    if (fail[name]) throw new Error(fail[name])
  }
  const service = {
    async applyPreset(preset, { onProgress }) {
      await step('applyPreset', preset.id)
      for (const report of reports) {
        onProgress(report)
        shown.push(state.progress)
      }
      return { reboot: preset.reboot, wizardPages: [...preset.wizardPages] }
    },
    finalizePresetApply: (options) => step('finalizePresetApply', options),
    async loadSerialPorts() {
      await step('loadSerialPorts')
      fc.SERIAL_CONFIG = { ports: structuredClone(ports) }
    },
    sendSerialConfig: () => step('sendSerialConfig', fc.SERIAL_CONFIG.ports.map((p) => [p.identifier, p.functions.join('+'), p.sensors_baudrate])),
    async loadFeatures() {
      await step('loadFeatures')
      fc.FEATURES = features
    },
    saveFeatures: () => step('saveFeatures', hasFeature(fc.FEATURES, 'GPS')),
    async setSetting(name, value) {
      await step('setSetting', `${name}=${value}`)
      return refuse.includes(name) ? null : { data: new Uint8Array() }
    },
  }
  const state = wizardState()
  return { state, calls, shown, flow: createWizardFlow(state, { service, fc }) }
}

const PORTS = [
  { identifier: 20, functions: ['MSP'], sensors_baudrate: '115200' },
  { identifier: 0, functions: ['RX_SERIAL', 'TELEMETRY_SMARTPORT'], sensors_baudrate: '115200' },
  { identifier: 1, functions: ['GPS'], sensors_baudrate: '115200' },
  { identifier: 2, functions: [], sensors_baudrate: '115200' },
]

async function walkTo(wizard, presetId, stepValues) {
  await wizard.flow.choose(wizardPreset(presetId))
  for (const value of stepValues) await (value ? wizard.flow.confirmStep(value) : wizard.flow.skipStep())
}

describe('the welcome wizard', () => {
  it('applies a preset, records both steps and runs them in order before the EEPROM write and reboot', async () => {
    const wizard = fakeService({ ports: PORTS })
    await wizard.flow.choose(wizardPreset(2))
    expect(wizard.state).toMatchObject({ phase: 'wizard', stepIndex: 0, steps: ['receiver', 'gps'], error: '' })
    expect(wizard.state.progress).toEqual({ phase: 'control', profile: 0, total: undefined })
    expect(wizard.flow.step).toBe('receiver')
    await wizard.flow.confirmStep({ port: 2, protocol: 'CRSF' })
    expect(wizard.flow.isLastStep).toBe(true)
    await wizard.flow.confirmStep({ port: 0, baud: '57600', protocol: 'UBLOX' })
    expect(wizard.state.phase).toBe('done')
    expect(wizard.calls).toEqual([
      ['applyPreset', 2],
      ['loadSerialPorts'],
      ['loadSerialPorts'],
      // The port that had the receiver together with telemetry loses both.
      ['sendSerialConfig', [[20, 'MSP', '115200'], [0, '', '115200'], [1, 'GPS', '115200'], [2, 'RX_SERIAL', '115200']]],
      ['setSetting', 'serialrx_provider=CRSF'],
      ['loadSerialPorts'],
      ['sendSerialConfig', [[20, 'MSP', '115200'], [0, 'GPS', '57600'], [1, '', '115200'], [2, '', '115200']]],
      ['loadFeatures'],
      ['saveFeatures', true],
      ['setSetting', 'pitot_hardware=VIRTUAL'],
      ['setSetting', 'gps_provider=UBLOX'],
      ['finalizePresetApply', { reboot: true }],
    ])
  })

  it('keeps current settings without steps: saved, not rebooted', async () => {
    const wizard = fakeService({ ports: PORTS })
    await wizard.flow.choose(wizardPreset(0))
    expect(wizard.state.phase).toBe('done')
    expect(wizard.state.reboot).toBe(false)
    expect(wizard.calls).toEqual([['applyPreset', 0], ['finalizePresetApply', { reboot: false }]])
  })

  it('with "None" and no protocol records no receiver action, yet the GPS step clears the function and feature', async () => {
    const wizard = fakeService({ ports: PORTS, features: 1 << 7 })
    await walkTo(wizard, 6, [{ port: -1, protocol: null }, { port: -1, baud: '115200', protocol: null }])
    expect(wizard.state.phase).toBe('done')
    expect(wizard.calls.slice(2)).toEqual([
      ['loadSerialPorts'],
      ['sendSerialConfig', [[20, 'MSP', '115200'], [0, 'RX_SERIAL+TELEMETRY_SMARTPORT', '115200'], [1, '', '115200'], [2, '', '115200']]],
      ['loadFeatures'],
      ['saveFeatures', false],
      ['finalizePresetApply', { reboot: true }],
    ])
  })

  it('skipped steps record nothing', async () => {
    const wizard = fakeService({ ports: PORTS })
    await walkTo(wizard, 3, [null, null])
    expect(wizard.calls).toEqual([['applyPreset', 3], ['loadSerialPorts'], ['finalizePresetApply', { reboot: true }]])
  })

  it.each([
    ['a failed apply goes back to the choice', { applyPreset: 'ez_rate: refused' }, [], 'select', 'ez_rate: refused'],
    ['ports that cannot be read after the apply too', { loadSerialPorts: 'MSP timeout' }, [], 'select', 'MSP timeout'],
    ['a failed step action goes back to the steps', { sendSerialConfig: 'write refused' }, [{ port: 2 }, null], 'wizard', 'write refused'],
    ['a failed EEPROM write stays on the final view', { finalizePresetApply: 'Save failed at MSP_EEPROM_WRITE' }, [null, null], 'finalize', 'Save failed at MSP_EEPROM_WRITE'],
  ])('%s, with the message in the banner', async (_, fail, steps, phase, banner) => {
    const wizard = fakeService({ ports: PORTS, fail })
    await walkTo(wizard, 2, steps)
    expect(wizard.state).toMatchObject({ phase, error: banner })
    if (phase !== 'finalize') expect(wizard.calls.map(([name]) => name)).not.toContain('finalizePresetApply')
  })

  it('names a protocol the controller did not take and writes no EEPROM', async () => {
    const wizard = fakeService({ ports: PORTS, refuse: ['serialrx_provider'] })
    await walkTo(wizard, 2, [{ port: 2, protocol: 'CRSF' }, null])
    expect(wizard.state).toMatchObject({ phase: 'wizard', error: 'serialrx_provider = CRSF was not written' })
    expect(wizard.calls.map(([name]) => name)).not.toContain('finalizePresetApply')
  })

  it('after a failed action, finishing again replaces the last step\'s actions instead of adding them twice', async () => {
    const wizard = fakeService({ ports: PORTS, refuse: ['gps_provider'] })
    await walkTo(wizard, 2, [{ port: 2, protocol: 'CRSF' }, { port: 0, protocol: 'MSP' }])
    expect(wizard.state).toMatchObject({ phase: 'wizard', stepIndex: 1 })
    await wizard.flow.confirmStep({ port: 0, protocol: null })
    expect(wizard.state.phase).toBe('done')
    expect(wizard.state.actions.map((a) => a.type)).toEqual(['receiverPort', 'receiverProtocol', 'gpsPort'])
  })

  it('starts afresh at each opening', async () => {
    const wizard = fakeService({ ports: PORTS, fail: { applyPreset: 'boom' } })
    await wizard.flow.choose(wizardPreset(2))
    wizard.flow.open()
    expect(wizard.state).toEqual(wizardState())
  })
})

describe('wizard steps', () => {
  it.each([
    ['receiver', { port: 3, protocol: 'SBUS' }, [['receiverPort', 3], ['receiverProtocol', 'SBUS']]],
    ['receiver', { port: -1, protocol: 'SBUS' }, [['receiverProtocol', 'SBUS']]],
    ['receiver', { port: -1, protocol: null }, []],
    ['gps', { port: 1, baud: '38400', protocol: 'MSP' }, [['gpsPort', { port: 1, baud: '38400' }], ['gpsProtocol', 'MSP']]],
    ['gps', { port: -1, baud: '115200', protocol: null }, [['gpsPort', { port: -1, baud: '115200' }]]],
  ])('the %s step with %j records %j', (step, value, expected) => {
    expect(stepActions(step, value).map((a) => [a.type, a.value])).toEqual(expected)
  })

  it('offers "None" and every port but USB, preselecting the one with the function', () => {
    expect(portChoices(PORTS)).toEqual([
      { value: -1, label: null }, { value: 0, label: 'UART1' }, { value: 1, label: 'UART2' }, { value: 2, label: 'UART3' },
    ])
    expect(portChoices([{ identifier: 40, functions: [] }])[1].label).toBe('UART40')
    expect([portWith(PORTS, 'RX_SERIAL'), portWith(PORTS, 'GPS'), portWith(PORTS, 'ESC')]).toEqual([0, 1, -1])
  })

  it.each([
    ['the controller\'s value', { setting: { min: 0, table: { values: ['SPEK1024', 'SBUS', 'CRSF'] } }, value: 2 }, 'CRSF'],
    ['the first name for a value out of the table', { setting: { min: 0, table: { values: ['SPEK1024', 'SBUS'] } }, value: 9 }, 'SPEK1024'],
  ])('preselects %s as the receiver protocol', (_, result, current) => {
    expect(receiverProtocols(result).current).toBe(current)
  })

  it.each([[null], [{ setting: { min: 0 }, value: 0 }]])('has no protocol list without the setting or its names (%j)', (result) => {
    expect(receiverProtocols(result)).toBeNull()
  })
})

describe('the progress line', () => {
  it.each([
    [null, 'preparing', {}],
    [{ phase: 'features' }, 'features', {}],
    [{ phase: 'misc' }, 'miscStart', {}],
    [{ phase: 'misc', total: 3 }, 'misc', { done: 0, total: 3 }],
    [{ phase: 'control', profile: 0, done: 2, total: 7 }, 'control', { profile: 1, done: 2, total: 7 }],
    [{ phase: 'battery', profile: 2, done: 0, total: 0 }, 'battery', { profile: 3, done: 0, total: 0 }],
    [{ phase: 'mixer' }, 'mixer', {}],
    [{ phase: 'restoreProfile' }, 'restoreProfile', {}],
  ])('%j reads %s', (progress, key, params) => {
    expect(progressLine(progress)).toEqual({ key, params })
  })

  it('keeps the count of a phase for the next profile\'s first report', async () => {
    const reports = [{ phase: 'control', profile: 0, done: 1, total: 7 }, { phase: 'battery', profile: 0 }, { phase: 'control', profile: 1 }]
    const wizard = fakeService({ reports })
    await wizard.flow.choose(wizardPreset(2))
    expect(wizard.shown.map((p) => p.total)).toEqual([7, undefined, 7])
  })
})
