// The desktop stand-ins the end-to-end files share: what the save dialog's program answers and
// records, and the udev database the serial ports are listed from.

import assert from 'node:assert/strict'
import { spawnSync } from 'node:child_process'
import { join } from 'node:path'
import { after, describe, it } from 'node:test'

import { saveDialogStandIn, udevDatabase } from '../standins.mjs'

describe('the save dialog stand-in', () => {
  const dialog = saveDialogStandIn()
  after(() => dialog.remove())
  const ask = (...args) => spawnSync(join(dialog.dir, 'zenity'), args, { encoding: 'utf8' })

  const cases = [
    { name: 'answers with the chosen path', answer: '/tmp/a folder/it\'s "here".param', status: 0 },
    { name: 'cancels when told to', answer: null, status: 1 },
  ]
  for (const c of cases) {
    it(c.name, () => {
      dialog.answer(c.answer)
      const args = ['--file-selection', '--save', '--filename=x y.txt', "it's\nnew"]
      const run = ask(...args)
      assert.equal(run.status, c.status)
      assert.equal(run.stdout, c.answer === null ? '' : `${c.answer}\n`)
      assert.deepEqual(dialog.asked(), args)
    })
  }

  it('tells a test that never saw the dialog asked apart from one that did', () => {
    dialog.answer('/tmp/x')
    assert.equal(dialog.asked(), null)
    ask()
    assert.deepEqual(dialog.asked(), [])
  })
})

describe('the udev database of the listed serial ports', () => {
  // Blocks of "P:" lines as umockdev reads them: device path, then its properties and attributes.
  const devices = (text) => text.trim().split(/\n\n+/).map((block) => {
    const [path, ...lines] = block.split('\n')
    return { path: path.replace(/^P: /, ''), lines }
  })

  it('puts each port under a USB device of its own with the ids and names given', () => {
    const listed = devices(udevDatabase([
      { path: '/dev/pts/7', vendor: '1209', product: '1016', manufacturer: 'ArduPilot', serial: '0042' },
      { path: '/dev/pts/12', vendor: '1546', product: '01a9' },
    ]))
    const ttys = listed.filter((d) => d.lines.includes('E: SUBSYSTEM=tty'))
    assert.deepEqual(ttys.map((d) => d.lines.find((l) => l.startsWith('E: DEVNAME='))), ['E: DEVNAME=/dev/pts/7', 'E: DEVNAME=/dev/pts/12'])
    const usb = listed.filter((d) => d.lines.includes('E: DEVTYPE=usb_device'))
    assert.deepEqual(usb.map((d) => d.lines.filter((l) => l.startsWith('A: '))), [
      ['A: idVendor=1209', 'A: idProduct=1016', 'A: manufacturer=ArduPilot', 'A: serial=0042'],
      ['A: idVendor=1546', 'A: idProduct=01a9'],
    ])
    // udev finds a tty's USB device by walking up its path: each tty sits below its own device.
    ttys.forEach((tty, i) => assert.ok(tty.path.startsWith(`${usb[i].path}/`), `${tty.path} under ${usb[i].path}`))
    assert.notEqual(usb[0].path, usb[1].path)
  })

  it('refuses a value that would end its line and start another entry', () => {
    assert.throws(() => udevDatabase([{ path: '/dev/pts/1', manufacturer: 'x\nE: DEVNAME=/dev/sda' }]), /line break/)
  })
})
