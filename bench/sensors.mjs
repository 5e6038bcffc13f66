// The setup pages of an ArduPilot or PX4 vehicle: the calibration frames the Sensors page puts on the
// link and how fast the Sensors and Basic configuration pages open on 1,200 parameters.
// Standalone: node bench/sensors.mjs
import { pathToFileURL } from 'node:url';

import { basicConfigFigures } from './basic_config.mjs';
import { sensorsFigures } from './sensors_page.mjs';

export async function setupPageFigures() {
  await sensorsFigures();
  await basicConfigFigures();
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  setupPageFigures().catch((error) => {
    console.error(error);
    process.exit(1);
  });
}
