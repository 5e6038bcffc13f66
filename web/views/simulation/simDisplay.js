// How the simulation page reads the store: which actions it offers, and how it writes states and numbers.
import { portOptionsBesideVehicle } from '../../components/serialPortList.js'

const STATUS_VIEWS = {
  stopped: { key: 'simulation.statusStopped', dot: 'idle' },
  downloading: { key: 'simulation.statusDownloading', dot: 'busy' },
  starting: { key: 'simulation.statusStarting', dot: 'busy' },
  running: { key: 'simulation.statusRunning', dot: 'active' },
  error: { key: 'simulation.statusError', dot: 'error' },
}

const OS_NAMES = { win32: 'Windows', darwin: 'macOS', linux: 'Linux' }
const MEGABYTE = 1048576

// Start works again after a failure; Stop also shows after a failure while a simulator process is still held.
export function actionState({ desktop, supported, installed, connected, status, processHeld }) {
  const live = status === 'running' || status === 'starting'
  return {
    showStop: live || (status === 'error' && Boolean(processHeld)),
    canStart: Boolean(desktop && supported && installed && !connected) && (status === 'stopped' || status === 'error'),
    canDownload: Boolean(desktop && supported) && status !== 'downloading' && status !== 'running',
    canType: status === 'running',
  }
}

export const statusView = (status) => STATUS_VIEWS[status] ?? STATUS_VIEWS.stopped

// "Linux x86_64"; empty while the back end has not said.
export function platformText(info) {
  if (!info) return ''
  const os = OS_NAMES[info.os] ?? info.os
  return [os, info.arch].filter(Boolean).join(' ')
}

export function progressText({ received = 0, total = 0, percent = 0 } = {}) {
  const head = `${percent}%`
  if (!(total > 0)) return head
  return `${head} ${(received / MEGABYTE).toFixed(1)} / ${(total / MEGABYTE).toFixed(1)} MB`
}

export function lineKind(text) {
  if (text.includes('[ERR')) return 'error'
  if (text.startsWith('> ')) return 'input'
  return ''
}

export const coordinates = (lat, lng) => `${Number(lat).toFixed(7)}, ${Number(lng).toFixed(7)}`

export const roundCoordinate = (value) => Number(Number(value).toFixed(7))

// IPv6 hosts come without brackets.
export const peerAddress = ({ host, port }) => (String(host).includes(':') ? `[${host}]:${port}` : `${host}:${port}`)

// The vehicle link's own serial port must not be handed to the simulator as well.
export function serial6Options(ports, connection, noneLabel) {
  return [{ value: '', label: noneLabel }, ...portOptionsBesideVehicle(ports, connection)]
}

// The number a committed entry stands for: an empty or unreadable entry keeps the last good number.
export function committedNumber(text, last, { min = -Infinity, max = Infinity, integer = false } = {}) {
  const trimmed = String(text ?? '').trim()
  const value = trimmed === '' ? NaN : Number(trimmed)
  if (!Number.isFinite(value)) return last
  return Math.min(max, Math.max(min, integer ? Math.round(value) : value))
}
