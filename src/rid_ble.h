// Remote ID receiver for Bluetooth LE broadcasts: a background scan that
// reports each advertisement carrying the ASTM F3411 service (0xFFFA).
#pragma once

#include <chrono>
#include <string>

#include "ble.h"
#include "framework/app.h"
#include "state.h"

namespace pellan {

inline constexpr const char* kRemoteIdServiceUuid = "0000fffa-0000-1000-8000-00805f9b34fb";
inline constexpr std::chrono::milliseconds kRidScanEventWait{500};

// Starts the scanner thread unless one is running; its failures come as "ridble:error".
// A scan that ended by itself (no adapter, Bluetooth gone) no longer counts as running.
Json ridble_start(fw::EventSink& events, DesktopState& state);
// Tells the scanner to stop; it ends within one event wait.
Json ridble_stop(DesktopState& state);
Json ridble_status(DesktopState& state);

// The 0xFFFA service is listed among the device's services or keys its service data.
bool advertises_remote_id(const bluez::DeviceInfo& device);
// The "ridble:data" record of what BlueZ knows of the device.
Json rid_advertisement(const bluez::DeviceInfo& device);

}  // namespace pellan
