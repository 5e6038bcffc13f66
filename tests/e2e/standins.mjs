// Stand-ins for the desktop around the program: the save dialog's fallback program and the serial
// ports udev lists. launch() sets them up from its options; their texts are plain functions so that
// the harness's own tests can read them without a window.

import { chmodSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { basename, join } from 'node:path'

const shellQuote = (text) => `'${String(text).replaceAll("'", "'\\''")}'`

// zenity as the program calls it when there is no desktop portal: it records its arguments
// (NUL-terminated, so any path survives) and prints the chosen path, or exits 1 as a cancel does.
export function zenityScript({ answerFile, askedFile }) {
  return [
    '#!/bin/sh',
    // printf with no arguments would still print one empty one.
    `: > ${shellQuote(askedFile)}`,
    `[ "$#" -eq 0 ] || printf '%s\\0' "$@" > ${shellQuote(askedFile)}`,
    `[ -f ${shellQuote(answerFile)} ] || exit 1`,
    `cat ${shellQuote(answerFile)}`,
    'echo',
    '',
  ].join('\n')
}

// A folder to put first on the program's PATH with the zenity stand-in in it. answer(path) makes the
// next dialog answer with path, answer(null) makes it cancel; asked() gives the last call's arguments
// (null before any call).
export function saveDialogStandIn() {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-dialog-'))
  const files = { answerFile: join(dir, 'answer'), askedFile: join(dir, 'asked') }
  writeFileSync(join(dir, 'zenity'), zenityScript(files))
  chmodSync(join(dir, 'zenity'), 0o755)
  return {
    dir,
    answer(path) {
      rmSync(files.answerFile, { force: true })
      rmSync(files.askedFile, { force: true })
      if (path !== null && path !== undefined) writeFileSync(files.answerFile, path)
    },
    asked: () => (existsSync(files.askedFile) ? readFileSync(files.askedFile, 'utf8').split('\0').slice(0, -1) : null),
    remove: () => rmSync(dir, { recursive: true, force: true }),
  }
}

// A udev database in umockdev's text form listing each port as the tty of a USB serial device:
// { path, vendor, product (the USB ids, hexadecimal), manufacturer, serial }; what is left out stays out.
export function udevDatabase(ports) {
  return ports.map((port, i) => {
    const usb = `/devices/pci0000:00/0000:00:14.0/usb1/1-${i + 1}`
    const attributes = [['idVendor', port.vendor], ['idProduct', port.product], ['manufacturer', port.manufacturer],
      ['serial', port.serial]].filter(([, value]) => value !== undefined && value !== null)
    for (const [name, value] of [['path', port.path], ...attributes]) {
      if (/[\n\r]/.test(String(value))) throw new Error(`a serial port's ${name} holds a line break: ${JSON.stringify(value)}`)
    }
    return [
      `P: ${usb}/1-${i + 1}:1.0/tty/${basename(port.path)}`,
      `E: DEVNAME=${port.path}`,
      'E: SUBSYSTEM=tty',
      '',
      `P: ${usb}/1-${i + 1}:1.0`,
      'E: DEVTYPE=usb_interface',
      'E: SUBSYSTEM=usb',
      '',
      `P: ${usb}`,
      'E: DEVTYPE=usb_device',
      'E: SUBSYSTEM=usb',
      ...attributes.map(([name, value]) => `A: ${name}=${value}`),
      '',
    ].join('\n')
  }).join('\n')
}

// A program file that starts binary under umockdev with that database. umockdev's default ioctl
// handler would answer the real pty's ioctls itself, so the wrapper removes it before the program starts.
export function umockdevWrapperScript({ database, binary }) {
  return `#!/bin/sh\nexec umockdev-run -d ${shellQuote(database)} -- sh -c 'rm -f "$UMOCKDEV_DIR/ioctl/_default"; exec "$0" "$@"' ${shellQuote(binary)} "$@"\n`
}

// The wrapper named like the program (so the driver's process looks the same), in a folder of its own.
export function serialPortsStandIn(ports, binary) {
  const dir = mkdtempSync(join(tmpdir(), 'pellan-udev-'))
  const database = join(dir, 'ports.umockdev')
  writeFileSync(database, udevDatabase(ports))
  const wrapper = join(dir, basename(binary))
  writeFileSync(wrapper, umockdevWrapperScript({ database, binary }))
  chmodSync(wrapper, 0o755)
  return { wrapper, remove: () => rmSync(dir, { recursive: true, force: true }) }
}
