// Overlay texts of the quick-setup wizard: quickSetup.bitmasks.{param}.{bit}. The radio page labels its
// protocol boxes from the RC_PROTOCOLS block too.
export default {
  FENCE_TYPE: {
    0: 'Altitude ceiling',
    1: 'Circle around home',
    2: 'Polygon areas',
    3: 'Altitude floor',
  },
  RC_PROTOCOLS: {
    0: 'All protocols',
    1: 'PPM',
    2: 'iBUS',
    3: 'SBUS',
    4: 'SBUS, not inverted',
    5: 'DSM',
    6: 'SUMD',
    7: 'SRXL',
    8: 'SRXL2',
    9: 'CRSF (Crossfire, ELRS)',
    10: 'ST24',
    11: 'FPort',
    12: 'FPort2',
    13: 'Fast SBUS',
  },
}
