// Pictures of the vehicle types, drawn by tools/draw_vehicles.mjs; the build hashes them under /assets/.
const PICTURES = {
  copter: new URL('../assets/vehicles/copter.png', import.meta.url).href,
  plane: new URL('../assets/vehicles/plane.png', import.meta.url).href,
  rover: new URL('../assets/vehicles/rover.png', import.meta.url).href,
  heli: new URL('../assets/vehicles/heli.png', import.meta.url).href,
}

// null for a type without a picture.
export function vehiclePictureUrl(type) {
  return Object.hasOwn(PICTURES, type) ? PICTURES[type] : null
}
