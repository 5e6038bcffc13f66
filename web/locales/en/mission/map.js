// The planning map: tooltips, legend and map buttons (mission.map.*).
export default {
  map: {
    home: 'Home',
    vehicle: 'Vehicle',
    rally: 'Rally {n}',
    fence: 'Fence {n}',
    alt: 'Alt: {alt}m',
    radius: 'R: {radius}m',
    cmdNumber: 'CMD {command}',
    fitAll: 'Fit all waypoints',
    centerVehicle: 'Center on vehicle',
    altProfile: 'Alt Profile',
    legend: {
      waypoint: 'Waypoint',
      loiterUnlim: 'Loiter Unlimited',
      takeoff: 'Takeoff',
      land: 'Land',
      rtl: 'RTL',
    },
  },
}
