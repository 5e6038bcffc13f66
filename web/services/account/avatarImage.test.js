import { describe, expect, it } from 'vitest'
import { avatarFileProblem, centredSquare } from './avatarImage.js'

const MB = 1024 * 1024
const file = (type, size) => ({ type, size })

describe('the avatar picture', () => {
  it.each([
    ['a PNG', file('image/png', 200 * 1024), ''],
    ['a picture of exactly 5 MB', file('image/jpeg', 5 * MB), ''],
    ['a 6 MB picture', file('image/jpeg', 6 * MB), 'profile.imageTooLarge'],
    ['a text file', file('text/plain', 10), 'profile.badImage'],
    ['a file without a type', file('', 10), 'profile.badImage'],
    ['no file', null, 'profile.badImage'],
  ])('%s: %j', (_, chosen, problem) => {
    expect(avatarFileProblem(chosen)).toBe(problem)
  })

  it.each([
    [400, 300, { x: 50, y: 0, side: 300 }],
    [300, 500, { x: 0, y: 100, side: 300 }],
    [256, 256, { x: 0, y: 0, side: 256 }],
    [101, 100, { x: 0, y: 0, side: 100 }],
  ])('crops %i×%i to the centred square %j', (w, h, square) => {
    expect(centredSquare(w, h)).toEqual(square)
  })
})
