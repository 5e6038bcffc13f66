// The telemetry recorder as the connection store drives it: switched on with the link's hooks when a
// MAVLink link comes up in the desktop shell, off when the link goes down. It does not write a log
// yet, so it registers nothing with the hooks and `stop` has no log path to give.
import { reactive } from 'vue'

export const tlogRecorder = reactive({
  recording: false,
  filePath: null,
  bytesWritten: 0,

  async start() {
    if (this.recording) return
    this.bytesWritten = 0
    this.recording = true
  },

  async stop() {
    if (!this.recording) return null
    this.recording = false
    this.filePath = null
    return null
  },
})

export default tlogRecorder
