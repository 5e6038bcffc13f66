// A chosen picture turned into the profile's avatar: the centred square, 256 pixels, JPEG.
export const AVATAR_MAX_BYTES = 5 * 1024 * 1024
export const AVATAR_SIDE = 256
export const AVATAR_QUALITY = 0.85

// The catalogue key of the reason a file cannot be an avatar, or '' when it can.
export function avatarFileProblem(file) {
  if (!file || !String(file.type ?? '').startsWith('image/')) return 'profile.badImage'
  if (file.size > AVATAR_MAX_BYTES) return 'profile.imageTooLarge'
  return ''
}

// The crop of the shorter edge's square, centred, in source pixels.
export function centredSquare(width, height) {
  const side = Math.min(width, height)
  return { x: Math.floor((width - side) / 2), y: Math.floor((height - side) / 2), side }
}

export async function makeAvatarFile(file, { now = Date.now(), doc = globalThis.document } = {}) {
  const image = await decode(file)
  const { x, y, side } = centredSquare(image.width, image.height)
  const canvas = doc.createElement('canvas')
  canvas.width = AVATAR_SIDE
  canvas.height = AVATAR_SIDE
  canvas.getContext('2d').drawImage(image.source, x, y, side, side, 0, 0, AVATAR_SIDE, AVATAR_SIDE)
  image.release()
  const blob = await new Promise((resolve) => canvas.toBlob(resolve, 'image/jpeg', AVATAR_QUALITY))
  if (!blob || !blob.size) throw new Error('canvas toBlob returned empty')
  return new File([blob], `avatar-${now}.jpg`, { type: 'image/jpeg' })
}

function decode(file) {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file)
    const img = new Image()
    img.onload = () => resolve({ source: img, width: img.naturalWidth, height: img.naturalHeight, release: () => URL.revokeObjectURL(url) })
    img.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error('image decode failed'))
    }
    img.src = url
  })
}
