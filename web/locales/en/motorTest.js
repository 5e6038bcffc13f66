// Texts of the motor test shared by the pages that spin motors: the confirmation, the results and
// why a test was refused or stopped.
export default {
  title: 'Motor Test',
  confirmTitle: 'Spin a motor',
  confirmTitleMotors: 'Spin the motors',
  question: 'Spin motor M{n} at {throttle}% for {duration}s?',
  questionAll: 'Spin all motors ({motors}) at once at {throttle}% for {duration}s?',
  questionSequence: 'Spin the motors one after another in the order {motors}, each at {throttle}% for {duration}s?',
  hold: 'Hold your vehicle down firmly!',
  propellersWarning: 'Remove all propellers before testing — motors will spin.',
  propellersOff: 'All propellers are removed and the vehicle is held down',
  highThrottleNote: 'The throttle is above {limit} %: the motor will spin hard.',
  highThrottle: 'I understand that the motor spins at {throttle} %',
  spin: 'Spin',
  results: {
    accepted: 'Accepted',
    denied: 'Denied by autopilot',
    noAnswer: 'No answer',
  },
  notices: {
    armed: 'The vehicle reports armed: motor tests are stopped and refused until it is disarmed.',
    offline: 'Not connected: a motor test needs the link to the vehicle.',
    invalid: 'Enter a throttle and a duration first.',
    linkLost: 'The link was lost during the test: the vehicle ends the spin itself once its duration is over.',
    hidden: 'The window was hidden, so the motor test was stopped.',
    close: 'The program is closing, so the motor test was stopped.',
  },
}
