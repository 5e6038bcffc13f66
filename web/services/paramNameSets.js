// ArduPilot parameter names with consequences beyond their value: those that take effect only after a
// reboot, those whose change alters which parameters exist, and those an import leaves alone unless
// asked (calibrations, statistics and stream rates belong to one airframe, not to a configuration).

const range = (from, to, make) => Array.from({ length: to - from + 1 }, (_, i) => make(from + i))
const letters = (from, to, make) => range(from.charCodeAt(0), to.charCodeAt(0), (c) => make(String.fromCharCode(c)))

// BATT, BATT2 to BATT9, BATTA to BATTG.
const BATTERY_PREFIXES = ['BATT', ...range(2, 9, (n) => `BATT${n}`), ...letters('A', 'G', (l) => `BATT${l}`)]
const perBattery = (...suffixes) => BATTERY_PREFIXES.flatMap((prefix) => suffixes.map((s) => `${prefix}_${s}`))

const RANGEFINDER_TYPES = ['RNGFND_TYPE', ...range(1, 9, (n) => `RNGFND${n}_TYPE`)]
const RELAY_FUNCTIONS = ['RELAY_FUNCTION', ...range(1, 6, (n) => `RELAY${n}_FUNCTION`)]

export const REBOOT_REQUIRED_PARAMS = new Set([
  'FRAME_CLASS', 'FRAME_TYPE', 'Q_ENABLE', 'QWIK_ENABLE', 'Q_ASSIST_ENABLE', 'Q_OPTIONS', 'Q_TRIM_PITCH', 'Q_M_PWM_TYPE',
  'Q_TAILSIT_ENABLE', 'Q_TILT_ENABLE', 'GPS_TYPE', 'GPS_TYPE2', 'BARO_ENABLE', 'COMPASS_ENABLE', 'FLOW_TYPE', 'VISO_TYPE',
  'RSSI_TYPE', ...RANGEFINDER_TYPES, 'RNGFNDX_TYPE', 'AVOID_ENABLE', 'FENCE_ENABLE', ...RELAY_FUNCTIONS,

  'SCR_ENABLE', 'SCR_HEAP_SIZE', 'SCR_DIR_DISABLE', 'SCR_THD_PRIORITY', 'SCR_SDEV_EN', 'SCR_SDEV1_PROTO', 'SCR_SDEV2_PROTO',
  'SCR_SDEV3_PROTO', 'FFT_ENABLE', 'FFT_SAMPLE_MODE', 'FFT_WINDOW_SIZE', 'FFT_WINDOW_OLAP', 'FFT_HMNC_FIT', 'FFT_NUM_FRAMES',
  'FFT_OPTIONS', 'VTX_ENABLE', 'INS_HNTCH_ENABLE', 'SOAR_ENABLE', 'BTN_ENABLE', 'QUICK_TUNE', 'ADSB_TYPE', 'ADSB_LIST_MAX',
  'AIS_TYPE', 'ARSPD_BUS', 'ARSPD2_BUS', 'ARMING_REQUIRE',

  ...perBattery('MONITOR', 'VOLT_PIN', 'CURR_PIN', 'I2C_BUS', 'I2C_ADDR', 'FL_FLTR'),

  ...range(1, 7, (n) => `BRD_SER${n}_RTSCTS`), 'BRD_SAFETY_DEFLT', 'BRD_SBUS_OUT', 'BRD_SAFETY_MASK', 'BRD_TYPE',
  'BRD_IO_ENABLE', 'BRD_ALT_CONFIG', 'BRD_SD_MISSION', 'BRD_SD_FENCE', 'BRD_IO_DSHOT', 'CAM1_FEEDBAK_PIN', 'CAM2_FEEDBAK_PIN',
  'CAN_P1_DRIVER', 'CAN_P2_DRIVER', 'CAN_P3_DRIVER', 'CAN_SLCAN_CPORT',

  ...['D1', 'D2', 'D3'].flatMap((d) => [
    `CAN_${d}_PROTOCOL`, `CAN_${d}_PROTOCOL2`, `CAN_${d}_UC_SER_EN`,
    ...['S1', 'S2', 'S3'].flatMap((s) => ['NOD', 'IDX', 'BD', 'PRO'].map((f) => `CAN_${d}_UC_${s}_${f}`)),
  ]),

  'COMPASS_PRIO1_ID', 'COMPASS_PRIO2_ID', 'COMPASS_PRIO3_ID', 'COMPASS_CUS_ROLL', 'COMPASS_CUS_PIT', 'COMPASS_CUS_YAW',
  'CUST_ROT_ENABLE', 'CUST_ROT1_ROLL', 'CUST_ROT1_PITCH', 'CUST_ROT1_YAW', 'CUST_ROT2_ROLL', 'CUST_ROT2_PITCH', 'CUST_ROT2_YAW',

  'DDS_ENABLE', 'DDS_UDP_PORT', 'DDS_DOMAIN_ID', 'DDS_TIMEOUT_MS', 'DDS_MAX_RETRY', 'DDS_IP1', 'DDS_IP2', 'DDS_IP3',
  'EFI_TYPE', 'EFI_THRLIN_COEF1', 'EFI_THRLIN_COEF2', 'EFI_THRLIN_COEF3', 'EFI_THRLIN_OFS',

  'EK2_ENABLE', 'EK2_ALT_SOURCE', 'EK2_HGT_DELAY', 'EK2_FLOW_DELAY', 'EK2_IMU_MASK', 'EK2_BCN_DELAY', 'EK2_MAG_MASK',
  'EK2_OGN_HGT_MASK', 'EK2_FLOW_USE', 'EK2_GSF_RUN_MASK', 'EK2_GSF_USE_MASK', 'EK2_GSF_RST_MAX', 'EK3_ENABLE',
  'EK3_HGT_DELAY', 'EK3_MAG_CAL', 'EK3_FLOW_DELAY', 'EK3_IMU_MASK', 'EK3_BETA_MASK', 'EK3_BCN_DELAY', 'EK3_MAG_MASK',
  'EK3_OGN_HGT_MASK', 'EK3_FLOW_USE', 'EK3_GSF_RUN_MASK', 'EK3_GSF_USE_MASK', 'EK3_GSF_RST_MAX', 'EK3_AFFINITY',

  ...range(1, 8, (n) => `FILT${n}_TYPE`), 'GEN_TYPE', 'GPS_RAW_DATA', 'GPS1_TYPE', 'GPS1_DELAY_MS', 'GPS1_COM_PORT',
  'GPS1_MB_TYPE', 'GPS2_TYPE', 'GPS2_DELAY_MS', 'GPS2_COM_PORT', 'GPS2_MB_TYPE', 'GPS_MB1_TYPE', 'GPS_MB2_TYPE',

  'INS_GYRO_RATE', 'INS4_TCAL_ENABLE', 'INS5_TCAL_ENABLE', 'INS_TCAL1_ENABLE', 'INS_TCAL2_ENABLE', 'INS_TCAL3_ENABLE',
  'INS_HNTC2_HMNCS', 'INS_HNTC2_REF', 'INS_HNTC2_OPTS', 'INS_HNTCH_HMNCS', 'INS_HNTCH_REF', 'INS_HNTCH_OPTS',
  'INS_LOG_BAT_CNT', 'INS_LOG_BAT_MASK', 'LGR_DEPLOY_PIN', 'LGR_WOW_PIN', 'LOG_MAX_FILES', 'MNT1_TYPE', 'MNT1_SYSID_DFLT',
  'MNT2_TYPE', 'MNT2_SYSID_DFLT',

  'NET_ENABLE', 'NET_NETMASK', 'NET_DHCP', 'NET_TESTS', 'NET_OPTIONS', ...range(0, 3, (n) => `NET_GWADDR${n}`),
  ...range(0, 3, (n) => `NET_IPADDR${n}`), ...range(0, 5, (n) => `NET_MACADDR${n}`),
  ...range(1, 4, (p) => ['TYPE', 'PROTOCOL', 'PORT', 'IP1', 'IP2', 'IP3'].map((f) => `NET_P${p}_${f}`)).flat(),
  ...range(0, 3, (n) => `NET_REMPPP_IP${n}`), ...range(0, 3, (n) => `NET_TEST_IP${n}`),

  'NTF_LED_LEN', 'OSD_TYPE', 'OSD_TYPE2', 'OSD_FONT', 'OSD_V_OFFSET', 'OSD_H_OFFSET', 'PLND_LAG', 'PLND_ORIENT',
  'RCMAP_ROLL', 'RCMAP_PITCH', 'RCMAP_THROTTLE', 'RCMAP_YAW', 'SCHED_LOOP_RATE',

  ...range(1, 9, (n) => [`SERIAL${n}_PROTOCOL`, `SERIAL${n}_BAUD`, `SERIAL${n}_OPTIONS`]).flat(),
  ...range(1, 32, (n) => `SERVO${n}_FUNCTION`), 'SERVO_GPIO_MASK', 'SERVO_BLH_MASK', 'SERVO_BLH_AUTO', 'SERVO_BLH_OTYPE',
  'SERVO_BLH_POLES', 'SERVO_BLH_3DMASK', 'SERVO_BLH_BDMASK', 'SERVO_BLH_RVMASK', 'SERVO_FTW_MASK',

  ...range(0, 6, (n) => ['RAW_SENS', 'EXT_STAT', 'RC_CHAN', 'RAW_CTRL', 'POSITION', 'EXTRA1', 'EXTRA2', 'EXTRA3', 'PARAMS', 'ADSB']
    .map((f) => `SR${n}_${f}`)).flat(),
  ...range(1, 9, (n) => [`TEMP${n}_TYPE`, `TEMP${n}_BUS`, `TEMP${n}_ADDR`]).flat(),
])

