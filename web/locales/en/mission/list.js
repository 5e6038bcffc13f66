// The waypoint list, the point lists and the editors' checks (mission.list.*).
export default {
  list: {
    editHint: 'Tip: double-click or right-click a waypoint to open this editor',
    cumulative: 'Dist (∑)',
    eta: "ETA {'@'} {speed}m/s",
    autoContinue: 'Auto Continue',
    bearing: '{deg}° {point}',
    frameTag: { msl: 'MSL', rel: 'REL', ter: 'TER' },
    compass: { N: 'N', NE: 'NE', E: 'E', SE: 'SE', S: 'S', SW: 'SW', W: 'W', NW: 'NW' },
    menu: {
      edit: 'Edit waypoint...',
      insertAbove: 'Insert waypoint above',
      insertBelow: 'Insert waypoint below',
      moveUp: 'Move up',
      moveDown: 'Move down',
      flyTo: 'Fly to this WP (FC)',
      delete: 'Delete',
      deleteSelected: 'Delete selected ({count})',
    },
    pleaseSelect: 'Please select…',
    invalidCount: '{count} required parameter(s) not selected',
  },
}
