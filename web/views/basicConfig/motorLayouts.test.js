import { describe, expect, it } from 'vitest'
import { layoutDrawing, motorFrame, motorLayout, motorOfInstance } from './motorLayouts.js'

const getter = (values) => (name) => values[name]
const at = (drawing, n) => {
  const { x, y } = drawing.motors.find((m) => m.n === n)
  return [Math.round(x * 1000) / 1000, Math.round(y * 1000) / 1000]
}

describe('the quad X', () => {
  const frame = motorFrame(getter({ FRAME_CLASS: 1, FRAME_TYPE: 1 }))
  const drawing = layoutDrawing(frame.layout)

  it('draws motor 1 front right and motor 3 front left, 90 units out from the centre', () => {
    expect(drawing.scale).toBe(180)
    expect(at(drawing, 1)).toEqual([210, 30])
    expect(at(drawing, 3)).toEqual([30, 30])
    expect(at(drawing, 2)).toEqual([30, 210])
    expect(at(drawing, 4)).toEqual([210, 210])
    // The forward pointer's apex stands 10 px above the ring of 0.25 x scale.
    expect(drawing.ring).toBe(45)
    expect(drawing.pointer[0]).toEqual([120, 65])
  })

  it('sends motor 3 as instance 4, and the test order lights motors 1, 4, 2, 3', () => {
    expect(frame.buttons).toEqual([{ motor: 1, instance: 1 }, { motor: 2, instance: 3 }, { motor: 3, instance: 4 }, { motor: 4, instance: 2 }])
    expect([1, 2, 3, 4].map((instance) => motorOfInstance(frame.buttons, instance))).toEqual([1, 4, 2, 3])
  })
})

describe('frames without a drawing', () => {
  it.each([
    // The X rows of the hexa and octa keep their test orders and counts.
    ['hexa X', { FRAME_CLASS: 2, FRAME_TYPE: 1 }, 'X', [1, 4, 5, 2, 3, 6]],
    ['octa X', { FRAME_CLASS: 3, FRAME_TYPE: 1 }, 'X', [1, 3, 5, 7, 2, 4, 6, 8]],
    // No row of their own: buttons by position, no other type's layout standing in.
    ['DECA', { FRAME_CLASS: 14, FRAME_TYPE: 1 }, null, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]],
    ['quad V (the class has rows, this type none)', { FRAME_CLASS: 1, FRAME_TYPE: 2 }, null, [1, 2, 3, 4]],
    ['hexa H', { FRAME_CLASS: 2, FRAME_TYPE: 3 }, null, [1, 2, 3, 4, 5, 6]],
    ['an unknown class', { FRAME_CLASS: 9, FRAME_TYPE: 0 }, null, [1, 2, 3, 4]],
  ])('%s: no drawing, instances %j', (_, params, layoutName, instances) => {
    const frame = motorFrame(getter(params))
    expect(layoutDrawing(frame.layout)).toBe(null)
    expect(frame.layout?.name ?? null).toBe(layoutName)
    expect(frame.buttons.map((b) => b.motor)).toEqual(instances.map((_, i) => i + 1))
    expect(frame.buttons.map((b) => b.instance)).toEqual(instances)
  })

  it('names no class it does not know', () => {
    expect(motorFrame(getter({ FRAME_CLASS: 9, FRAME_TYPE: 0 })).className).toBe(null)
    expect(motorFrame(getter({ FRAME_CLASS: 14, FRAME_TYPE: 0 })).className).toBe('DECA')
  })
})

describe('which frame is tested', () => {
  it.each([
    ['a copter', { FRAME_CLASS: 2, FRAME_TYPE: 0, Q_ENABLE: 0 }, [false, 2, 0, 'MOT_SPIN_ARM', 'MOT_SPIN_MIN']],
    ['a QuadPlane with its own frame', { Q_ENABLE: 1, Q_FRAME_CLASS: 1, Q_FRAME_TYPE: 12, FRAME_CLASS: 2 }, [true, 1, 12, 'Q_M_SPIN_ARM', 'Q_M_SPIN_MIN']],
    ['a plane without Q_ENABLE set', { Q_ENABLE: 0, Q_FRAME_CLASS: 1, Q_FRAME_TYPE: 12 }, [false, 1, 0, 'MOT_SPIN_ARM', 'MOT_SPIN_MIN']],
    ['a vehicle without frame parameters', {}, [false, 1, 0, 'MOT_SPIN_ARM', 'MOT_SPIN_MIN']],
  ])('%s', (_, params, [quadPlane, frameClass, frameType, spinArm, spinMin]) => {
    expect(motorFrame(getter(params))).toMatchObject({ quadPlane, frameClass, frameType, spinArm, spinMin })
  })
})

describe('the drawing', () => {
  it('scales by the largest factor of the layout', () => {
    // Octa plus: 0.5 is the largest factor, its diagonal motors sit at 0.354 x 180.
    const drawing = layoutDrawing(motorLayout(3, 0))
    expect(drawing.scale).toBe(180)
    expect(at(drawing, 1)).toEqual([120, 30])
    expect(at(drawing, 5)).toEqual([183.72, 56.28])
  })

  it('keeps the tricopter\'s tail servo without a rotation', () => {
    const drawing = layoutDrawing(motorLayout(7, 0))
    expect(drawing.motors.find((m) => m.n === 4)).toMatchObject({ rotation: null, x: 120 })
    // Its largest factor is the roll of 0.5: the tail sits 0.333 x 180 behind the centre.
    expect(at(drawing, 4)).toEqual([120, 179.94])
  })

  it('scales by 140 when no factor is above 0', () => {
    const flat = { drawn: true, motors: [{ n: 1, order: 1, rotation: 'CW', roll: 0, pitch: 0 }] }
    expect(layoutDrawing(flat).scale).toBe(140)
  })
})