export const RELOAD_REQUIRED_PARAMS = new Set([
  'FRAME_CLASS', 'FRAME_TYPE', 'Q_ENABLE', 'QWIK_ENABLE', 'Q_TILT_ENABLE', 'Q_TAILSIT_ENABLE', 'Q_ASSIST_ENABLE', 'Q_OPTIONS',
  'GPS_TYPE', 'GPS_TYPE2', 'COMPASS_ENABLE', 'BARO_ENABLE', 'FLOW_TYPE', 'VISO_TYPE', ...RANGEFINDER_TYPES, 'MNT1_TYPE',
  'MNT2_TYPE', 'AVOID_ENABLE', 'FENCE_ENABLE', ...perBattery('MONITOR'), ...RELAY_FUNCTIONS, 'EK3_ENABLE', 'RSSI_TYPE',
  'VTX_ENABLE', 'SCR_ENABLE', 'FFT_ENABLE', 'INS_HNTCH_ENABLE', 'SOAR_ENABLE', 'BTN_ENABLE', 'QUICK_TUNE',
])

// Tried in order; the first category with a pattern matching the whole name is the name's.
export const IMPORT_SKIP_CATEGORIES = Object.freeze([
  {
    id: 'calibration',
    patterns: [
      /^COMPASS_OFS(2|3)?_[XYZ]$/, /^COMPASS_DIA(2|3)?_[XYZ]$/, /^COMPASS_ODI(2|3)?_[XYZ]$/, /^COMPASS_MOT(2|3)?_[XYZ]$/,
      /^COMPASS_DEV_ID\d*$/, /^COMPASS_PRIO\d_ID$/, /^INS_ACC\d?OFFS_[XYZ]$/, /^INS_ACC\d?SCAL_[XYZ]$/, /^INS_GYR\d?OFFS_[XYZ]$/,
      /^INS_ACC\d?_ID$/, /^INS_GYR\d?_ID$/, /^INS_TCAL\d_.+$/, /^AHRS_TRIM_[XYZ]$/, /^ARSPD\d*_OFFSET$/, /^ARSPD\d*_RATIO$/,
      /^BARO\d*_GND_PRESS$/, /^GND_ABS_PRESS\d*$/, /^GND_TEMP$/,
    ],
  },
  { id: 'rcCalibration', patterns: [/^RC\d+_MIN$/, /^RC\d+_MAX$/, /^RC\d+_TRIM$/, /^RC\d+_DZ$/, /^RC\d+_REVERSED$/] },
  {
    id: 'statistics',
    patterns: [/^STAT_.+$/, /^SYSID_SW_MREV$/, /^SYSID_SW_TYPE$/, /^SYSID_THISMAV$/, /^FORMAT_VERSION$/, /^MIS_TOTAL$/, /^FENCE_TOTAL$/, /^RALLY_TOTAL$/],
  },
  { id: 'streamRates', patterns: [/^SR\d_[A-Z0-9_]+$/] },
])

// The id of the first skip category the name falls in, or null.
export function getImportSkipCategory(name) {
  return IMPORT_SKIP_CATEGORIES.find((category) => category.patterns.some((p) => p.test(name)))?.id ?? null
}
