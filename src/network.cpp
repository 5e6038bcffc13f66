#include "network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "framework/connect.h"
#include "framework/text.h"
#include "framework/unique_fd.h"

namespace pellan {

// --- link records -------------------------------------------------------------

struct SocketAddress {
  sockaddr_storage storage{};
  socklen_t length = 0;
};

struct UdpRemote {
  std::mutex mutex;
  std::optional<SocketAddress> address;

  std::optional<SocketAddress> get() {
    std::lock_guard lock(mutex);
    return address;
  }
  // Only the first sender is taken, and a fixed remote is never replaced.
  void learn(const SocketAddress& sender) {
    std::lock_guard lock(mutex);
    if (!address) address = sender;
  }
};

struct LinkWriter::Queue {
  std::mutex mutex;
  std::deque<std::function<void()>> tasks;
  bool draining = false;

  static void drain(std::shared_ptr<Queue> q) {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(q->mutex);
        if (q->tasks.empty()) {
          q->draining = false;
          return;
        }
        task = std::move(q->tasks.front());
        q->tasks.pop_front();
      }
      task();
    }
  }
};

LinkWriter::LinkWriter() : queue_(std::make_shared<Queue>()) {}

void LinkWriter::post(std::function<void()> task) {
  std::lock_guard lock(queue_->mutex);
  queue_->tasks.push_back(std::move(task));
  if (queue_->draining) return;
  queue_->draining = true;
  std::thread(Queue::drain, queue_).detach();
}

bool LinkWriter::try_take_turn() {
  std::lock_guard lock(queue_->mutex);
  if (queue_->draining || !queue_->tasks.empty()) return false;
  queue_->draining = true;
  return true;
}

void LinkWriter::end_turn(std::function<void()> rest) {
  std::lock_guard lock(queue_->mutex);
  if (rest) queue_->tasks.push_front(std::move(rest));
  if (queue_->tasks.empty()) queue_->draining = false;
  else std::thread(Queue::drain, queue_).detach();
}

TcpStream::~TcpStream() { ::close(fd_); }

UdpSocket::UdpSocket(int fd, std::shared_ptr<UdpRemote> remote)
    : fd_(fd), remote_(remote ? std::move(remote) : std::make_shared<UdpRemote>()) {}

UdpSocket::~UdpSocket() { ::close(fd_); }

