// Bluetooth LE serial links over BlueZ: a small central of our own on the
// system D-Bus (libdbus-1), and the `ble` commands on top of it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framework/app.h"
#include "state.h"

struct DBusMessage;

namespace pellan {

// --- the BlueZ layer ------------------------------------------------------------

namespace bluez {

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// What BlueZ knows of one device, kept current from its signals.
struct DeviceInfo {
  std::string path;     // the device's object path: its identifier
  std::string adapter;  // the adapter's object path
  std::string address;  // "AA:BB:CC:DD:EE:FF"
  std::string name;     // Name, else an Alias the user gave it; "" when it has none
  std::optional<std::int16_t> rssi;
  std::vector<std::string> uuids;  // lower-case 128-bit text, in BlueZ's order
  std::vector<std::pair<std::string, Bytes>> service_data;
  std::vector<std::pair<std::uint16_t, Bytes>> manufacturer_data;
  bool connected = false;
  bool services_resolved = false;
};

// One event of the adapter's stream.
struct Event {
  enum class Kind {
    DeviceDiscovered,
    DeviceUpdated,  // RSSI, name and the other properties
    ManufacturerData,
    ServiceData,
    Services,
    DeviceConnected,
    DeviceDisconnected,
    DeviceRemoved,
    AdapterChanged,
  };
  Kind kind;
  std::string path;
};

struct Characteristic {
  std::string path;
  std::string uuid;
  std::string service_path;
  std::string service_uuid;
  std::vector<std::string> flags;  // BlueZ's names: "write", "write-without-response", "notify", ...
  std::optional<std::uint16_t> mtu;

  bool writes() const;
  bool writes_without_response() const;
  bool notifies() const;  // notify or indicate
};

class Bus;

// A central on its own private connection, bound to the machine's first adapter.
// Not for use by several threads at once.
class Central {
 public:
  // Connects, subscribes to BlueZ's signals and takes the first adapter; the texts
  // say what to do ("No Bluetooth adapter found", "... powered off: turn Bluetooth on ...").
  static Result<std::unique_ptr<Central>> open();
  ~Central();
  Central(const Central&) = delete;
  Central& operator=(const Central&) = delete;

  const std::string& adapter() const { return adapter_; }
  bool powered() const;
  // Fails when the adapter is off; every advertising device is reported, without a service filter.
  fw::Status start_discovery();
  void stop_discovery();  // failures are ignored

  // The next event within timeout; nothing when none came or the stream has ended.
  std::optional<Event> next_event(std::chrono::milliseconds timeout);
  // The bus connection or BlueZ itself is gone: no more events will come.
  bool ended() const { return ended_; }
  std::optional<DeviceInfo> device(const std::string& path) const;

  // Connects and waits until BlueZ has resolved the device's services, at most resolve_limit.
  fw::Status connect(const std::string& device, const Clock& now, std::chrono::milliseconds resolve_limit);
  Result<std::vector<Characteristic>> characteristics(const std::string& device);
  void disconnect(const std::string& device);  // failures are ignored

  struct Objects;

 private:
  Central() = default;
  void take(DBusMessage* message);
  void drain();

  std::unique_ptr<Bus> bus_;
  std::string adapter_;
  std::unique_ptr<Objects> objects_;
  std::vector<Event> pending_;
  std::size_t next_pending_ = 0;
  bool ended_ = false;
};

// The notifications of one characteristic, on a connection of their own.
class NotificationStream {
 public:
  static Result<std::unique_ptr<NotificationStream>> open(const std::string& device, const std::string& characteristic);
  ~NotificationStream();
  NotificationStream(const NotificationStream&) = delete;
  NotificationStream& operator=(const NotificationStream&) = delete;

  fw::Status subscribe();  // StartNotify
  enum class Next { Data, Idle, Ended };
  // Data fills value; Ended once the device has gone (disconnected, removed, BlueZ stopped).
  Next next(std::chrono::milliseconds timeout, Bytes& value);
  void disconnect_device();  // failures are ignored

