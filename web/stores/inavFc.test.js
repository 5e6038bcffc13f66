import { beforeEach, describe, expect, it } from 'vitest'
import { createPinia, setActivePinia } from 'pinia'
import { useInavFcStore } from './inavFc.js'

let fc
beforeEach(() => {
  setActivePinia(createPinia())
  fc = useInavFcStore()
})

describe('flight modes', () => {
  it.each([['ANGLE', true], ['ARM', false], ['HORIZON', false], ['NOT A MODE', false]])(
    'with ARM and ANGLE listed and mode word 2, %s active is %s', (name, active) => {
      fc.AUX_CONFIG = ['ARM', 'ANGLE']
      fc.CONFIG.mode = [2, 0, 0]
      expect(fc.isModeActive(name)).toBe(active)
      expect(fc.isModeEnabled(name)).toBe(active)
    },
  )

  it.each([
    [40, [0, 1 << 8, 0], true],
    [40, [0xffffffff, 0, 0xffffffff], false],
    [63, [0, 0x80000000, 0], true],
    [100, [0xffffffff, 0xffffffff, 0xffffffff], false],
    [-1, [0xffffffff, 0, 0], false],
    [undefined, [0xffffffff, 0, 0], false],
  ])('mode bit %s of %j is %s', (index, words, set) => {
    fc.CONFIG.mode = words
    expect(fc.isModeBitSet(index)).toBe(set)
  })

  it('names the controller\'s modes by permanent identifier, leaving out unknown ones', () => {
    fc.AUX_CONFIG_IDS = [0, 1, 99, 57]
    fc.generateAuxConfig()
    expect(fc.AUX_CONFIG).toEqual(['ARM', 'ANGLE', 'USER3'])
    expect([fc.getModeId('ANGLE'), fc.getModeId('HORIZON')]).toEqual([1, -1])
  })
})

describe('checks of the model', () => {
  const calibration = (gain, zero) => ({ accGain: { X: gain, Y: gain, Z: gain }, accZero: { X: zero, Y: zero, Z: zero } })

  it.each([
    ['the initial all-zero record', calibration(0, 0), 0, true],
    ['factory gains and zero offsets', calibration(4096, 0), 0, false],
    ['factory gains with an offset', { ...calibration(4096, 0), accZero: { X: 0, Y: 3, Z: 0 } }, 0, true],
    ['a calibrated record blocked from arming', calibration(4100, 5), 8192 | 4, false],
  ])('the accelerometer with %s counts as calibrated: %s', (_, record, armingFlags, calibrated) => {
    Object.assign(fc.CALIBRATION_DATA, record)
    fc.CONFIG.armingFlags = armingFlags
    expect(fc.isAccCalibrated()).toBe(calibrated)
  })

  it.each([['TAER', true], ['AETR', true], ['TAEE', false], ['TAE', false], ['TAERX', false], ['taer', false]])(
    'channel map %s is valid: %s', (text, valid) => expect(fc.isRcMapValid(text)).toBe(valid),
  )

  it.each([[0, false, true], [1, true, false], [2, false, false], [3, false, true], [4, false, false]])(
    'platform %i is an airplane: %s, a multirotor: %s', (platformType, airplane, multirotor) => {
      fc.MIXER_CONFIG.platformType = platformType
      expect([fc.isAirplane(), fc.isMultirotor()]).toEqual([airplane, multirotor])
    },
  )

  it('hands out copies of its name lists', () => {
    fc.getPidNames().pop()
    fc.getRcMapLetters().pop()
    expect(fc.getPidNames()).toHaveLength(11)
    expect(fc.getRcMapLetters()).toEqual(['A', 'E', 'R', 'T'])
  })
})

describe('reset', () => {
  it('brings every record back to a fresh initial value and restarts the mission lists', () => {
    const initial = JSON.parse(JSON.stringify(fc.$state))
    fc.CONFIG.mode[0] = 7 // edited in place, as the pages do
    fc.RC.channels[3] = 1500
    fc.MIXER_CONFIG = { ...fc.MIXER_CONFIG, appliedMixerPreset: 3 }
    fc.LOGIC_CONDITIONS.push({ enabled: 1 })
    fc.MISSION_PLANNER.put({ number: 1 })
    fc.bumpMissionRev()
    fc.reset()
    expect(JSON.parse(JSON.stringify(fc.$state))).toEqual(initial)
    expect(fc.MISSION_PLANNER.get()).toEqual([])
    expect(fc.MISSION_REV).toBe(0)
    expect(fc.FW_APPROACH.get().map((a) => a.number)).toEqual([...Array(17).keys()])
    expect(fc.FW_APPROACH.at(16)).toMatchObject({ approachAlt: 0, landAlt: 0, landHeading1: 0, elevation: 0 })
  })
})
