// What the ports page does to the serial configuration: the rows it lists, what a chooser shows, the
// changes a check box or a chooser makes (a one-port-only function leaves every other port, a chosen
// function brings its baud rate) and when too many MSP ports call for a warning. Every change gives a
// new list of new port records; the list it was given is left as it was.
import { BAUD_RATE_CHOICES, SERIAL_FUNCTIONS, serialFunction } from '../../../services/inav/inavTables.js'

export const USB_VCP = 20
// Soft serial ports start here; they carry a warning mark.
export const SOFT_SERIAL_FIRST = 30
export const MSP_PORTS_WARN_ABOVE = 2

// The columns with a chooser, each with the port field that holds its baud rate and the rate a
// function without a default of its own gets.
export const CHOOSER_GROUPS = Object.freeze({
  telemetry: Object.freeze({ baudField: 'telemetry_baudrate', fallbackBaud: 'AUTO' }),
  sensors: Object.freeze({ baudField: 'sensors_baudrate', fallbackBaud: '115200' }),
  peripherals: Object.freeze({ baudField: 'peripherals_baudrate', fallbackBaud: '115200' }),
})
export const MSP_BAUD_FIELD = 'msp_baudrate'

export function listedPorts(ports) {
  return (ports ?? []).filter((port) => port.identifier !== USB_VCP)
}

export const isSoftSerial = (port) => port.identifier >= SOFT_SERIAL_FIRST

export function groupFunctions(group) {
  return SERIAL_FUNCTIONS.filter((f) => f.group === group)
}

// The column's baud rates; a rate the port holds outside them comes first, so it shows as it is and is
// saved unchanged unless the user picks another.
export function baudChoices(group, current) {
  const choices = BAUD_RATE_CHOICES[group] ?? []
  return current && !choices.includes(current) ? [current, ...choices] : choices
}

// The function of the group the chooser shows for the port (the first of the group it carries), or null.
export function chosenFunction(port, group) {
  return groupFunctions(group).find((f) => port.functions.includes(f.name))?.name ?? null
}

export function hasFunction(port, name) {
  return port.functions.includes(name)
}

// A check box of the port switched on or off.
export function tickFunction(ports, identifier, name, on) {
  if (!on) return edit(ports, identifier, (port) => ({ ...port, functions: without(port.functions, [name]) }))
  const changed = edit(ports, identifier, (port) => ({
    ...port, functions: port.functions.includes(name) ? [...port.functions] : [...port.functions, name],
  }))
  return serialFunction(name)?.onePortOnly ? leaveOthers(changed, identifier, name) : changed
}

// A chooser of the port set to a function of its group, or to none (null): the group's functions leave
// the port; a chosen one joins it with its baud rate.
export function chooseFunction(ports, identifier, group, name) {
  const groupNames = groupFunctions(group).map((f) => f.name)
  const fn = name ? serialFunction(name) : null
  if (fn && fn.group !== group) throw new Error(`${name} is not a ${group} function`)
  const { baudField, fallbackBaud } = CHOOSER_GROUPS[group]
  const changed = edit(ports, identifier, (port) => {
    const functions = without(port.functions, groupNames)
    if (!fn) return { ...port, functions }
    return { ...port, functions: [...functions, fn.name], [baudField]: fn.defaultBaud ?? fallbackBaud }
  })
  return fn?.onePortOnly ? leaveOthers(changed, identifier, fn.name) : changed
}

export function setBaud(ports, identifier, field, baud) {
  return edit(ports, identifier, (port) => ({ ...port, [field]: baud }))
}

// Every port that carries MSP counts, the USB port too.
export function mspPortCount(ports) {
  return (ports ?? []).filter((port) => port.functions.includes('MSP')).length
}

export function needsMspWarning(ports) {
  return mspPortCount(ports) > MSP_PORTS_WARN_ABOVE
}

function edit(ports, identifier, change) {
  return ports.map((port) => (port.identifier === identifier ? change(port) : { ...port, functions: [...port.functions] }))
}

function leaveOthers(ports, identifier, name) {
  return ports.map((port) => (port.identifier === identifier ? port : { ...port, functions: without(port.functions, [name]) }))
}

function without(functions, names) {
  return functions.filter((f) => !names.includes(f))
}

// The function's label from the catalogue (`te(key)` says whether it has one), else its name with
// blanks for underscores.
export function functionLabel(name, { t, te }) {
  const key = `inav.ports.fn.${name}`
  return te(key) ? t(key) : name.replaceAll('_', ' ')
}
