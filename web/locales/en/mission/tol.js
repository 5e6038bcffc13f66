// The takeoff and landing sequences (mission.tol.*).
export default {
  title: 'Takeoff / Landing',
  presetCopterSmall: 'Small Copter',
  presetCopterLarge: 'Large Copter',
  presetPlaneSmall: 'Small Plane',
  presetPlaneLarge: 'Large Plane',
  presetVtol: 'VTOL',
  applyTakeoff: 'Insert Takeoff',
  applyLanding: 'Append Landing',
  addBoth: 'Add Takeoff + Landing',
  takeoffPresent: 'Takeoff sequence present',
  landingPresent: 'Landing sequence present',
  applyFrameAll: 'Apply to All',
  clickMapHint: 'Click map to set landing point',
  noHomeWarn: 'Please set Home first (click "Set Home" in toolbar or right-click map)',
  noApproach: 'No approach direction: the mission needs a leg before the landing point, or Home away from it',
}
