// What each vehicle selector button says.
const TYPES = new Set(['copter', 'plane', 'rover', 'sub', 'tracker'])

export function deviceButton(device, { t, te }) {
  const type = device.telemetry?.vehicleType || 'copter'
  const key = `vehicles.${type}`
  return {
    id: device.id,
    sysid: device.sysid,
    compid: device.compid,
    icon: `vehicle-${TYPES.has(type) ? type : 'copter'}`,
    label: `${te(key) ? t(key) : type} #${device.sysid}`,
    tooltip: `SysID: ${device.sysid}  CompID: ${device.compid}`,
  }
}
