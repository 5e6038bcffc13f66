// The Sensors page's tab icons: small outline drawings, 18 × 18, used as masks in the text colour.
const svg = (body) => `<svg xmlns="http://www.w3.org/2000/svg" width="18" height="18" viewBox="0 0 18 18" fill="none" stroke="#000" stroke-width="1.5" stroke-linecap="round" stroke-linejoin="round">${body}</svg>`

export const TAB_ICONS = Object.freeze({
  // Three axes from one corner.
  accel: svg('<path d="M6 12V3M6 12h9M6 12l-4 4"/><path d="M4.5 4.5 6 3l1.5 1.5M13.5 10.5 15 12l-1.5 1.5"/>'),
  // A spirit level with its bubble.
  level: svg('<rect x="2" y="6.5" width="14" height="5" rx="2.5"/><circle cx="9" cy="9" r="1.2"/><path d="M6.5 6.5v5M11.5 6.5v5"/>'),
  // A compass rose.
  compass: svg('<circle cx="9" cy="9" r="7"/><path d="m11.8 6.2-1.6 4-4 1.6 1.6-4z"/>'),
  // A pressure gauge.
  baro: svg('<path d="M3.3 13.5a7 7 0 1 1 11.4 0"/><path d="m9 10 3-3.5"/><circle cx="9" cy="10" r="1"/><path d="M5 15.5h8"/>'),
  // A battery with a charge bar.
  battery: svg('<rect x="2" y="5.5" width="12.5" height="7" rx="1.5"/><path d="M16 8v2"/><path d="M4.5 8v2M7 8v2"/>'),
  // A propeller beside a magnet's field line.
  compassMot: svg('<circle cx="6" cy="9" r="1.3"/><path d="M6 7.7C5 5 5.5 3 6 3s1 2 0 4.7M6 10.3c1 2.7.5 4.7 0 4.7s-1-2 0-4.7"/><path d="M11 4.5c3 1 4 3 4 4.5s-1 3.5-4 4.5"/>'),
  // A speed controller with its three motor leads.
  esc: svg('<rect x="2" y="5" width="9" height="8" rx="1.5"/><path d="M11 7h5M11 9h5M11 11h5"/><path d="m5.5 7.5-1 2h2l-1 2"/>'),
  // A pitot tube in an air stream.
  airspeed: svg('<path d="M2 9h9a2 2 0 0 0 0-4"/><path d="M2 12.5h6"/><path d="M2 5.5h4"/><path d="M11 9v5.5"/>'),
})
