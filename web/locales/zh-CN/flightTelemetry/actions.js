// Texts of the flight actions panel (actionsPanel.*, preflight.*, the arm and mode texts).
export default {
  actionsPanel: {
    doActionConfirm: '确认执行“{action}”？',
  },
  preflight: {
    needGpsFix: '无法执行“{action}”：需要 GPS 3D 定位（当前：{fix}）。请等待 GPS 定位后重试。',
    needHome: '无法执行“{action}”：未设置家位置。请在 GPS 良好时解锁一次，或点击“设置家”来建立家位置。',
  },
  modeNotTaken: '飞行器未在 3 秒内切换到 {mode} 模式，仍报告 {current}。',
  guidedNotTaken: '飞行器未在 3 秒内切换到引导模式，因此未发送“{action}”。',
}
