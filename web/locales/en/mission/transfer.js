// Transfers of the mission, fence and rally points with the vehicle.
export default {
  transfer: {
    downloadTimeout: 'Download timeout — no response from FC',
    fenceDownloadTimeout: 'Fence download timeout',
    rallyDownloadTimeout: 'Rally download timeout',
    itemTimeout: 'Download timeout — item request not answered',
    uploadTimeout: 'Upload timeout — FC did not request items',
    fenceUploadTimeout: 'Fence upload timeout',
    rallyUploadTimeout: 'Rally upload timeout',
    stoppedRequesting: 'Upload timeout — FC stopped requesting items',
    clearTimeout: 'Clear timeout — FC did not acknowledge',
    rejected: 'Mission {name}',
    cancelled: 'Mission operation cancelled by user',
    uploadCancelled: 'Mission upload cancelled',
    linkLost: 'Link lost — the transfer with the FC was stopped',
    busy: 'Another transfer with the FC is running',
    noItems: 'No mission items to upload',
    noFence: 'No fence points to upload',
    noRally: 'No rally points to upload',
    fenceNeedsHome: 'The fence circle is centred on home, and no home is set',
    stepFailed: '{step}: {error}',
    step: {
      mission: 'Mission',
      fence: 'Fence',
      rally: 'Rally points',
    },
  },
  toast: {
    downloadOk: 'Downloaded from FC',
    uploadOk: 'Uploaded to FC',
    clearOk: 'FC mission cleared',
  },
}