 private:
  NotificationStream() = default;
  std::unique_ptr<Bus> bus_;
  std::string device_, characteristic_;
};

}  // namespace bluez

// --- serial profiles ------------------------------------------------------------

struct BleUartProfile {
  std::string_view name;
  std::string_view service_uuid;
  std::string_view write_uuid;
  std::string_view notify_uuid;
  std::size_t chunk_size;
};

// The four known serial profiles, in the order they are tried.
const std::vector<BleUartProfile>& ble_devices();

// The device an event of the adapter's stream names, if any.
std::optional<std::string> event_id(const bluez::Event& event);

struct ProfileMatch {
  const BleUartProfile* profile;
  bluez::Characteristic write;
  bluez::Characteristic notify;
};
// The first profile whose service holds both its characteristics. Inside it the
// roles follow the flags (modules differ on which Nordic characteristic is which);
// a characteristic that both writes and notifies keeps the role the table gives it.
std::optional<ProfileMatch> match_profile(const std::vector<bluez::Characteristic>& characteristics);

// A write piece fits the link's MTU when BlueZ reports one (3 bytes of ATT header).
std::size_t write_chunk(std::size_t profile_chunk, std::optional<std::uint16_t> mtu);
std::vector<std::size_t> piece_sizes(std::size_t total, std::size_t chunk);

// --- commands ---------------------------------------------------------------------

inline constexpr std::chrono::milliseconds kPreferredSearchLimit{15000};
inline constexpr std::chrono::milliseconds kServicesResolveLimit{20000};
inline constexpr std::chrono::milliseconds kScanEventWait{250};
inline constexpr std::chrono::milliseconds kNotificationWait{500};

struct BleTiming {
  bluez::Clock now = [] { return std::chrono::steady_clock::now(); };
  std::chrono::milliseconds preferred_limit = kPreferredSearchLimit;
  std::chrono::milliseconds resolve_limit = kServicesResolveLimit;
};

// Picker mode (no preferred identifier, or only white space) or preferred mode;
// the result is a BleOpenResult. Blocks until a device is linked or the call fails.
Result<Json> ble_connect(fw::EventSink& events, DesktopState& state, const std::optional<std::string>& preferred,
                         const BleTiming& timing = {});
// Connects the chosen device, matches its profile, stores the link and starts its thread.
Result<Json> connect_peripheral(fw::EventSink& events, DesktopState& state, bluez::Central& central,
                                const std::string& device_id, const std::string& scanned_name,
                                const BleTiming& timing = {});
// Answer a pending device choice; without one they do nothing.
void ble_select_device(DesktopState& state, const std::string& device_id);
void ble_cancel_select(DesktopState& state);
// Queued on the link's writer: calls are written whole, one after another, in the order they came.
void ble_write(DesktopState& state, const std::string& conn_id, const Bytes& data, fw::ReplyPtr reply);
void ble_close(DesktopState& state, const std::string& conn_id);

// The connected device as a link record holds it: its own connection for writes
// and the disconnect, and the writer that keeps one link's writes apart.
class BlePeripheral : public std::enable_shared_from_this<BlePeripheral> {
 public:
  static Result<std::shared_ptr<BlePeripheral>> open(const std::string& device);
  ~BlePeripheral();
  BlePeripheral(const BlePeripheral&) = delete;
  BlePeripheral& operator=(const BlePeripheral&) = delete;

  // All pieces of one call before any piece of the next; done gets the first failure.
  void write(std::string characteristic, Bytes data, std::size_t chunk, bool with_response,
             std::function<void(fw::Status)> done);
  void disconnect();  // failures are ignored

  struct Writer;

 private:
  BlePeripheral() = default;
  fw::Status write_now(const std::string& characteristic, const Bytes& data, std::size_t chunk, bool with_response);

  std::unique_ptr<bluez::Bus> bus_;
  std::string device_;
  std::shared_ptr<Writer> writer_;
};

}  // namespace pellan
