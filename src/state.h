// What every module shares: the value names, link ids and running flags, and the one managed
// record of the back end (link tables and service runtimes, each behind its own mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/app.h"

namespace pellan {

// The framework's values under the names every module uses.
using fw::Json;
using fw::Result;
using Bytes = std::vector<std::uint8_t>;

using RunningFlag = std::shared_ptr<std::atomic<bool>>;
inline RunningFlag new_running_flag() { return std::make_shared<std::atomic<bool>>(true); }

// Next identifier of a module: "1", "2", ... never reused while the program runs.
std::string next_id(std::atomic<std::uint64_t>& counter);

// A module's table of open links. Lock only for short operations; the table's
// lock comes before a link's own stream lock.
template <class Record>
struct LinkTable {
  std::mutex mutex;
  std::unordered_map<std::string, Record> links;

  void insert(const std::string& id, Record record) {
    std::lock_guard lock(mutex);
    links.insert_or_assign(id, std::move(record));
  }
  // Removes the record and clears its running flag; an unknown id is no error.
  std::optional<Record> close(const std::string& id) {
    std::optional<Record> removed;
    {
      std::lock_guard lock(mutex);
      auto it = links.find(id);
      if (it == links.end()) return std::nullopt;
      removed = std::move(it->second);
      links.erase(it);
    }
    if (removed->running) removed->running->store(false);
    return removed;
  }
  std::optional<Record> find(const std::string& id) {
    std::lock_guard lock(mutex);
    auto it = links.find(id);
    if (it == links.end()) return std::nullopt;
    return it->second;
  }
};

// Link records; their streams are defined by the link modules.
class SerialPort;
class BlePeripheral;
class TcpStream;
class UdpSocket;
class ReadWrite;

struct SerialConnection {
  std::shared_ptr<SerialPort> writer;
  RunningFlag running;
};

struct BleConnection {
  std::shared_ptr<BlePeripheral> peripheral;
  RunningFlag running;
  std::string write_char;
  std::size_t chunk_size = 20;
  bool write_with_response = false;
};

struct NetConnection {
  std::shared_ptr<TcpStream> stream;  // TCP
  std::shared_ptr<UdpSocket> socket;  // UDP
  RunningFlag running;
};

struct NtripConnection {
  std::shared_ptr<ReadWrite> stream;
  RunningFlag running;
};

// The Remote ID receivers' threads; defined by their modules. Releasing one
// stops its thread and waits for its end.
class RidNetworkReceiver;
class RidBleScanner;

struct RidNetworkRuntime {
  std::shared_ptr<UdpSocket> socket;
  RunningFlag running;  // the receiver thread clears it when it ends by itself
  std::optional<std::uint16_t> active_port;
  std::optional<std::string> active_multicast;
  std::shared_ptr<RidNetworkReceiver> receiver;
};

struct RidBleRuntime {
  RunningFlag scan_flag;
  std::shared_ptr<RidBleScanner> thread;
  bool running = false;  // the scanner clears it when its scan ends by itself
};

struct TlogRuntime {
  std::optional<std::filesystem::path> active_path;
};

struct UpdateRuntime {
  std::optional<std::filesystem::path> installer_path;
  std::optional<std::string> installer_version;
};

// The simulator's process, the write end of its input and where its threads report; defined by
// the simulator module.
class SitlProcess;
class SitlInput;
class SitlReports;
struct SitlRuntime {
  std::shared_ptr<SitlProcess> child;
  std::shared_ptr<SitlInput> input;
  // Made at the first use; its run number tells a watcher whether its run is still the latest.
  std::shared_ptr<SitlReports> reports;
};

// The link forwarder's shared parts; defined by its module.
namespace forwarder_detail {
struct StopFlag;
struct BackendLink;
struct BoundSocket;
struct ClientMap;
struct RemoteMap;
}  // namespace forwarder_detail

// A missing map counts as an empty one.
struct SitlForwarderRuntime {
  std::shared_ptr<forwarder_detail::StopFlag> stop_flag;
  std::shared_ptr<forwarder_detail::BackendLink> backend;
  std::shared_ptr<forwarder_detail::BoundSocket> udp_socket;
  std::shared_ptr<forwarder_detail::ClientMap> tcp_clients;
  std::shared_ptr<forwarder_detail::RemoteMap> udp_remotes;
  std::uint16_t tcp_port = 0;
  std::uint16_t udp_port = 0;
  bool running = false;
  bool tcp_enabled = false;
  bool udp_enabled = false;
};

template <class T>
struct Guarded {
  std::mutex mutex;
  T value;
};

struct DesktopState {
  std::atomic<std::uint64_t> next_serial_id{0};
  LinkTable<SerialConnection> serial_connections;
  std::atomic<std::uint64_t> next_ble_id{0};
  LinkTable<BleConnection> ble_connections;
  // The device picker's pending answer; set by the Bluetooth module.
  Guarded<std::optional<std::function<void(std::optional<std::string>)>>> ble_selection;
  std::atomic<std::uint64_t> next_net_id{0};
  LinkTable<NetConnection> net_connections;
  std::atomic<std::uint64_t> next_ntrip_id{0};
  LinkTable<NtripConnection> ntrip_connections;
  Guarded<RidNetworkRuntime> rid_network_runtime;
  Guarded<RidBleRuntime> rid_ble_runtime;
  Guarded<TlogRuntime> tlog_runtime;
  Guarded<UpdateRuntime> update_runtime;
  Guarded<SitlRuntime> sitl_runtime;
  Guarded<SitlForwarderRuntime> forwarder_runtime;
  std::atomic<bool> close_confirmed{false};
};

}  // namespace pellan
