/*
 * Relays MAVLink traffic between one simulator on the loopback interface and ground stations on
 * TCP and UDP. start_forwarder puts the shared parts into the desktop state and starts detached
 * threads on them: a TCP listener, a reader per client, a UDP reader and the simulator's reader.
 * The simulator's bytes go out through broadcast; the other readers write to the simulator through
 * send_to_backend. A stop raises a flag that ends the waits, then gives the bound sockets a
 * limited time to close. Locks nest in one order: lifecycle, runtime state, client map, single
 * client.
 */
#include "sitl_forwarder.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <tuple>

#include "framework/text.h"
#include "framework/unique_fd.h"

namespace pellan {

namespace forwarder_detail {

using Clock = std::chrono::steady_clock;
using fw::UniqueFd;

constexpr std::uint8_t kMavlinkV1Start = 0xFE;
constexpr std::uint8_t kMavlinkV2Start = 0xFD;
// Bit in a v2 frame's third byte; when set, a signature follows the checksum and the frame is that
// much longer.
constexpr std::uint8_t kMavlinkSigned = 0x01;
// Header plus checksum, the length of a frame with no payload; complete_length adds the payload
// length from the frame's second byte.
constexpr std::size_t kMavlinkV1Overhead = 6 + 2;
constexpr std::size_t kMavlinkV2Overhead = 10 + 2;
constexpr std::size_t kMavlinkSignature = 13;

using fw::os_error;

// Nothing to read, no room to write, or a signal in between: the socket is still good and the call
// can be repeated.
bool is_wait(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

// --- threads ----------------------------------------------------------------------

struct ThreadCount {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
};
// Never destroyed: detached threads may still end after the program's statics are gone.
ThreadCount& thread_count() {
  static auto* count = new ThreadCount;
  return *count;
}

// Starts and stops of every forwarder, one at a time: the command thread and the simulator's exit
// watcher may both call them.
std::mutex& lifecycle_mutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}

// Runs body on a detached thread that counts as running until body and all it holds are gone.
template <class Body>
fw::Status spawn(Body body) {
  auto& count = thread_count();
  {
    // Counted before the thread exists, so wait_forwarder_threads cannot see zero while one is
    // about to start.
    std::lock_guard lock(count.mutex);
    ++count.running;
  }
  auto ended = [&count] {
    std::lock_guard lock(count.mutex);
    --count.running;
    count.changed.notify_all();
  };
  try {
    std::thread([body = std::move(body), ended]() mutable {
      {
        // Moving the body into this inner scope destroys its captures, bound sockets among them,
        // before ended() lowers the count.
        Body run = std::move(body);
        run();
      }
      ended();
    }).detach();
  } catch (const std::system_error& e) {
    // The thread that would have counted itself out did not start, so the count is put back here.
    ended();
    return fw::err(e.code().message());
  }
  return fw::ok();
}

// --- the stop signal --------------------------------------------------------------

// The forwarder's stop flag. Its event becomes readable on stop, so every wait of every thread
// returns at once; it also counts the bound sockets still open, for a restart to wait on.
struct StopFlag {
  explicit StopFlag(const ForwarderTiming& timing, UniqueFd event) : timing(timing), event(std::move(event)) {}