namespace {

using fw::UniqueFd;

constexpr std::size_t kReadBufferSize = 4096;
constexpr int kReadTimeoutMs = 250;
constexpr int kReceiveBufferBytes = 4 << 20;
constexpr const char* kRemoteUnknown = "UDP remote address not known yet - waiting for first incoming packet";

using fw::os_error;

void answer(const fw::ReplyPtr& reply, const fw::Status& status) {
  if (status) reply->resolve(nullptr);
  else reply->reject(status.error());
}

bool is_read_timeout(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == ETIMEDOUT || e == EINTR; }

// --- reading --------------------------------------------------------------------

// One loop for both kinds: a UDP link has a remote to learn and takes empty
// datagrams as data; a TCP link ends quietly when the peer closes its side.
void read_link(fw::EventSink& events, UniqueFd fd, RunningFlag running, std::string id,
               std::shared_ptr<UdpRemote> udp_remote) {
  Bytes buffer(kReadBufferSize);
  while (running->load()) {
    SocketAddress sender;
    sender.length = sizeof sender.storage;
    ssize_t n = udp_remote ? ::recvfrom(fd.get(), buffer.data(), buffer.size(), 0,
                                        reinterpret_cast<sockaddr*>(&sender.storage), &sender.length)
                           : ::recv(fd.get(), buffer.data(), buffer.size(), 0);
    if (n < 0) {
      int e = errno;
      if (is_read_timeout(e)) continue;
      events.emit("net:error", Json{{"connId", id}, {"message", os_error(e)}});
      break;
    }
    if (n == 0 && !udp_remote) break;
    if (udp_remote) udp_remote->learn(sender);
    events.emit_data("net:data", "connId", id, buffer.data(), static_cast<std::size_t>(n));
  }
  // Released before the event, so a closed UDP link's port is free when the page hears of it.
  fd.reset();
  events.emit("net:closed", Json{{"connId", id}});
}

// Read time-out, the reader's duplicate handle, the identifier, the record and
// the reader: the same for both kinds once the socket is up.
Result<std::string> start_link(fw::EventSink& events, DesktopState& state, UniqueFd fd,
                               std::shared_ptr<UdpRemote> udp_remote) {
  timeval timeout{0, kReadTimeoutMs * 1000};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) return fw::err(os_error(errno));
  // A telemetry flood fills the default receive buffer in a few tens of milliseconds: room for a
  // reader that is not scheduled for a while. The kernel caps it at its own maximum; failing
  // to grow it only leaves the default.
  int receive_buffer = kReceiveBufferBytes;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // A request and its reply are a few dozen bytes each: nothing waits to be joined with more.
  if (!udp_remote) {
    int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  }
  UniqueFd reader_fd(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (reader_fd.get() < 0) return fw::err(os_error(errno));

  std::string id = next_id(state.next_net_id);
  RunningFlag running = new_running_flag();
  NetConnection record{nullptr, nullptr, running};
  if (udp_remote) record.socket = std::make_shared<UdpSocket>(fd.release(), udp_remote);
  else record.stream = std::make_shared<TcpStream>(fd.release());
  state.net_connections.insert(id, std::move(record));
  std::thread(read_link, std::ref(events), std::move(reader_fd), running, id, std::move(udp_remote)).detach();
  return id;
}

// --- connecting -------------------------------------------------------------------

// One time-out for all the addresses.
Result<UniqueFd> connect_first(const std::string& host, std::uint16_t port, std::chrono::milliseconds timeout) {
  auto fd = fw::connect_tcp(host, port, timeout, fw::ConnectBudget::Shared);
  if (!fd) return fw::err(fd.error());
  // Reads wait on the read time-out; writes wait with poll on the link's writer.
  int flags = ::fcntl(fd->get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd->get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return fw::err(os_error(errno));
  return std::move(*fd);
}

// --- writing ----------------------------------------------------------------------

// A full send buffer waits here; a hang-up or error shows up in the next send.
void wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, -1) < 0 && errno == EINTR) {
  }
}

// What goes without waiting: how many bytes from offset on the socket took, or the error.
Result<std::size_t> send_now(int fd, const Bytes& data, std::size_t offset = 0) {
  std::size_t sent = offset;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n >= 0) sent += static_cast<std::size_t>(n);
    else if (errno == EAGAIN || errno == EWOULDBLOCK) break;
    else if (errno != EINTR) return fw::err(os_error(errno));
  }
  return sent - offset;
}

// MSG_NOSIGNAL: a peer that has gone must fail the write, not end the program.
fw::Status send_all(int fd, const Bytes& data, std::size_t offset = 0) {
  while (offset < data.size()) {
    auto sent = send_now(fd, data, offset);
    if (!sent) return fw::err(sent.error());
    offset += *sent;
    if (offset < data.size()) wait_writable(fd);
  }
  return fw::ok();
}

// The datagram's status when it went (or failed) at once; nothing when the socket has no room.
std::optional<fw::Status> send_datagram_now(UdpSocket& socket, const Bytes& data) {
  auto remote = socket.remote()->get();
  if (!remote) return fw::Status(fw::err(kRemoteUnknown));
  for (;;) {
    ssize_t n = ::sendto(socket.fd(), data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL,
                         reinterpret_cast<const sockaddr*>(&remote->storage), remote->length);
    if (n >= 0) return fw::ok();
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno != EINTR) return fw::Status(fw::err(os_error(errno)));
  }
}

fw::Status send_datagram(UdpSocket& socket, const Bytes& data) {
  for (;;) {
    if (auto status = send_datagram_now(socket, data)) return *status;
    wait_writable(socket.fd());
  }
}

