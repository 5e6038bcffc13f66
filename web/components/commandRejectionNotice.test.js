import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest'
import { createCommandRejectionNotifier, NOTIFIED_COMMANDS, REPEAT_WINDOW_MS } from './commandRejectionNotice.js'
import i18n, { loadLocaleMessages, t, te } from '../locales/index.js'

let clock
let telemetry
let alert
let notify

beforeAll(() => loadLocaleMessages('en'))
beforeEach(() => {
  i18n.global.locale.value = 'en'
  clock = 10_000
  telemetry = { addStatusMessage: vi.fn() }
  alert = vi.fn()
  notify = createCommandRejectionNotifier({ telemetry, alert, t, te, now: () => clock })
})

describe('command rejection notices', () => {
  it.each([
    [22, 4, 'Takeoff: Failed'],
    [400, 1, 'Arm/Disarm: Temporarily rejected'],
    [195, 3, 'Set ROI: Not supported'],
    [201, 2, 'Set ROI: Denied'],
    [246, -1, 'Reboot FC: No response from FC'],
    [42701, 10, 'Scripting: Not in control of target'],
    [209, 99, 'Motor Test: Unknown result (99)'],
    [42651, 2, 'Battery Reset: Denied'],
    [203, -1, 'Trigger Camera: No response from FC'],
    [205, 3, 'Mount Control: Not supported'],
  ])('command %s with result %s tells "%s"', (command, result, text) => {
    notify({ command, result, progress: 0 })
    expect(telemetry.addStatusMessage).toHaveBeenCalledWith(3, text)
    expect(alert).toHaveBeenCalledWith(text, { title: 'Command Rejected by FC', variant: 'warning' })
  })

  it('never calls IN_PROGRESS a rejection', () => {
    notify({ command: 400, result: 5, progress: 40 })
    expect(alert).not.toHaveBeenCalled()
    expect(telemetry.addStatusMessage).not.toHaveBeenCalled()
  })

  it('covers the 23 commands and nothing else', () => {
    expect(NOTIFIED_COMMANDS.size).toBe(23)
    // Calibrations show their own refusals on the sensors page.
    for (const command of [241, 42424, 0]) notify({ command, result: 4 })
    expect(alert).not.toHaveBeenCalled()
    expect(telemetry.addStatusMessage).not.toHaveBeenCalled()
  })

  it('tells the same command and result once within 3 s, then again', () => {
    notify({ command: 22, result: 4 })
    clock += REPEAT_WINDOW_MS - 1
    notify({ command: 22, result: 4 })
    expect(alert).toHaveBeenCalledTimes(1)
    notify({ command: 22, result: 2 })
    notify({ command: 400, result: 4 })
    expect(alert).toHaveBeenCalledTimes(3)
    clock += 1
    notify({ command: 22, result: 4 })
    expect(alert).toHaveBeenCalledTimes(4)
  })

  it('labels a command without a translation by its number', () => {
    notify = createCommandRejectionNotifier({ telemetry, alert, t, te: () => false, now: () => clock })
    notify({ command: 183, result: 4 })
    expect(telemetry.addStatusMessage).toHaveBeenCalledWith(3, 'Cmd 183: Failed')
  })

  it('follows the current locale', () => {
    i18n.global.setLocaleMessage('zh-CN', { commandAck: { title: '拒绝', body: '{cmd}：{reason}', cmd: { takeoff: '起飞' }, result: { failed: '失败' } } })
    i18n.global.locale.value = 'zh-CN'
    notify({ command: 22, result: 4 })
    expect(alert).toHaveBeenCalledWith('起飞：失败', { title: '拒绝', variant: 'warning' })
  })
})
