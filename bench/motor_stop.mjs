// motor_stop_latency: Stop All pressed on the ArduPilot motor test tab (the click event's time on the
// wall clock, performance.timeOrigin + event.timeStamp, taken by a page listener) to the running
// motor's zero command in the test vehicle's motor timeline (same clock), 30 times. Reference, same
// run: the same zero commands sent by a page script straight through the MAVLink service
// (stopAllMotors, as Stop does), from the script's own wall-clock time to the same timeline entry.
// Prints the medians; when the ratio misses 1.2 it also says where our time goes (the click's stamp to
// its first listener, that listener to the service's stopAllMotors, the service to the vehicle).
//
//   await motorStopFigure(webdriver, session)   // session: a launched program with STORE_HELPERS
import { join } from 'node:path';

import { median, report } from './report.mjs';

const REPO = new URL('..', import.meta.url).pathname;
const ROUNDS = 30;
const MOTORS = 4;
// A quad X: instance -> numbered motor.
const ORDER = { 1: 1, 2: 4, 3: 2, 4: 3 };
const SPIN_S = 8;
// The stop set repeats 100 and 200 ms after the press; the next round waits them out.
const SETTLE_MS = 350;
const AIM = 1.2;

export async function motorStopFigure(webdriver, session) {
  const { openLink } = await import(join(REPO, 'tests/peers/vehicle/vehicle.mjs'));
  const { addParamServer } = await import(join(REPO, 'tests/peers/vehicle/params.mjs'));
  const { addMotors } = await import(join(REPO, 'tests/peers/vehicle/motors.mjs'));
  const { until, sleep, typeInto, noOverlay } = webdriver;

  const link = await openLink({ transport: 'tcp', maxLifetimeMs: 10 * 60 * 1000 });
  try {
    const vehicle = link.addVehicle({ systemId: 1, identity: 'arducopter' });
    const server = addParamServer(vehicle, { set: 'copter' });
    const motors = addMotors(vehicle, { motors: MOTORS, order: ORDER, replaceRunning: true });
    const status = await session.value((port) => window.__e2eStores.connect('tcp', { host: '127.0.0.1', port }), link.address.port);
    if (status !== 'connected') throw new Error(`bench: motor_stop: could not connect (${status})`);
    await until('the whole parameter set', () => session.value((count) => {
      const p = window.__e2eStores.store('parameters');
      return p.isComplete && !p.loading && p.params.length === count;
    }, server.params().length), 30000);
    await noOverlay(session);
    await session.clickOn('[data-nav=basicConfig]');
    await session.clickOn("button[@role='tab']", { text: 'Motor Test' });
    await session.waitFor('[data-test=basic-motor-test]');
    await session.executeScript(PAGE_SCRIPT);
    await typeInto(session, '[data-test=motor-test-throttle]', '5', { commit: false });
    await typeInto(session, '[data-test=motor-test-duration]', String(SPIN_S), { commit: false });

    // The first zero command for instance 1 the vehicle took at or after a wall-clock time.
    const zeroAfter = (at) => until('the zero command on the vehicle', () => motors.timeline.find((e) => e.event === 'stop' && e.motor === 1 && e.at >= at - 1) ?? null, 5000);

    const ours = [];
    const reference = [];
    const parts = [];
    for (let round = 0; round < ROUNDS; round++) {
      await session.clickOn('[data-motor="1"]');
      await session.waitFor('[data-test=motor-test-confirm]');
      await session.clickOn('[data-test=motor-test-props-off]');
      await session.clickOn('[data-test=motor-test-spin]');
      await until('motor 1 spinning', () => motors.spinning().some((m) => m.motor === 1), 5000);
      await noOverlay(session);
      await session.clickOn('[data-test=motor-test-stop-all]');
      const press = await until('the Stop click seen', () => session.value(() => window.__benchMotorStop.lastClick()), 5000);
      const zero = await zeroAfter(press.stamp);
      ours.push(zero.at - press.stamp);
      parts.push({ dispatch: press.heard - press.stamp, handler: press.called - press.heard, wire: zero.at - press.called });
      await sleep(SETTLE_MS);

      const sentAt = await session.value((count) => window.__benchMotorStop.sendStop(count), MOTORS);
      reference.push((await zeroAfter(sentAt)).at - sentAt);
      await sleep(SETTLE_MS);
    }

    const oursMs = median(ours);
    const referenceMs = median(reference);
    report('motor_stop_latency', oursMs, referenceMs, 'ms', 2);
    if (oursMs / referenceMs > AIM) {
      const part = (key) => median(parts.map((p) => p[key])).toFixed(2);
      console.log(`bench: motor_stop_latency: misses ${AIM}; our median split: click stamp to its first listener ${part('dispatch')} ms, ` +
        `listener to the service's stopAllMotors ${part('handler')} ms, service to the vehicle's timeline ${part('wire')} ms`);
    }
    await session.value(() => window.__e2eStores.disconnect());
  } finally {
    await link.close();
  }
}

const PAGE_SCRIPT = `
window.__benchMotorStop = (() => {
  const now = () => performance.timeOrigin + performance.now()
  let last = null
  // Where the time of a press goes: the click's stamp, its first listener, the service's call.
  const service = window.__e2eStores.store('connection').mavlink
  const stopAllMotors = service.stopAllMotors
  service.stopAllMotors = function (...args) {
    if (last && last.called === null) last.called = now()
    return stopAllMotors.apply(this, args)
  }
  document.addEventListener('click', (event) => {
    if (event.target.closest?.('[data-test=motor-test-stop-all]')) last = { stamp: performance.timeOrigin + event.timeStamp, heard: now(), called: null }
  }, true)
  return {
    lastClick() {
      if (!last || last.called === null) return null
      const press = last
      last = null
      return press
    },
    sendStop(count) {
      const at = performance.timeOrigin + performance.now()
      window.__e2eStores.store('connection').mavlink.stopAllMotors(count, { first: 1 })
      return at
    },
  }
})()
`;
