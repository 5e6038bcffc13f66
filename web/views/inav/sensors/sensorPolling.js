// The sensors page's polling: which timers run at which periods for the graphs shown, and the timers
// themselves. One raw-IMU timer serves gyro, accelerometer and magnetometer at the shortest of their
// periods; every other shown group has a timer of its own.
//
//   const plan = pollPlan(shown, rates)   // [{ load: 'loadRawImu', period: 10, groups: ['gyro', 'accel', 'mag'] }, ...]
//   const poller = createSensorPoller({ service: mspService, onReply: (groups) => ... })
//   poller.start(plan)                     // replaces whatever ran before
//   poller.stop()
import { GROUPS, IMU_GROUPS, groupById, periodOf } from './sensorGroups.js'

const IMU_LOAD = 'loadRawImu'

const GLOBAL_TIMERS = {
  setInterval: (fn, ms) => setInterval(fn, ms),
  clearInterval: (id) => clearInterval(id),
}

// shown: group id → whether its graph is on (and its sensor there); rates: the period settings.
export function pollPlan(shown, rates) {
  const plan = []
  const imu = IMU_GROUPS.filter((id) => shown[id])
  if (imu.length) plan.push({ load: IMU_LOAD, period: Math.min(...imu.map((id) => periodOf(groupById(id), rates))), groups: imu })
  for (const group of GROUPS) {
    if (group.load !== IMU_LOAD && shown[group.id]) plan.push({ load: group.load, period: periodOf(group, rates), groups: [group.id] })
  }
  return plan
}

// service: has the plan's load operations; onReply(groups) runs after each answered request. A tick
// that finds its own request still out asks again as soon as that one ends, so a slow link is asked
// as fast as it answers and never holds two of one timer's requests. Failed requests are dropped.
export function createSensorPoller({ service, onReply, timers = GLOBAL_TIMERS }) {
  let running = []
  let generation = 0

  function start(plan) {
    stop()
    const current = generation
    running = plan.map((entry) => {
      const timer = { busy: false, due: false, id: null }
      const tick = () => {
        if (timer.busy) {
          timer.due = true
          return
        }
        timer.busy = true
        ask(entry.load).then(
          () => { if (current === generation) onReply(entry.groups) },
          () => {},
        ).finally(() => {
          timer.busy = false
          if (timer.due && current === generation) {
            timer.due = false
            tick()
          }
        })
      }
      timer.id = timers.setInterval(tick, entry.period)
      return timer
    })
  }

  function stop() {
    generation++
    for (const timer of running) timers.clearInterval(timer.id)
    running = []
  }

  function ask(load) {
    try {
      return Promise.resolve(service[load]())
    } catch (error) {
      return Promise.reject(error)
    }
  }

  return { start, stop }
}
