// Onboard logs in the real window, one launch for every measurement of the group:
//
// - logs_download_921600 (and at 1 % and 5 % loss): a 4 MB log through the relay shaped to 921,600
//   baud, against the link's ideal rate; logs_download_tcp: a 64 MB log over TCP against a bare log
//   client on the same vehicle, same run (./logs_download.mjs).
// - dataflash_parse: the parser worker's MB/s against a plain C parser on the same 256 MB file;
//   dataflash_1g2: a 1.2 GB log opened from disk: memory growth against the result's column bytes,
//   page timer lateness, parse time (./dataflash.mjs).
//
// Standalone: node bench/logs.mjs
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

import { dataflashFigures } from './dataflash.mjs';
import { logsDownloadFigures } from './logs_download.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const WINDOW = { width: 1280, height: 800 };

export async function logsFigures() {
  const webdriver = await import(join(REPO, 'tests/e2e/webdriver.mjs'));
  const app = await webdriver.launch();
  try {
    const { session } = app;
    await session.setWindowRect(WINDOW);
    await session.executeScript(webdriver.STORE_HELPERS);
    await logsDownloadFigures(webdriver, session);
    await dataflashFigures(webdriver, app);
  } catch (err) {
    err.message += `\n--- driver log ---\n${app.driver.log().slice(-4000)}`;
    throw err;
  } finally {
    await app.close();
  }
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) await logsFigures();