// --- addresses --------------------------------------------------------------------

// Address literals only: a.b.c.d or [v6]; names are not resolved.
std::optional<SocketAddress> parse_socket_address(const std::string& host, std::uint16_t port) {
  SocketAddress out;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.storage);
    if (::inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6->sin6_addr) != 1) return std::nullopt;
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.length = sizeof *v6;
    return out;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.storage);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) != 1) return std::nullopt;
  v4->sin_family = AF_INET;
  v4->sin_port = htons(port);
  out.length = sizeof *v4;
  return out;
}

}  // namespace

// --- commands -----------------------------------------------------------------------

void tcp_connect(fw::EventSink& events, DesktopState& state, const std::string& host, std::uint16_t port,
                 fw::ReplyPtr reply, std::chrono::milliseconds timeout) {
  std::thread([&events, &state, host, port, reply = std::move(reply), timeout] {
    auto fd = connect_first(host, port, timeout);
    if (!fd) return reply->reject("TCP connect failed: " + fd.error());
    auto id = start_link(events, state, std::move(*fd), nullptr);
    if (!id) return reply->reject(id.error());
    reply->resolve(*id);
  }).detach();
}

Result<Json> udp_bind(fw::EventSink& events, DesktopState& state, std::uint16_t local_port,
                      const std::string& remote_host, std::uint16_t remote_port) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fw::err("UDP bind failed: " + os_error(errno));
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(local_port);
  if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
    return fw::err("UDP bind failed: " + os_error(errno));

  auto remote = std::make_shared<UdpRemote>();
  std::string host = fw::trim(remote_host);
  if (!host.empty() && remote_port != 0) {
    remote->address = parse_socket_address(host, remote_port);
    if (!remote->address) return fw::err("invalid socket address syntax");
  }
  auto id = start_link(events, state, std::move(fd), std::move(remote));
  if (!id) return fw::err(id.error());
  return Json(*id);
}

void net_write(DesktopState& state, const std::string& conn_id, const Bytes& data, fw::ReplyPtr reply) {
  auto link = state.net_connections.find(conn_id);
  if (!link) return reply->reject("Connection " + conn_id + " not found");
  if (auto stream = link->stream) {
    // Most writes fit the socket's buffer and are answered here, without a thread.
    if (stream->writer().try_take_turn()) {
      auto sent = send_now(stream->fd(), data);
      if (!sent || *sent == data.size()) {
        stream->writer().end_turn();
        return answer(reply, sent ? fw::ok() : fw::Status(fw::err(sent.error())));
      }
      return stream->writer().end_turn([stream, data, offset = *sent, reply] {
        answer(reply, send_all(stream->fd(), data, offset));
      });
    }
    stream->writer().post([stream, data, reply] { answer(reply, send_all(stream->fd(), data)); });
  } else if (auto socket = link->socket) {
    if (socket->writer().try_take_turn()) {
      auto sent = send_datagram_now(*socket, data);
      if (sent) {
        socket->writer().end_turn();
        return answer(reply, *sent);
      }
      return socket->writer().end_turn([socket, data, reply] { answer(reply, send_datagram(*socket, data)); });
    }
    socket->writer().post([socket, data, reply] { answer(reply, send_datagram(*socket, data)); });
  }
}

void net_close(DesktopState& state, const std::string& conn_id, fw::ReplyPtr reply) {
  auto link = state.net_connections.close(conn_id);
  if (!link || (!link->stream && !link->socket)) return reply->resolve(nullptr);
  LinkWriter& writer = link->stream ? link->stream->writer() : link->socket->writer();
  writer.post([link = std::move(*link), reply]() mutable {
    // Ends a TCP reader's pending read at once; a UDP reader sees the cleared flag.
    if (link.stream) ::shutdown(link.stream->fd(), SHUT_RDWR);
    link = {};
    reply->resolve(nullptr);
  });
}

}  // namespace pellan
