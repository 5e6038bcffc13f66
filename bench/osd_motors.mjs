// The OSD editor and the motor test in the real window, one launch for both measurements:
//
// - osd_drag_frame_time: one element of a 50-item HD screen dragged across the grid by the harness's
//   pointer drag, frame-time median against the idle page (./osd_drag.mjs).
// - motor_stop_latency: Stop pressed to the running motor's zero command in the test vehicle's log,
//   against the same command sent by a page script through the MAVLink service (./motor_stop.mjs).
//
// Standalone: node bench/osd_motors.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { osdDragFigure } from './osd_drag.mjs';
import { motorStopFigure } from './motor_stop.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const WINDOW = { width: 1280, height: 800 };

export async function osdMotorsFigures() {
  const webdriver = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const app = await webdriver.launch();
  try {
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await session.executeScript(webdriver.STORE_HELPERS);
    await osdDragFigure(webdriver, session);
    await motorStopFigure(webdriver, session);
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await osdMotorsFigures();
