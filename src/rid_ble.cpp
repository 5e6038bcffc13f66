#include "rid_ble.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <system_error>
#include <thread>

#include "framework/text.h"

namespace pellan {

namespace {

using Status = fw::Status;

using fw::lower;

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
  return text;
}

bool is_remote_id_uuid(const std::string& uuid) { return lower(uuid) == kRemoteIdServiceUuid; }

bool names_a_device(bluez::Event::Kind kind) {
  using K = bluez::Event::Kind;
  return kind == K::DeviceDiscovered || kind == K::DeviceUpdated || kind == K::ManufacturerData ||
         kind == K::ServiceData || kind == K::Services;
}

using Emit = std::function<void(std::string_view, Json)>;

// Runs until the flag is cleared (no error) or the scan cannot go on (its text).
Status scan_loop(const Emit& emit, const std::atomic<bool>& scanning) {
  auto central = bluez::Central::open();
  if (!central) return fw::err(central.error());
  auto& c = **central;
  // Broadcasters put 0xFFFA in their service data, seldom in the service list a discovery
  // filter matches: the scan takes every advertisement and the check below picks ours.
  if (auto started = c.start_discovery(); !started) return fw::err(started.error());
  while (scanning.load()) {
    auto event = c.next_event(kRidScanEventWait);
    if (!event) {
      if (c.ended()) return fw::err("Bluetooth stopped during the Remote ID scan: turn Bluetooth on and start the scan again");
      continue;
    }
    if (!names_a_device(event->kind)) continue;
    auto device = c.device(event->path);
    if (!device || !advertises_remote_id(*device)) continue;
    emit("ridble:data", rid_advertisement(*device));
  }
  c.stop_discovery();
  return fw::ok();
}

}  // namespace

// The scanner thread; releasing it stops the scan and waits for the thread's end.
class RidBleScanner {
 public:
  RidBleScanner(fw::EventSink& events, Guarded<RidBleRuntime>& runtime, RunningFlag scanning)
      : scanning_(std::move(scanning)) {
    try {
      thread_ = std::thread(&RidBleScanner::run, std::ref(events), std::ref(runtime), scanning_, quiet_);
    } catch (const std::system_error&) {
      std::fprintf(stderr, "failed to spawn thread\n");
      std::abort();
    }
  }
  // A scanner told to stop has nothing more to say; at exit the window's event channel is
  // gone before the back end's state, so the thread stays quiet from here on.
  ~RidBleScanner() {
    quiet_->store(true);
    scanning_->store(false);
    if (thread_.joinable()) thread_.join();
  }
  RidBleScanner(const RidBleScanner&) = delete;
  RidBleScanner& operator=(const RidBleScanner&) = delete;

 private:
  static void run(fw::EventSink& sink, Guarded<RidBleRuntime>& runtime, RunningFlag scanning,
                  std::shared_ptr<std::atomic<bool>> quiet) {
    auto emit = [&](std::string_view event, Json payload) {
      if (!quiet->load()) sink.emit(event, std::move(payload));
    };
    auto ended = scan_loop(emit, *scanning);
    if (quiet->load()) return;
    if (!ended) emit("ridble:error", Json(ended.error()));
    // A scan that ended by itself leaves the scanner stopped, so the next start scans afresh.
    std::lock_guard lock(runtime.mutex);
    auto& r = runtime.value;
    if (r.scan_flag == scanning) {
      r.scan_flag->store(false);
      r.scan_flag = nullptr;
      r.running = false;
    }
  }

  RunningFlag scanning_;
  std::shared_ptr<std::atomic<bool>> quiet_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

bool advertises_remote_id(const bluez::DeviceInfo& device) {
  return std::any_of(device.uuids.begin(), device.uuids.end(), is_remote_id_uuid) ||
         std::any_of(device.service_data.begin(), device.service_data.end(),
                     [](const auto& entry) { return is_remote_id_uuid(entry.first); });
}

Json rid_advertisement(const bluez::DeviceInfo& device) {
  Json uuids = Json::array();
  for (const auto& u : device.uuids) uuids.push_back(lower(u));
  Json service_data = Json::array();
  for (const auto& [uuid, data] : device.service_data) service_data.push_back(Json{{"uuid", lower(uuid)}, {"data", data}});
  Json manufacturer = nullptr;
  if (!device.manufacturer_data.empty()) {
    const auto& [company, data] = device.manufacturer_data.front();
    Bytes bytes{static_cast<std::uint8_t>(company & 0xff), static_cast<std::uint8_t>(company >> 8)};
    bytes.insert(bytes.end(), data.begin(), data.end());
    manufacturer = bytes;
  }
  return Json{{"id", device.path},
              {"address", upper(device.address)},
              {"rssi", device.rssi ? Json(*device.rssi) : Json(nullptr)},
              {"localName", device.name.empty() ? Json(nullptr) : Json(device.name)},
              {"serviceUuids", std::move(uuids)},
              {"serviceData", std::move(service_data)},
              {"manufacturerData", std::move(manufacturer)}};
}

namespace {

Json ble_status(bool running, const char* state) { return Json{{"running", running}, {"state", state}}; }

}  // namespace

Json ridble_start(fw::EventSink& events, DesktopState& state) {
  auto& runtime = state.rid_ble_runtime;
  std::shared_ptr<RidBleScanner> previous;
  {
    std::lock_guard lock(runtime.mutex);
    if (runtime.value.running) return ble_status(true, "running");
    previous = std::move(runtime.value.thread);
  }
  // A stopped scanner winds down within one event wait; only one scans at a time.
  previous.reset();
  RunningFlag scanning = new_running_flag();
  std::lock_guard lock(runtime.mutex);
  runtime.value.scan_flag = scanning;
  runtime.value.running = true;
  runtime.value.thread = std::make_shared<RidBleScanner>(events, runtime, scanning);
  return ble_status(true, "starting");
}

Json ridble_stop(DesktopState& state) {
  std::lock_guard lock(state.rid_ble_runtime.mutex);
  auto& r = state.rid_ble_runtime.value;
  if (auto flag = std::exchange(r.scan_flag, nullptr)) flag->store(false);
  r.running = false;
  return ble_status(false, "stopped");
}

Json ridble_status(DesktopState& state) {
  std::lock_guard lock(state.rid_ble_runtime.mutex);
  bool running = state.rid_ble_runtime.value.running;
  return ble_status(running, running ? "running" : "stopped");
}

}  // namespace pellan
