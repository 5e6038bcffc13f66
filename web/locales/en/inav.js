// Texts of the INAV side; the INAV pages add theirs with their issue.
export default {
  connection: {
    firmwareIncompatible: {
      title: 'Unsupported INAV firmware',
      tooOld: 'This flight controller runs INAV {version}. This program supports INAV {min} up to below {max}: please update the firmware. The link will be closed.',
      tooNew: 'This flight controller runs INAV {version}, which is newer than this program supports (INAV {min} up to below {max}). Please update the program. The link will be closed.',
    },
  },
}
