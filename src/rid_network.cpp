#include "rid_network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "framework/text.h"
#include "framework/unique_fd.h"
#include "network.h"

namespace pellan {

namespace {

using fw::UniqueFd;

constexpr std::size_t kDatagramBufferSize = 2048;
constexpr int kReadTimeoutMs = 250;
// A busy field sends thousands of small datagrams a second: room for a reader that is not
// scheduled for a while. The kernel caps it; failing to grow it leaves the default.
constexpr int kReceiveBufferBytes = 4 << 20;

using fw::os_error;

bool is_read_timeout(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINTR; }

bool blank(const std::string& text) { return text.find_first_not_of(" \t\n\v\f\r") == std::string::npos; }

Json or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// The receiver thread and the wake-up that ends its wait at once, so stopping
// (and binding the same port again) need not sit out the read time-out.
class RidNetworkReceiver {
 public:
  RidNetworkReceiver(fw::EventSink& events, UniqueFd socket, RunningFlag running)
      : wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), running_(std::move(running)) {
    try {
      thread_ = std::thread(&RidNetworkReceiver::receive, std::ref(events), std::move(socket), running_, wake_.get(),
                            quiet_);
    } catch (const std::system_error&) {
      std::fprintf(stderr, "failed to spawn thread\n");
      std::abort();
    }
  }
  // Released without a stop only when the back end's state goes at exit, after the
  // window's event channel: the thread must not tell it anything then.
  ~RidNetworkReceiver() {
    quiet_->store(true);
    stop();
  }
  RidNetworkReceiver(const RidNetworkReceiver&) = delete;
  RidNetworkReceiver& operator=(const RidNetworkReceiver&) = delete;

  void stop() {
    running_->store(false);
    if (wake_.get() >= 0) {
      std::uint64_t one = 1;
      (void)!::write(wake_.get(), &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
  }

 private:
  static void receive(fw::EventSink& sink, UniqueFd socket, RunningFlag running, int wake,
                      std::shared_ptr<std::atomic<bool>> quiet) {
    auto emit = [&](std::string_view event, Json payload) {
      if (!quiet->load()) sink.emit(event, std::move(payload));
    };
    std::uint8_t buffer[kDatagramBufferSize];
    while (running->load()) {
      pollfd waits[2] = {{socket.get(), POLLIN, 0}, {wake, POLLIN, 0}};
      int ready = ::poll(waits, wake >= 0 ? 2 : 1, kReadTimeoutMs);
      if (ready == 0 || (ready < 0 && errno == EINTR) || (ready > 0 && waits[1].revents)) continue;
      if (ready < 0) {
        emit("ridnet:error", Json(os_error(errno)));
        break;
      }
      sockaddr_in sender{};
      socklen_t length = sizeof sender;
      ssize_t n = ::recvfrom(socket.get(), buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender),
                             &length);
      if (n < 0) {
        int e = errno;
        if (is_read_timeout(e)) continue;
        emit("ridnet:error", Json(os_error(e)));
        break;
      }
      char address[INET_ADDRSTRLEN] = "";
      ::inet_ntop(AF_INET, &sender.sin_addr, address, sizeof address);
      emit("ridnet:data",
                  Json{{"data", Bytes(buffer, buffer + n)},
                       {"rinfo", Json{{"address", address}, {"port", ntohs(sender.sin_port)}}}});
    }
    // A receiver that ended by itself no longer runs: the status says so and Start begins afresh.
    running->store(false);
    socket.reset();
    emit("ridnet:closed", nullptr);
  }

  UniqueFd wake_;
  RunningFlag running_;
  std::shared_ptr<std::atomic<bool>> quiet_ = std::make_shared<std::atomic<bool>>(false);
  std::thread thread_;
};

namespace {

// Takes the receiver out of the runtime and waits for its thread outside the lock.
void stop_receiver(DesktopState& state) {
  RidNetworkRuntime old;
  {
    std::lock_guard lock(state.rid_network_runtime.mutex);
    old = std::move(state.rid_network_runtime.value);
    state.rid_network_runtime.value = {};
  }
  if (old.running) old.running->store(false);
  if (old.receiver) old.receiver->stop();
}

}  // namespace

Result<Json> ridnet_start(fw::EventSink& events, DesktopState& state, const std::optional<RidNetworkConfig>& config) {
  stop_receiver(state);
  std::uint16_t port = config && config->port ? *config->port : kRidNetworkDefaultPort;
  std::optional<std::string> multicast;
  if (config && config->multicast && !blank(*config->multicast)) multicast = config->multicast;

  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fw::err(os_error(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fw::err(os_error(errno));
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
  timeval timeout{0, kReadTimeoutMs * 1000};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return fw::err(os_error(errno));
  int receive_buffer = kReceiveBufferBytes;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // A text that is no IPv4 address, or a refused join, leaves the receiver without the group.
  ip_mreq group{};
  if (multicast && ::inet_pton(AF_INET, multicast->c_str(), &group.imr_multiaddr) == 1) {
    group.imr_interface.s_addr = htonl(INADDR_ANY);
    ::setsockopt(fd.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof group);
  }
  UniqueFd reader(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (reader.get() < 0) return fw::err(os_error(errno));

  RunningFlag running = new_running_flag();
  auto socket = std::make_shared<UdpSocket>(fd.release());
  auto receiver = std::make_shared<RidNetworkReceiver>(events, std::move(reader), running);
  {
    std::lock_guard lock(state.rid_network_runtime.mutex);
    auto& r = state.rid_network_runtime.value;
    r.socket = std::move(socket);
    r.running = running;
    r.active_port = port;
    r.active_multicast = multicast;
    r.receiver = std::move(receiver);
  }
  return Json{{"port", port}, {"multicast", or_null(multicast)}};
}

Json ridnet_stop(DesktopState& state) {
  stop_receiver(state);
  return nullptr;
}

Json ridnet_status(DesktopState& state) {
  std::lock_guard lock(state.rid_network_runtime.mutex);
  const auto& r = state.rid_network_runtime.value;
  return Json{{"running", r.running && r.running->load()},
              {"port", r.active_port ? Json(*r.active_port) : Json(nullptr)},
              {"multicast", or_null(r.active_multicast)}};
}

}  // namespace pellan
