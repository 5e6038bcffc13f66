import { describe, expect, it } from 'vitest'
import { peerAddress, platformText, progressText } from './simDisplay.js'

describe('simulation page texts', () => {
  it.each([
    [{ os: 'linux', arch: 'x86_64' }, 'Linux x86_64'],
    [{ os: 'win32', arch: 'x64' }, 'Windows x64'],
    [{ os: 'darwin', arch: 'arm64' }, 'macOS arm64'],
    [{ os: 'freebsd', arch: 'amd64' }, 'freebsd amd64'],
    [null, ''],
  ])('platform %j reads %j', (info, text) => {
    expect(platformText(info)).toBe(text)
  })

  it.each([
    [{ received: 0, total: 0, percent: 0 }, '0%'],
    [{ received: 5 * 1048576, total: 0, percent: 37 }, '37%'],
    [{ received: 3 * 1048576 + 52429, total: 10 * 1048576, percent: 30 }, '30% 3.1 / 10.0 MB'],
  ])('download progress %j reads %j', (progress, text) => {
    expect(progressText(progress)).toBe(text)
  })

  it.each([
    [{ host: '192.168.1.20', port: 50112 }, '192.168.1.20:50112'],
    [{ host: '::1', port: 14550 }, '[::1]:14550'],
  ])('peer %j reads %j', (peer, text) => {
    expect(peerAddress(peer)).toBe(text)
  })
})