  bool stopped() const { return set.load(); }
  void raise() {
    // The flag goes first, because a thread woken by the event looks at the flag to learn why. The
    // event is not read back, so it stays readable and also ends waits that begin later.
    set.store(true);
    std::uint64_t one = 1;
    while (::write(event.get(), &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
  // The revents of fd, 0 after the wait with nothing ready, or -1 once stopped.
  int wait(int fd, short events, std::chrono::milliseconds limit) const {
    // With fd -1, poll gets the event's slot alone and p[1].revents stays 0. A limit of -1 ms
    // waits without end.
    pollfd p[2] = {{event.get(), POLLIN, 0}, {fd, events, 0}};
    int rc = ::poll(p, fd >= 0 ? 2 : 1, static_cast<int>(limit.count()));
    // Checked before the poll result, so a stop wins over bytes that are ready at the same moment.
    if (stopped()) return -1;
    return rc > 0 ? p[1].revents : 0;
  }
  // False when stopped before the time was up.
  bool sleep(std::chrono::milliseconds limit) const { return wait(-1, 0, limit) == 0 && !stopped(); }

  void hold() {
    std::lock_guard lock(mutex);
    ++bound;
  }
  void release() {
    std::lock_guard lock(mutex);
    --bound;
    released.notify_all();
  }
  void wait_released() {
    std::unique_lock lock(mutex);
    // Bounded, so a thread that is slow to let go of its socket delays a stop by release_wait at
    // most.
    released.wait_for(lock, timing.release_wait, [&] { return bound == 0; });
  }

  const ForwarderTiming timing;
  std::atomic<bool> set{false};
  UniqueFd event;
  std::mutex mutex;
  std::condition_variable released;
  int bound = 0;
};

// The listener or the UDP socket; its forwarder's stop waits for it to close.
struct BoundSocket {
  BoundSocket(UniqueFd fd, std::shared_ptr<StopFlag> owner) : fd(std::move(fd)), owner(std::move(owner)) {
    this->owner->hold();
  }
  ~BoundSocket() {
    // Closed before it is counted out: when wait_released sees zero, the descriptors are gone and
    // a restart can bind the port.
    fd.reset();
    owner->release();
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;

  UniqueFd fd;
  // Keeps the flag alive after the runtime has let go of it, since the destructor still reports to
  // it.
  std::shared_ptr<StopFlag> owner;
};

// --- addresses --------------------------------------------------------------------

struct Endpoint {
  sockaddr_storage storage{};
  socklen_t length = 0;

  static Endpoint from(const void* address, socklen_t length) {
    Endpoint e;
    // accept4 and recvfrom report an address's full length even when they had to cut it, so the
    // length is capped at the storage's size.
    e.length = std::min<socklen_t>(length, sizeof e.storage);
    std::memcpy(&e.storage, address, e.length);
    return e;
  }
  const sockaddr* address() const { return reinterpret_cast<const sockaddr*>(&storage); }
  bool is_v6() const { return storage.ss_family == AF_INET6; }
  const sockaddr_in& v4() const { return *reinterpret_cast<const sockaddr_in*>(&storage); }
  const sockaddr_in6& v6() const { return *reinterpret_cast<const sockaddr_in6*>(&storage); }

  std::uint16_t port() const { return ntohs(is_v6() ? v6().sin6_port : v4().sin_port); }
  std::string host() const {
    char text[INET6_ADDRSTRLEN] = {};
    if (is_v6()) ::inet_ntop(AF_INET6, &v6().sin6_addr, text, sizeof text);
    else ::inet_ntop(AF_INET, &v4().sin_addr, text, sizeof text);
    return text;
  }
  // IP:port, an IPv6 address in brackets.
  std::string text() const {
    return (is_v6() ? "[" + host() + "]" : host()) + ":" + std::to_string(port());
  }

  // Only the meaningful fields: a received address carries whatever padding the kernel left.
  auto key() const {
    // An IPv4 address fills the first four bytes and leaves twelve zero; the family in the key
    // keeps it apart from an IPv6 address with the same bytes. The scope separates equal
    // link-local addresses on different interfaces.
    std::array<std::uint8_t, 16> bytes{};
    std::uint32_t scope = 0;
    if (is_v6()) {
      std::memcpy(bytes.data(), &v6().sin6_addr, 16);
      scope = v6().sin6_scope_id;
    } else {
      std::memcpy(bytes.data(), &v4().sin_addr, 4);
    }
    return std::make_tuple(storage.ss_family, port(), bytes, scope);
  }
  bool operator<(const Endpoint& other) const { return key() < other.key(); }
  bool operator==(const Endpoint& other) const { return key() == other.key(); }
};

// The first address the system resolver gives for the host, numeric or a name.
std::optional<Endpoint> resolve(const ForwarderTarget& target) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  // Blocks for as long as the resolver takes. A failed lookup gives nothing, and start_forwarder
  // goes on without that target.
  if (::getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0) return std::nullopt;
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
  if (!found || !found->ai_addr) return std::nullopt;
  return Endpoint::from(found->ai_addr, found->ai_addrlen);
}

// Unicode's White_Space characters.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point that starts at text[at] and its length in bytes; 0 bytes for bad UTF-8.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char lead = byte(at);
  // The leading one bits give the length: 0xC2 starts with 110, so two bytes. A stray continuation
  // byte, or 0xF8 and above, matches no case and gives 0.
  std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + length > text.size()) return {0, 0};
  // The mask keeps the lead byte's value bits: 0x1F, 0x0F or 0x07 for two, three or four bytes.
  // For E3 80 80, 0xE3 & 0x0F is 3, and shifting in six zero bits twice gives 0x3000, a space.
  char32_t c = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  return {c, length};
}

// A text of nothing but spaces comes back empty, which forwarder_target refuses as a host. Bytes
// that do not decode count as text and stay.
std::string trim_unicode_space(std::string_view text) {
  std::size_t first = 0;
  while (first < text.size()) {
    std::size_t length = unicode_space_at(text, first);
    if (length == 0) break;
    first += length;
  }
  std::size_t last = text.size();
  while (last > first) {
    // From the back, the start of the last character has to be found first, by stepping over
    // continuation bytes to its lead byte.
    std::size_t start = last - 1;
    while (start > first && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The space must reach exactly to last. In C2 A0 80 the character at start is two bytes long
    // but the tail is three, so trimming ends there.
    if (unicode_space_at(text, start) != last - start) break;
    last = start;
  }
  return std::string(text.substr(first, last - first));
}

// --- MAVLink frames ---------------------------------------------------------------

// How much of data, from its start, is whole frames and bytes outside frames; what follows is
// the start of a frame whose rest has not come yet. Frames are told by their length fields only.
std::size_t complete_length(const std::uint8_t* data, std::size_t size) {
  // A v1 frame with 9 payload bytes is 8 + 9 = 17 long; the same payload in v2 takes 21, or 34
  // with a signature. For 30 bytes holding that v1 frame and the first 13 bytes of another like
  // it, the result is 17.
  std::size_t at = 0;
  while (at < size) {
    std::size_t left = size - at, frame = 0;
    if (data[at] == kMavlinkV1Start) {
      if (left < 2) break;
      frame = kMavlinkV1Overhead + data[at + 1];
    } else if (data[at] == kMavlinkV2Start) {
      // v2 needs its third byte as well, since the signature flag there changes the length.
      if (left < 3) break;
      frame = kMavlinkV2Overhead + data[at + 1] + ((data[at + 2] & kMavlinkSigned) ? kMavlinkSignature : 0);
    } else {
      while (at < size && data[at] != kMavlinkV1Start && data[at] != kMavlinkV2Start) ++at;
      // Bytes up to the next start byte count as done, so noise is passed on and does not hold up
      // the frames behind it.
      continue;
    }
    // The longest frame is 12 + 255 + 13 = 280 bytes, so at most 279 bytes are left over for the
    // splitter to keep.
    if (left < frame) break;
    at += frame;
  }
  return at;
}

// --- shared parts -----------------------------------------------------------------

// The write side of the simulator link; empty while the link is down.
struct BackendLink {
  explicit BackendLink(std::shared_ptr<StopFlag> stop) : stop(std::move(stop)) {}
  // Guards stream. A sender holds it for a whole write, even while waiting for room, so whoever
  // stops the forwarder must raise the stop flag before asking for this lock.
  std::mutex mutex;
  UniqueFd stream;
  std::shared_ptr<StopFlag> stop;
};

// One TCP client's write side. Writes never wait: what the socket does not take now is kept
// and sent as it makes room, until the client counts as stalled.
struct Client {
  Client(UniqueFd fd, const Endpoint& peer) : fd(std::move(fd)), peer(peer), address(peer.text()) {}

  std::mutex mutex;  // taken only while the client map's lock is held
  // Duplicate of the reader's descriptor. Both name one connection, so a shutdown here also ends
  // the reader's recv.
  UniqueFd fd;
  const Endpoint peer;
  const std::string address;
  Bytes pending;
  // Where the unsent part of pending begins. Sending moves this on; the sent bytes are erased
  // later, in keep or flush.
  std::size_t pending_from = 0;
  // When kept bytes last went out, or when the empty queue began to fill; stalled measures
  // send_timeout from here.
  Clock::time_point last_progress{};
  std::atomic<bool> has_pending{false};  // read without the lock by the client's reader

  std::size_t pending_size() const { return pending.size() - pending_from; }
};

// Connected TCP clients by the number run_listener gave them. A client may be removed by its
// reader, by broadcast or by a stop; the reader erases by id, so coming second does no harm.
struct ClientMap {
  std::mutex mutex;
  std::map<std::uint64_t, std::shared_ptr<Client>> clients;
};

// A configured target enters with false and turns true once it sends a datagram. Addresses are
// added but not removed while the forwarder runs, so a rising version is enough to show a change.
struct RemoteMap {
  std::mutex mutex;
  std::map<Endpoint, bool> learned;  // every UDP peer, and whether it was learned from its datagrams
  std::uint64_t version = 0;         // raised with each new address
};

// --- writing ----------------------------------------------------------------------

// The whole of data, waiting for room unless the forwarder stops; errors are left to the reader.
void write_all(int fd, std::span<const std::uint8_t> data, const StopFlag& stop) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error; the default SIGPIPE would
    // end the process.
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      // No time limit here, and the link's lock stays held: room, a socket error or the stop flag
      // ends the wait.
      if (stop.wait(fd, POLLOUT, std::chrono::milliseconds(-1)) < 0) return;
    } else if (errno != EINTR) {
      return;
    }
  }
}

// Bytes that arrive while the link is down are dropped; the lock keeps one sender's frames together.
void send_to_backend(BackendLink& link, std::span<const std::uint8_t> data) {
  if (data.empty()) return;
  std::lock_guard lock(link.mutex);
  if (link.stream) write_all(link.stream.get(), data, *link.stop);
}

// Sends what the client's socket takes now of its kept bytes.
void flush(Client& client, Clock::time_point now) {
  // Runs with the client's lock held, called by the client's reader and by deliver, so the two
  // cannot send the same bytes twice.
  while (client.pending_size() > 0) {
    ssize_t n = ::send(client.fd.get(), client.pending.data() + client.pending_from, client.pending_size(),
                       MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      client.pending_from += static_cast<std::size_t>(n);
      client.last_progress = now;
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A failed client is ended by its reader; its kept bytes can go.
      if (n < 0 && !is_wait(errno)) client.pending_from = client.pending.size();
      break;
    }
  }
  // Clearing has_pending makes the reader stop polling for POLLOUT, which a socket with room would
  // report at once on every round.
  if (client.pending_size() == 0) {
    client.pending.clear();
    client.pending_from = 0;
    client.has_pending.store(false);
  }
}

void keep(Client& client, std::span<const std::uint8_t> data, Clock::time_point now) {
  // An empty queue has no stall running, so the send_timeout starts with the first byte kept.
  if (client.pending_size() == 0) client.last_progress = now;
  // Sent bytes are erased once they make up half the buffer: of 1000 held, 500 sent triggers it
  // and 499 does not. This spares moving the rest after every small send, yet stops sent bytes
  // from piling up behind a slow client.
  if (client.pending_from > 0 && client.pending_from >= client.pending.size() / 2) {
    client.pending.erase(client.pending.begin(), client.pending.begin() + static_cast<std::ptrdiff_t>(client.pending_from));
    client.pending_from = 0;
  }
  client.pending.insert(client.pending.end(), data.begin(), data.end());
  client.has_pending.store(true);
}

// Two ways to stall: too many bytes waiting, or none of them taken for send_timeout. A client that
// takes a little now and then keeps resetting the clock, so the size limit is what catches it.
bool stalled(const Client& client, Clock::time_point now, const ForwarderTiming& timing) {
  return client.pending_size() > timing.pending_limit ||
         (client.pending_size() > 0 && now - client.last_progress >= timing.send_timeout);
}

// One send for the new bytes when nothing waits before them; false when the client is stalled.
// more: the simulator has further bytes waiting, so the socket may hold these back to fill a segment.
bool deliver(Client& client, std::span<const std::uint8_t> data, bool more, Clock::time_point now,
             const ForwarderTiming& timing) {
  // New bytes join the queue behind the older ones; sent directly, they would overtake them and
  // break the stream's order.
  if (client.pending_size() > 0) {
    keep(client, data, now);
    flush(client, now);
  } else {
    ssize_t n;
    do n = ::send(client.fd.get(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    while (n < 0 && errno == EINTR);
    if (n < 0 && !is_wait(errno)) return true;  // its reader ends it
    // A full socket takes nothing and all of data is kept. If it takes 400 of 1000 bytes, the
    // other 600 are kept.
    std::size_t sent = n < 0 ? 0 : static_cast<std::size_t>(n);
    if (sent < data.size()) keep(client, data.subspan(sent), now);
  }
  return !stalled(client, now, timing);
}

// Called after the locks are released, with addresses gathered under them, so the event sink does
// not run while a client lock is held.
void drop_lines(fw::EventSink& events, const std::vector<std::string>& addresses) {
  for (const auto& address : addresses) forwarder_log(events, "TCP client dropped (not reading): " + address);
}

// Called with both locks held: the client's reader then sees its stream end.
void cut_off(Client& client) { ::shutdown(client.fd.get(), SHUT_RDWR); }

// The UDP peers as the backend thread last copied them, with what it noted of failed sends.
struct PeerList {
  struct Peer {
    Endpoint address;
    bool failing = false;
  };
  std::vector<Peer> peers;
  // Differs from the map's counter, which starts at 0, so the first refresh makes a copy.
  std::uint64_t version = ~std::uint64_t{0};

  // Copies the map again only when it gained an address since the last copy.
  void refresh(RemoteMap& remotes) {
    // Working on a copy lets broadcast send without this lock, which run_udp takes for every
    // datagram it receives.
    std::lock_guard lock(remotes.mutex);
    if (remotes.version == version) return;
    std::vector<Peer> fresh;
    fresh.reserve(remotes.learned.size());
    for (const auto& [address, learned] : remotes.learned) {
      auto old = std::find_if(peers.begin(), peers.end(), [&](const Peer& p) { return p.address == address; });
      fresh.push_back({address, old != peers.end() && old->failing});
    }
    peers = std::move(fresh);
    version = remotes.version;
  }
};

// --- status -----------------------------------------------------------------------

Json status_of(const SitlForwarderRuntime& runtime) {
  // The caller holds the runtime's lock, and the map locks are taken inside it. Code that holds a
  // map lock must therefore not ask for the status. After a stop the maps are gone from the
  // runtime and both lists are empty.
  Json clients = Json::array();
  if (runtime.tcp_clients) {
    std::lock_guard lock(runtime.tcp_clients->mutex);
    for (const auto& [id, client] : runtime.tcp_clients->clients)
      clients.push_back(Json{{"host", client->peer.host()}, {"port", client->peer.port()}});
  }
  Json remotes = Json::array();
  if (runtime.udp_remotes) {
    std::lock_guard lock(runtime.udp_remotes->mutex);
    for (const auto& [address, learned] : runtime.udp_remotes->learned)
      remotes.push_back(Json{{"host", address.host()}, {"learned", learned}, {"port", address.port()}});
  }
  return Json{{"running", runtime.running},         {"tcpEnabled", runtime.tcp_enabled},
              {"udpEnabled", runtime.udp_enabled}, {"tcpPort", runtime.tcp_port},
              {"udpPort", runtime.udp_port},       {"tcpClients", std::move(clients)},
              {"udpRemotes", std::move(remotes)}};
}

// --- sockets ----------------------------------------------------------------------

// A socket on 0.0.0.0: other ground stations on the network are what the forwarder is for.
Result<UniqueFd> bind_any(int type, std::uint16_t port) {
  // The listener is non-blocking because a connection can vanish between poll and accept4, which
  // would then block until the next one. The UDP socket gets the same effect from MSG_DONTWAIT on
  // its calls.
  UniqueFd fd(::socket(AF_INET, type | SOCK_CLOEXEC | (type == SOCK_STREAM ? SOCK_NONBLOCK : 0), 0));
  if (!fd) return fw::err(os_error(errno));
  // A listener's old connections in TIME_WAIT must not keep a restart off its port. Not for UDP,
  // where two sockets on one port would split the traffic.
  int on = 1;
  if (type == SOCK_STREAM && ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0)
    return fw::err(os_error(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return fw::err(os_error(errno));
  if (type == SOCK_STREAM && ::listen(fd.get(), SOMAXCONN) != 0) return fw::err(os_error(errno));
  return fd;
}

// When port 0 is asked for, bind picks a free port and this tells which. 0 means the lookup
// failed.
std::uint16_t bound_port(int fd) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
  return ntohs(local.sin_port);
}

// Small frames then go out without waiting for earlier ones to be acknowledged. The result is
// ignored, since the connection works without the option, only with more delay.
void no_delay(int fd) {
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The connected stream, or the error text; a stop ends the wait.
Result<UniqueFd> connect_loopback(std::uint16_t port, const StopFlag& stop) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return fw::err(os_error(errno));
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  remote.sin_port = htons(port);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&remote), sizeof remote) != 0) {
    // A non-blocking connect, or one interrupted by a signal, goes on in the background, so these
    // two errors mean waiting and not failure.
    if (errno != EINPROGRESS && errno != EINTR) return fw::err(os_error(errno));
    if (stop.wait(fd.get(), POLLOUT, std::chrono::milliseconds(-1)) < 0) return fw::err(os_error(ECANCELED));
    // A socket turns writable when its connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
    if (error != 0) return fw::err(os_error(error));
  }
  no_delay(fd.get());
  return fd;
}

// --- threads' work -------------------------------------------------------------------

struct Shared {
  // The sink and the state are held by reference and must outlive the forwarder's threads. The
  // shared pointers are copied into each thread, which keeps those parts alive after a stop has
  // emptied the runtime.
  fw::EventSink& events;
  DesktopState& state;
  std::shared_ptr<StopFlag> stop;
  std::shared_ptr<BackendLink> backend;
  std::shared_ptr<ClientMap> clients;
  std::shared_ptr<RemoteMap> remotes;
};

// Passes one client's whole frames to the simulator and sends its kept bytes as room appears. New
// bytes for the client are written by broadcast on the simulator's thread, through the duplicate
// descriptor.
void run_client(Shared shared, UniqueFd stream, std::uint64_t id, std::shared_ptr<Client> client) {
  const StopFlag& stop = *shared.stop;
  MavlinkFrameSplitter frames;
  while (!stop.stopped()) {
    // POLLOUT is asked for only while bytes are kept. If broadcast keeps some during this wait,
    // the next round adds it, after read_timeout at the latest.
    int ready = stop.wait(stream.get(), client->has_pending.load() ? POLLIN | POLLOUT : POLLIN, stop.timing.read_timeout);
    if (ready < 0) break;
    if (client->has_pending.load()) {
      bool dropped = false;
      {
        std::lock_guard map_lock(shared.clients->mutex);
        // A client missing from the map was already cut off by broadcast or a stop; its bytes need
        // no more sending.
        auto it = shared.clients->clients.find(id);
        if (it != shared.clients->clients.end()) {
          std::lock_guard lock(client->mutex);
          auto now = Clock::now();
          flush(*client, now);
          dropped = stalled(*client, now, stop.timing);
          if (dropped) {
            cut_off(*client);
            shared.clients->clients.erase(it);
          }
        }
      }
      if (dropped) drop_lines(shared.events, {client->address});
    }
    // After a timeout, or a wake-up just for room, there is nothing to read. Hang-up and error go
    // on to recv, which tells how the stream ended.
    if (!(ready & (POLLIN | POLLHUP | POLLERR))) continue;
    auto space = frames.space();
    ssize_t n = ::recv(stream.get(), space.data(), space.size(), MSG_DONTWAIT);
    if (n < 0) {
      if (is_wait(errno)) continue;
      forwarder_log(shared.events, "TCP client error: " + os_error(errno));
      break;
    }
    if (n == 0) break;
    // take holds back an unfinished frame until its rest arrives, so frames of different senders
    // do not get mixed in the simulator's stream.
    send_to_backend(*shared.backend, frames.take(static_cast<std::size_t>(n)));
  }
  {
    std::lock_guard lock(shared.clients->mutex);
    shared.clients->clients.erase(id);
  }
  stream.reset();
  forwarder_log(shared.events, "TCP client disconnected: " + client->address);
  emit_forwarder_status(shared.events, shared.state);
}

// Owns the listening socket: returning, on a stop or an accept error, closes it and counts it out
// for wait_released.
void run_listener(Shared shared, std::unique_ptr<BoundSocket> listener, std::uint16_t port) {
  const StopFlag& stop = *shared.stop;
  forwarder_log(shared.events, "TCP forwarder listening on 0.0.0.0:" + std::to_string(port));
  std::uint64_t next_id = 0;
  while (!stop.stopped()) {
    // -1 for a stop is handled like a timeout here, because the loop's condition then ends the
    // thread.
    if (stop.wait(listener->fd.get(), POLLIN, stop.timing.accept_poll) <= 0) continue;
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    UniqueFd stream(::accept4(listener->fd.get(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC));
    if (!stream) {
      // A connection reset before it was taken is that client's end, not the listener's.
      if (is_wait(errno) || errno == ECONNABORTED || errno == EPROTO) continue;
      forwarder_log(shared.events, "TCP server error: " + os_error(errno));
      return;
    }
    std::uint64_t id = ++next_id;
    no_delay(stream.get());
    // The reader and the map each get a descriptor of their own, so neither can touch a number the
    // other has closed and the system has handed out again.
    UniqueFd writer(::fcntl(stream.get(), F_DUPFD_CLOEXEC, 0));
    if (!writer) {
      forwarder_log(shared.events, "TCP client clone failed: " + os_error(errno));
      continue;
    }
    auto client = std::make_shared<Client>(std::move(writer), Endpoint::from(&peer, length));
    {
      std::lock_guard lock(shared.clients->mutex);
      // Entered before the reader starts, since the reader removes this id when it ends; the other
      // way round, a short-lived client could stay in the map.
      shared.clients->clients.insert_or_assign(id, client);
    }
    forwarder_log(shared.events, "TCP client connected: " + client->address);
    emit_forwarder_status(shared.events, shared.state);
    auto reader = [shared, stream = std::move(stream), id, client]() mutable {
      run_client(std::move(shared), std::move(stream), id, std::move(client));
    };
    // The stream moved into the reader and is closed with it when the thread cannot start, so the
    // map entry is what remains to be undone.
    if (auto spawned = spawn(std::move(reader)); !spawned) {
      {
        std::lock_guard lock(shared.clients->mutex);
        shared.clients->clients.erase(id);
      }
      forwarder_log(shared.events, "TCP client error: " + spawned.error());
      forwarder_log(shared.events, "TCP client disconnected: " + client->address);
      emit_forwarder_status(shared.events, shared.state);
    }
  }
}

// Makes every sender a peer for broadcast and passes its datagrams on as they came, without a
// splitter. Each is written under one hold of the link's lock.
void run_udp(Shared shared, std::shared_ptr<BoundSocket> socket, std::uint16_t port) {
  const StopFlag& stop = *shared.stop;
  forwarder_log(shared.events, "UDP forwarder listening on 0.0.0.0:" + std::to_string(port));
  std::array<std::uint8_t, MavlinkFrameSplitter::kBufferSize> buffer{};
  while (!stop.stopped()) {
    sockaddr_storage from{};
    socklen_t length = sizeof from;
    // A longer datagram is cut to the buffer.
    ssize_t n = ::recvfrom(socket->fd.get(), buffer.data(), buffer.size(), MSG_DONTWAIT,
                           reinterpret_cast<sockaddr*>(&from), &length);
    if (n < 0) {
      int e = errno;
      // Waits just when the socket is empty, so a burst of datagrams is read without a poll for
      // each.
      if (e == EAGAIN || e == EWOULDBLOCK) stop.wait(socket->fd.get(), POLLIN, stop.timing.read_timeout);
      // A refused earlier send to one peer is no fault of the socket.
      if (is_wait(e) || e == ECONNREFUSED) continue;
      forwarder_log(shared.events, "UDP socket error: " + os_error(e));
      return;
    }
    Endpoint sender = Endpoint::from(&from, length);
    bool is_new;
    {
      std::lock_guard lock(shared.remotes->mutex);
      // A configured target also becomes learned here once it sends. second is true for a new
      // address alone, so a known peer's datagrams do not make PeerList copy the map again.
      is_new = shared.remotes->learned.insert_or_assign(sender, true).second;
      if (is_new) ++shared.remotes->version;
    }
    if (is_new) {
      forwarder_log(shared.events, "UDP remote learned: " + sender.text());
      emit_forwarder_status(shared.events, shared.state);
    }
    // An empty datagram has made its sender a peer but puts nothing on the link.
    send_to_backend(*shared.backend, {buffer.data(), static_cast<std::size_t>(n)});
  }
}

// The simulator's bytes: unchanged to every TCP client, whole frames to every UDP peer.
void broadcast(Shared& shared, const BoundSocket* udp, PeerList& peers, std::span<const std::uint8_t> fresh,
               bool more, std::span<const std::uint8_t> whole) {
  // fresh and whole both point into run_backend's splitter and hold until its next space(). When a
  // read completes a frame begun earlier, fresh is just the new tail while whole has that frame
  // from its start.
  const ForwarderTiming& timing = shared.stop->timing;
  auto now = Clock::now();
  std::vector<std::string> dropped;
  {
    // Held across all clients, which stays short because deliver does not wait for a socket.
    std::lock_guard map_lock(shared.clients->mutex);
    for (auto it = shared.clients->clients.begin(); it != shared.clients->clients.end();) {
      Client& client = *it->second;
      bool keep_client;
      {
        std::lock_guard lock(client.mutex);
        keep_client = deliver(client, fresh, more, now, timing);
        if (!keep_client) cut_off(client);
      }
      if (keep_client) {
        ++it;
      } else {
        dropped.push_back(client.address);
        it = shared.clients->clients.erase(it);
      }
    }
  }
  drop_lines(shared.events, dropped);

  // An unfinished frame stays behind for the next read, so a datagram does not end in the middle
  // of one.
  if (!udp || whole.empty()) return;
  peers.refresh(*shared.remotes);
  for (auto& peer : peers.peers) {
    ssize_t n;
    // One datagram carries all the whole frames of this read. If the send fails they are lost for
    // that peer; there is no queue as for TCP.
    do n = ::sendto(udp->fd.get(), whole.data(), whole.size(), MSG_DONTWAIT | MSG_NOSIGNAL, peer.address.address(),
                    peer.address.length);
    while (n < 0 && errno == EINTR);
    if (n >= 0) {
      peer.failing = false;
    } else if (!peer.failing) {
      // Once per peer until a send to it goes through again: a flood of the same line helps no one.
      peer.failing = true;
      forwarder_log(shared.events, "UDP send to " + peer.address.text() + " failed: " + os_error(errno));
    }
  }
}

// Keeps the link to the simulator up until a stop, trying again after retry_delay. udp is null
// when that side is off.
void run_backend(Shared shared, std::shared_ptr<BoundSocket> udp, std::uint16_t sim_port) {
  const StopFlag& stop = *shared.stop;
  const std::string simulator = "127.0.0.1:" + std::to_string(sim_port);
  MavlinkFrameSplitter frames;
  PeerList peers;
  while (!stop.stopped()) {
    forwarder_log(shared.events, "Connecting to SITL " + simulator + "...");
    auto stream = connect_loopback(sim_port, stop);
    if (!stream) {
      if (!stop.stopped()) {
        forwarder_log(shared.events, "SITL backend connect failed: " + stream.error() + "; retrying in 2s...");
        stop.sleep(stop.timing.retry_delay);
      }
      continue;
    }
    UniqueFd writer(::fcntl(stream->get(), F_DUPFD_CLOEXEC, 0));
    if (!writer) {
      forwarder_log(shared.events, "SITL backend clone failed: " + os_error(errno));
      stop.sleep(stop.timing.retry_delay);
      continue;
    }
    {
      // From here on, bytes from clients and UDP peers reach the simulator instead of being
      // dropped.
      std::lock_guard lock(shared.backend->mutex);
      shared.backend->stream = std::move(writer);
    }
    forwarder_log(shared.events, "Connected to SITL " + simulator);
    emit_forwarder_status(shared.events, shared.state);

    // A frame cut short by the previous connection's end must not be joined to the first bytes of
    // this one.
    frames.clear();
    while (!stop.stopped()) {
      auto space = frames.space();
      ssize_t n = ::recv(stream->get(), space.data(), space.size(), MSG_DONTWAIT);
      if (n > 0) {
        auto fresh = space.first(static_cast<std::size_t>(n));
        // Clients keep TCP_NODELAY for a lone frame's sake; a flood still goes in full segments.
        int waiting = 0;
        // The kernel is asked just after a read that filled the space; a shorter one has taken
        // what was there.
        bool more = fresh.size() == space.size() && ::ioctl(stream->get(), FIONREAD, &waiting) == 0 && waiting > 0;
        broadcast(shared, udp.get(), peers, fresh, more, frames.take(fresh.size()));
        continue;
      }
      if (n == 0) break;
      if (is_wait(errno)) {
        stop.wait(stream->get(), POLLIN, stop.timing.read_timeout);
        continue;
      }
      forwarder_log(shared.events, "SITL backend error: " + os_error(errno));
      break;
    }
    {
      // Emptied under the lock, so no sender is in the middle of a write when the descriptor
      // closes.
      std::lock_guard lock(shared.backend->mutex);
      shared.backend->stream.reset();
    }
    emit_forwarder_status(shared.events, shared.state);
    if (!stop.stopped()) {
      forwarder_log(shared.events, "SITL backend closed, retrying in 2s...");
      stop.sleep(stop.timing.retry_delay);
    }
  }
}

// The caller holds the lifecycle lock. If nothing was running, this makes no log line and no
// status event.
void stop_unlocked(fw::EventSink& events, DesktopState& state) {
  std::shared_ptr<StopFlag> stop;
  std::shared_ptr<BackendLink> backend;
  std::shared_ptr<BoundSocket> udp;
  std::shared_ptr<ClientMap> clients;
  bool active;
  {
    std::lock_guard lock(state.forwarder_runtime.mutex);
    auto& runtime = state.forwarder_runtime.value;
    active = runtime.running || runtime.tcp_enabled || runtime.udp_enabled || runtime.backend || runtime.udp_socket;
    runtime.running = runtime.tcp_enabled = runtime.udp_enabled = false;
    runtime.tcp_port = runtime.udp_port = 0;
    // The parts are moved out here and used after the lock is released. A thread being stopped may
    // need this lock for a status event, and waiting for it with the lock held would stall both.
    stop = std::move(runtime.stop_flag);
    backend = std::move(runtime.backend);
    udp = std::move(runtime.udp_socket);
    clients = std::move(runtime.tcp_clients);
    runtime.udp_remotes.reset();
  }
  // Must come before the link's lock: a sender may hold that lock while it waits for room, and the
  // flag is what frees it.
  if (stop) stop->raise();
  if (backend) {
    std::lock_guard lock(backend->mutex);
    // Shutdown acts on the connection itself; closing this descriptor alone would leave it open
    // through run_backend's own.
    if (backend->stream) ::shutdown(backend->stream.get(), SHUT_RDWR);
    backend->stream.reset();
  }
  if (clients) {
    std::lock_guard map_lock(clients->mutex);
    for (auto& [id, client] : clients->clients) {
      std::lock_guard lock(client->mutex);
      cut_off(*client);
    }
    clients->clients.clear();
  }
  // Let go before the wait: this reference would keep the socket open, and wait_released would run
  // to its limit.
  udp.reset();
  if (stop) stop->wait_released();
  if (active) {
    forwarder_log(events, "Forwarder stopped");
    emit_forwarder_status(events, state);
  }
}

}  // namespace forwarder_detail

using namespace forwarder_detail;

// at must lie inside text, because the first byte is read without a check. 0 stands for bad UTF-8
// as well as for a character that is no space.
std::size_t unicode_space_at(std::string_view text, std::size_t at) {
  auto [c, length] = decode_utf8(text, at);
  return length != 0 && is_unicode_space(c) ? length : 0;
}

// --- frames -----------------------------------------------------------------------

std::span<std::uint8_t> MavlinkFrameSplitter::space() {
  // Moves the unfinished rest to the front, which overwrites what take returned. After take(30)
  // found a 17 byte frame, 13 bytes move down, kept_ becomes 13 and new bytes go in behind them. A
  // second call without a take in between changes nothing.
  if (whole_ > 0 || end_ > kept_) {
    std::memmove(buffer_.data(), buffer_.data() + whole_, end_ - whole_);
    kept_ = end_ - whole_;
    whole_ = end_ = 0;
  }
  // The buffer must be longer than the 279 bytes an unfinished frame can leave. Into an empty span
  // recv would return 0, which the readers take for a closed connection.
  return std::span(buffer_).subspan(kept_);
}

std::span<const std::uint8_t> MavlinkFrameSplitter::take(std::size_t n) {
  // n counts the bytes just written at the start of space(). Frames are measured from the buffer's
  // front, so kept bytes and new ones are seen as one run.
  end_ = kept_ + n;
  whole_ = complete_length(buffer_.data(), end_);
  return std::span<const std::uint8_t>(buffer_.data(), whole_);
}

// --- targets ----------------------------------------------------------------------

std::optional<ForwarderTarget> forwarder_target(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  auto host = element.find("host");
  auto port = element.find("port");
  if (host == element.end() || !host->is_string() || port == element.end()) return std::nullopt;
  std::uint64_t value;
  // A whole number of 0 or more is accepted; a negative or fractional port, or one given as text,
  // yields no target.
  if (port->is_number_unsigned()) value = port->get<std::uint64_t>();
  else if (port->is_number_integer() && port->get<std::int64_t>() >= 0) value = static_cast<std::uint64_t>(port->get<std::int64_t>());
  else return std::nullopt;
  // Larger numbers wrap to 16 bits: 80086 becomes 14550, while 65536 becomes 0 and is refused
  // below.
  auto port16 = static_cast<std::uint16_t>(value % 65536);
  std::string trimmed = trim_unicode_space(host->get_ref<const std::string&>());
  if (trimmed.empty() || port16 == 0) return std::nullopt;
  return ForwarderTarget{std::move(trimmed), port16};
}

// --- operations -------------------------------------------------------------------

void forwarder_log(fw::EventSink& events, const std::string& message) {
  events.emit("sitl:output", Json("[Forwarder] " + message + "\n"));
}

Json build_forwarder_status(DesktopState& state) {
  // Released before emit_forwarder_status hands the result to the event sink, so a listener there
  // may ask for the status again.
  std::lock_guard lock(state.forwarder_runtime.mutex);
  return status_of(state.forwarder_runtime.value);
}

void emit_forwarder_status(fw::EventSink& events, DesktopState& state) {
  events.emit("sitl:forwarder-status", build_forwarder_status(state));
}

std::size_t forwarder_threads_running() {
  auto& count = thread_count();
  std::lock_guard lock(count.mutex);
  return count.running;
}

bool wait_forwarder_threads(std::chrono::milliseconds limit) {
  auto& count = thread_count();
  std::unique_lock lock(count.mutex);
  // Covers the threads of every forwarder in the process; false when some still run at the limit.
  return count.changed.wait_for(lock, limit, [&] { return count.running == 0; });
}

void stop_forwarder(fw::EventSink& events, DesktopState& state) {
  // On return the client threads may still be finishing; wait_forwarder_threads is the call that
  // waits for them.
  std::lock_guard lifecycle(lifecycle_mutex());
  stop_unlocked(events, state);
}

Result<std::vector<std::string>> start_forwarder(fw::EventSink& events, DesktopState& state,
                                                 const ForwarderSettings& settings) {
  return start_forwarder(events, state, settings, ForwarderTiming{});
}

Result<std::vector<std::string>> start_forwarder(fw::EventSink& events, DesktopState& state,
                                                 const ForwarderSettings& settings, const ForwarderTiming& timing) {
  // An error means that neither side came up or the simulator's thread could not start, and
  // everything is stopped again. Otherwise the returned list has an entry for a side that was
  // asked for and failed.
  const std::string failed = "Forwarder failed to start: ";
  std::lock_guard lifecycle(lifecycle_mutex());
  {
    // Threads of a forwarder nobody stopped would never end.
    std::unique_lock lock(state.forwarder_runtime.mutex);
    // A stop flag in the runtime marks a forwarder that was started and not stopped. The lock is
    // given up before stop_unlocked, which takes it itself.
    bool running = static_cast<bool>(state.forwarder_runtime.value.stop_flag);
    lock.unlock();
    if (running) stop_unlocked(events, state);
  }

  UniqueFd event(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!event) return fw::err(failed + os_error(errno));
  Shared shared{events,
                state,
                std::make_shared<StopFlag>(timing, std::move(event)),
                nullptr,
                std::make_shared<ClientMap>(),
                std::make_shared<RemoteMap>()};
  shared.backend = std::make_shared<BackendLink>(shared.stop);
  {
    // The parts go into the runtime before any thread starts, since the threads' status events
    // read them from there. Each side reads as off until its thread has started.
    std::lock_guard lock(state.forwarder_runtime.mutex);
    auto& runtime = state.forwarder_runtime.value;
    runtime.running = true;
    runtime.tcp_enabled = runtime.udp_enabled = false;
    runtime.tcp_port = settings.tcp_port;
    runtime.udp_port = settings.udp_port;
    runtime.stop_flag = shared.stop;
    runtime.backend = shared.backend;
    runtime.tcp_clients = shared.clients;
    runtime.udp_remotes = shared.remotes;
    runtime.udp_socket.reset();
  }

  std::vector<std::string> problems;
  bool tcp_up = false, udp_up = false;
  if (settings.tcp_on) {
    auto problem = [&](const std::string& text) {
      problems.push_back("TCP :" + std::to_string(settings.tcp_port) + " - " + text);
    };
    if (auto fd = bind_any(SOCK_STREAM, settings.tcp_port); !fd) {
      problem(fd.error());
    } else {
      std::uint16_t port = bound_port(fd->get());
      auto listener = std::make_unique<BoundSocket>(std::move(*fd), shared.stop);
      // The thread becomes the listener's owner; if it cannot start, the socket closes together
      // with the lambda.
      auto spawned = spawn([shared, listener = std::move(listener), port]() mutable {
        run_listener(std::move(shared), std::move(listener), port);
      });
      if (!spawned) {
        problem(spawned.error());
      } else {
        std::lock_guard lock(state.forwarder_runtime.mutex);
        state.forwarder_runtime.value.tcp_enabled = tcp_up = true;
        state.forwarder_runtime.value.tcp_port = port;
      }
    }
  }

  std::shared_ptr<BoundSocket> udp;
  if (settings.udp_on) {
    auto problem = [&](const std::string& text) {
      problems.push_back("UDP :" + std::to_string(settings.udp_port) + " - " + text);
    };
    std::vector<Endpoint> targets;
    // Elements that are not usable or do not resolve are passed over without an entry in problems.
    for (const auto& element : settings.udp_targets)
      if (auto target = forwarder_target(element))
        if (auto address = resolve(*target)) targets.push_back(*address);
    if (auto fd = bind_any(SOCK_DGRAM, settings.udp_port); !fd) {
      problem(fd.error());
    } else {
      std::uint16_t port = bound_port(fd->get());
      udp = std::make_shared<BoundSocket>(std::move(*fd), shared.stop);
      {
        std::lock_guard lock(shared.remotes->mutex);
        // Done before run_udp starts, so no sender can be in the map yet. An address listed twice
        // becomes one peer.
        for (const auto& target : targets) shared.remotes->learned.try_emplace(target, false);
        ++shared.remotes->version;
      }
      for (const auto& target : targets) forwarder_log(events, "UDP target configured: " + target.text());
      auto spawned = spawn([shared, udp, port]() mutable { run_udp(std::move(shared), std::move(udp), port); });
      if (!spawned) {
        problem(spawned.error());
        // Drops the last reference, which closes the socket; run_backend then gets a null pointer
        // and serves TCP alone.
        udp.reset();
      } else {
        std::lock_guard lock(state.forwarder_runtime.mutex);
        auto& runtime = state.forwarder_runtime.value;
        runtime.udp_enabled = udp_up = true;
        runtime.udp_socket = udp;
        runtime.udp_port = port;
      }
    }
  }

  auto join = [](const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : "; ") + text;
    return out;
  };
  if (!tcp_up && !udp_up) {
    udp.reset();
    stop_unlocked(events, state);
    return fw::err(failed + join(problems));
  }
  // The sides are marked enabled after their threads start, so an event from those threads may
  // have come too early to show it; this one has the final state.
  emit_forwarder_status(events, state);
  // Started last, when the client map and the UDP peers are in place. Moving udp leaves no
  // reference in this function that could hold the socket open.
  auto spawned = spawn([shared, udp = std::move(udp), sim_port = settings.sim_port]() mutable {
    run_backend(std::move(shared), std::move(udp), sim_port);
  });
  if (!spawned) {
    // The listener or UDP thread already runs, so a full stop is needed to end it and free its
    // port.
    stop_unlocked(events, state);
    return fw::err(failed + spawned.error());
  }
  return problems;
}

}  // namespace pellan
