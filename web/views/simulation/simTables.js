// The simulation page's fixed tables: vehicles, channels, baud rates, frame models, documentation.

export const VEHICLE_TYPES = Object.freeze(['copter', 'plane', 'rover', 'heli'])

export const FIRMWARE_CHANNELS = Object.freeze([
  { value: 'dev', labelKey: 'simulation.channelDev' },
  { value: 'stable', labelKey: 'simulation.channelStable' },
])

export const SERIAL6_BAUD_RATES = Object.freeze([9600, 19200, 38400, 57600, 115200, 230400, 460800, 921600])

// [value, description]; the value is also the label.
const rows = (list) => Object.freeze(list.map(([value, desc]) => Object.freeze({ value, desc })))

export const FRAME_MODELS = Object.freeze({
  copter: rows([
    ['+', 'Quad +'], ['quad', 'Quad X'], ['X', 'Quad X (alt)'], ['hexa', 'Hexacopter'], ['hexa-cwx', 'Hexa CW X'],
    ['hexa-dji', 'Hexa DJI'], ['octa', 'Octacopter'], ['octa-cwx', 'Octa CW X'], ['octa-dji', 'Octa DJI'],
    ['octa-quad', 'OctaQuad'], ['octa-quad-cwx', 'OctaQuad CW X'], ['tri', 'Tricopter'], ['y6', 'Y6'],
    ['djix20', 'DJI X20'], ['IrisRos', 'Iris ROS'], ['gazebo-iris', 'Gazebo Iris'], ['singlecopter', 'SingleCopter'],
    ['coaxcopter', 'CoaxCopter'], ['dodeca-hexa', 'DodecaHexa'], ['deca', 'Decacopter'], ['deca-cwx', 'Deca CW X'],
  ]),
  plane: rows([
    ['plane', 'Standard Plane'], ['quadplane', 'QuadPlane'], ['quadplane-tilttri', 'QP Tilt-Tri'],
    ['quadplane-tilttrivec', 'QP TiltTriVec'], ['quadplane-tilthvec', 'QP TiltHVec'], ['quadplane-tri', 'QP Tri'],
    ['quadplane-cl84', 'QP CL-84'], ['firefly', 'FireFly'], ['plane-elevon', 'Elevon'], ['plane-vtail', 'V-Tail'],
    ['plane-jet', 'Jet'], ['plane-tailsitter', 'TailSitter'],
  ]),
  rover: rows([
    ['rover', 'Standard Rover'], ['rover-skid', 'Skid-Steer'], ['rover-vectored', 'Vectored Thrust'],
    ['balancebot', 'Balance Bot'], ['sailboat', 'Sailboat'], ['sailboat-motor', 'Motor Sailboat'], ['motorboat', 'Motor Boat'],
  ]),
  heli: rows([
    ['heli', 'Traditional Heli'], ['heli-dual', 'Dual Heli'], ['heli-compound', 'Compound Heli'], ['heli-blade360', 'Blade 360'],
  ]),
})

export const DOCS_SITE = 'https://ardupilot.org'

export const DOC_LINKS = Object.freeze([
  { id: 'sitl', labelKey: 'simulation.docSitl', path: '/dev/docs/sitl-simulator-software-in-the-loop.html' },
  { id: 'sim-vehicle', labelKey: 'simulation.docSimVehicle', path: '/dev/docs/using-sitl-for-ardupilot-testing.html' },
  { id: 'params', labelKey: 'simulation.docParams', path: '/copter/docs/parameters.html' },
  { id: 'mavproxy', labelKey: 'simulation.docMavproxy', path: '/mavproxy/' },
])

// Limits of the number fields; the simulator reserves system id 255.
export const LIMITS = Object.freeze({
  speedup: { min: 1, max: 50 },
  instance: { min: 0, max: 9 },
  sysid: { min: 1, max: 254 },
  port: { min: 1, max: 65535 },
  heading: { min: 0, max: 360 },
  lat: { min: -90, max: 90 },
  lng: { min: -180, max: 180 },
})
