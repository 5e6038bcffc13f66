/*
 * Drives the link commands over real loopback sockets and checks what the peer receives, which
 * events are recorded and how each command is answered. A test first connects or binds, then uses
 * the returned identifier for its writes, its close and its event lookups. The commands answer
 * partly from other threads, so fixture helpers wait on a reply and make them look synchronous. An
 * event must likewise be waited for before the recorded list is compared, because the reader
 * thread adds to it at its own pace.
 */
#include "network.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "../tests/native/loopback.h"
#include "../tests/native/recording.h"
#include "framework/unique_fd.h"

namespace pellan {
namespace {

using fw::UniqueFd;

using namespace std::chrono_literals;

// Bounds each single wait, not a whole test: the read loops below start it afresh for every chunk.
constexpr auto kDeadline = 5s;
// Repeats the text in network.cpp, where the constant sits in an unnamed namespace and cannot be
// reached from here; the two must change together.
const std::string kRemoteUnknown = "UDP remote address not known yet - waiting for first incoming packet";

// --- fakes --------------------------------------------------------------------

using mock::outcome;

// The link's events, on top of the plain recording.
class LinkSink : public mock::RecordingSink {
 public:
  LinkSink() : RecordingSink(kDeadline) {}
  // Waits for the link's n-th event of that name (counted from 1) and returns its payload (null if none came).
  Json wait_link(const std::string& id, const std::string& name, std::size_t n = 1) {
    // One sink records all links of a test, so both name and identifier must match. A payload
    // without connId reads as "" and matches no real link.
    return wait([&](const std::string& event, const Json& p) { return event == name && p.value("connId", "") == id; }, n)
        .value_or(Json());
  }
};

using mock::WaitableReply;
std::shared_ptr<WaitableReply> new_reply() { return std::make_shared<WaitableReply>(kDeadline); }

// --- loopback peers -------------------------------------------------------------

using mock::loopback;
using mock::local_port;

// End of stream and socket errors also wake poll, so true means only that the next recv will not
// block, not that bytes are there.
bool wait_readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, std::chrono::milliseconds(kDeadline).count()) == 1;
}

struct TcpListener {
  UniqueFd fd{::socket(AF_INET, SOCK_STREAM, 0)};
  explicit TcpListener(int backlog = 8, int receive_buffer = 0) {
    // Set before listen so that accepted sockets inherit the small buffer; 0 keeps the system's
    // default.
    if (receive_buffer) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    auto a = loopback(0);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(::listen(fd.get(), backlog), 0);
  }
  std::uint16_t port() const { return local_port(fd.get()); }
  UniqueFd accept() {
    // Waiting first keeps a connection that never comes from blocking accept; the caller then gets
    // an empty handle.
    if (!wait_readable(fd.get())) return UniqueFd();
    return UniqueFd(::accept(fd.get(), nullptr, nullptr));
  }
};

// Reads until the peer closes; what arrived.
Bytes read_to_end(int fd) {
  Bytes all, chunk(65536);
  while (wait_readable(fd)) {
    ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
    // Stops on an orderly end (0) and on an error (negative) alike, as does a time-out above, so
    // callers must judge by the bytes returned.
    if (n <= 0) break;
    all.insert(all.end(), chunk.begin(), chunk.begin() + n);
  }
  return all;
}

// TCP may deliver one write in several pieces, so this collects until count bytes are there. The
// result is shorter if the peer closes or the deadline passes.
Bytes read_some(int fd, std::size_t count) {
  Bytes all(count);
  std::size_t got = 0;
  while (got < count && wait_readable(fd)) {
    ssize_t n = ::recv(fd, all.data() + got, count - got, 0);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  all.resize(got);
  return all;
}

struct UdpPeer {
  UniqueFd fd{::socket(AF_INET, SOCK_DGRAM, 0)};
  UdpPeer() {
    auto a = loopback(0);
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  std::uint16_t port() const { return local_port(fd.get()); }
  void send_to(std::uint16_t port, const Bytes& data) {
    auto a = loopback(port);
    EXPECT_EQ(::sendto(fd.get(), data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
              static_cast<ssize_t>(data.size()));
  }
  std::optional<Bytes> receive() {
    if (!wait_readable(fd.get())) return std::nullopt;
    // Larger than any UDP datagram, so nothing is cut off. An empty datagram gives n = 0 and
    // returns empty Bytes, which differs from the nullopt of a time-out.
    Bytes data(65536);
    ssize_t n = ::recv(fd.get(), data.data(), data.size(), 0);
    if (n < 0) return std::nullopt;
    data.resize(static_cast<std::size_t>(n));
    return data;
  }
};

// Counts the threads of the whole process through Linux's /proc. For "Threads:\t5", substr(8)
// leaves "\t5", and stoi skips the tab and gives 5.
int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
  return -1;
}

// Reader threads are detached and cannot be joined, so their end is seen only in the count. The
// test is > rather than !=, because threads left by earlier tests may end meanwhile and take the
// count below the baseline.
bool threads_back_to(int baseline) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  while (thread_count() > baseline) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// --- fixture --------------------------------------------------------------------

class NetworkTest : public ::testing::Test {
 protected:
  // Reader threads may still be emitting their last event when a test ends and
  // hold references to these, so they are deliberately never freed.
  LinkSink& events = *new LinkSink;
  // Each test gets its own state, so its identifiers start again at "1".
  DesktopState& state = *new DesktopState;

  Result<Json> connect(const std::string& host, std::uint16_t port,
                       std::chrono::milliseconds timeout = kTcpConnectTimeout) {
    auto reply = new_reply();
    tcp_connect(events, state, host, port, reply, timeout);
    return reply->wait();
  }
  std::string connect_id(std::uint16_t port) {
    auto r = connect("127.0.0.1", port);
    // A fatal ASSERT needs a function returning void, so a failure is recorded here and "" is
    // returned.
    EXPECT_TRUE(r) << r.error();
    return r ? r->get<std::string>() : "";
  }
  // Local port 0 lets the kernel choose a free port; udp_port_of finds out which. The defaults
  // leave the remote to be learned.
  std::string bind_id(const std::string& remote_host = "", std::uint16_t remote_port = 0) {
    auto r = udp_bind(events, state, 0, remote_host, remote_port);
    EXPECT_TRUE(r) << r.error();
    return r ? r->get<std::string>() : "";
  }
  // Returns without waiting, so a test can queue several writes on one link before any of them is
  // answered.
  std::shared_ptr<WaitableReply> write_later(const std::string& id, const Bytes& data) {
    auto reply = new_reply();
    net_write(state, id, data, reply);
    return reply;
  }
  std::string write(const std::string& id, const Bytes& data) { return outcome(write_later(id, data)->wait()); }
  std::string close(const std::string& id) {
    auto reply = new_reply();
    net_close(state, id, reply);
    return outcome(reply->wait());
  }
  std::uint16_t udp_port_of(const std::string& id) {
    auto link = state.net_connections.find(id);
    return link && link->socket ? local_port(link->socket->fd()) : 0;
  }
  // Looks only at the table: a link whose peer has hung up still counts as open until net_close
  // removes it.
  bool is_open(const std::string& id) { return state.net_connections.find(id).has_value(); }
};

// --- TCP --------------------------------------------------------------------------

TEST_F(NetworkTest, TcpCarriesBytesBothWaysAndCloseEndsThePeersStream) {
  TcpListener listener;
  std::string id = connect_id(listener.port());
  ASSERT_EQ(id, "1");
  UniqueFd peer = listener.accept();
  ASSERT_GE(peer.get(), 0);

  // 255 shows that bytes reach the event as unsigned numbers.
  Bytes hello{1, 2, 255};
  ASSERT_EQ(::send(peer.get(), hello.data(), hello.size(), 0), 3);
  EXPECT_EQ(events.wait_link(id, "net:data").dump(), R"({"connId":"1","data":[1,2,255]})");

  EXPECT_EQ(write(id, {4, 5, 6}), "null");
  // With no bytes, send_now never enters its loop and returns 0, which equals the size, so the
  // write is answered null and nothing is sent.
  EXPECT_EQ(write(id, {}), "null");
  EXPECT_EQ(read_some(peer.get(), 3), (Bytes{4, 5, 6}));

  EXPECT_EQ(close(id), "null");
  EXPECT_FALSE(is_open(id));
  EXPECT_EQ(events.wait_link(id, "net:closed").dump(), R"({"connId":"1"})");
  EXPECT_TRUE(read_to_end(peer.get()).empty());
  EXPECT_EQ(events.of(id).back(), R"(net:closed {"connId":"1"})");
}

TEST_F(NetworkTest, TcpPeerHangUpEndsTheReaderButKeepsTheRecord) {
  struct Case {
    const char* name;
    bool reset;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {"orderly close", false, {R"(net:closed {"connId":"1"})"}},
      {"reset", true, {R"(net:error {"connId":"1","message":"Connection reset by peer"})", R"(net:closed {"connId":"1"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Separate sink and state per case, so both links are "1" and neither case sees the other's
    // events.
    LinkSink& sink = *new LinkSink;  // outlives the reader
    DesktopState& fresh = *new DesktopState;
    // Taken before the connect, so the connecting thread and the reader both have to be gone
    // before the count is back.
    int baseline = thread_count();
    TcpListener listener;
    auto reply = new_reply();
    tcp_connect(sink, fresh, "127.0.0.1", listener.port(), reply);
    ASSERT_EQ(outcome(reply->wait()), R"("1")");
    {
      UniqueFd peer = listener.accept();
      if (c.reset) {
        // Linger switched on with zero seconds makes the close at the end of this block send a
        // reset instead of an orderly end. The reader's recv then fails, giving net:error before
        // net:closed; the orderly case gets 0 and gives net:closed alone.
        linger hard{1, 0};
        ::setsockopt(peer.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
      }
    }
    sink.wait_link("1", "net:closed");
    EXPECT_EQ(sink.of("1"), c.events);
    EXPECT_TRUE(threads_back_to(baseline)) << "the reader did not end";
    // The reader never touches the table, so the record outlives it.
    EXPECT_TRUE(fresh.net_connections.find("1").has_value());

    auto closing = new_reply();
    net_close(fresh, "1", closing);
    EXPECT_EQ(outcome(closing->wait()), "null");
    EXPECT_FALSE(fresh.net_connections.find("1").has_value());
    // net_close emits nothing itself; the single closed event comes from the reader, which has
    // already ended.
    EXPECT_EQ(sink.of("1"), c.events) << "no second closed event";
  }
}

TEST_F(NetworkTest, TcpConnectToAClosedPortFailsWithoutTakingAnId) {
  std::uint16_t port;
  {
    // Binding and releasing a port gives a number on which nothing listens any more.
    TcpListener gone;
    port = gone.port();
  }
  EXPECT_EQ(outcome(connect("127.0.0.1", port)), "error: TCP connect failed: Connection refused");
  // The identifier is taken in start_link, which runs only after the connect has succeeded.
  EXPECT_EQ(state.next_net_id.load(), 0u);
  EXPECT_TRUE(state.net_connections.links.empty());

  TcpListener listener;
  EXPECT_EQ(outcome(connect("localhost", listener.port())), R"("1")") << "names go through the resolver";
  close("1");
}

TEST_F(NetworkTest, TcpConnectGivesUpAtItsTimeOutWithoutHoldingTheCaller) {
  // A listener that never accepts and whose queue is full drops further SYNs,
  // so a connect to it hangs until our time-out.
  TcpListener listener(0);
  // Keeps the sockets open, since closing them could free places in the queue.
  std::vector<UniqueFd> queued;
  bool hanging = false;
  for (int i = 0; i < 16 && !hanging; ++i) {
    queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    auto a = loopback(listener.port());
    ::connect(queued.back().get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    pollfd p{queued.back().get(), POLLOUT, 0};
    // A completed handshake makes the socket writable and takes a place in the queue; no answer
    // within 200 ms means the queue is full.
    hanging = ::poll(&p, 1, 200) == 0;
  }
  ASSERT_TRUE(hanging) << "could not fill the listener's queue";

  auto reply = new_reply();
  tcp_connect(events, state, "127.0.0.1", listener.port(), reply, 300ms);
  EXPECT_FALSE(reply->answered()) << "the connect must not run on the caller's thread";
  EXPECT_EQ(outcome(reply->wait()), "error: TCP connect failed: Connection timed out");
  EXPECT_EQ(state.next_net_id.load(), 0u);
}

// --- UDP --------------------------------------------------------------------------

TEST_F(NetworkTest, UdpLearnsItsRemoteFromTheFirstSenderOnly) {
  std::string id = bind_id();
  std::uint16_t port = udp_port_of(id);
  UdpPeer first, second;

  EXPECT_EQ(write(id, {1}), "error: " + kRemoteUnknown);
  EXPECT_TRUE(is_open(id)) << "a write without a remote leaves the link open";

  first.send_to(port, {7, 8});
  // The reader learns the sender before it emits the data, so once this event is seen the next
  // write has a remote.
  EXPECT_EQ(events.wait_link(id, "net:data").dump(), R"({"connId":"1","data":[7,8]})");
  EXPECT_EQ(write(id, {9}), "null");
  EXPECT_EQ(first.receive(), (Bytes{9}));

  // An empty datagram is data on a UDP link, whereas 0 bytes on a TCP link mean its end. Waiting
  // for this second event proves the other sender was seen before the next write.
  second.send_to(port, {});
  EXPECT_EQ(events.wait_link(id, "net:data", 2).dump(), R"({"connId":"1","data":[]})");
  EXPECT_EQ(write(id, {10}), "null");
  EXPECT_EQ(first.receive(), (Bytes{10})) << "a later sender does not take the remote";

  EXPECT_EQ(close(id), "null");
  events.wait_link(id, "net:closed");
  EXPECT_EQ(events.of(id).back(), R"(net:closed {"connId":"1"})");
}

TEST_F(NetworkTest, UdpFixedRemoteIsTrimmedAndKept) {
  UdpPeer remote, stranger;
  std::string id = bind_id(" \t127.0.0.1  ", remote.port());
  EXPECT_EQ(write(id, {1}), "null");
  EXPECT_EQ(remote.receive(), (Bytes{1}));

  stranger.send_to(udp_port_of(id), {2});
  // Data from a stranger is still delivered; only the target of writes stays fixed.
  events.wait_link(id, "net:data");
  EXPECT_EQ(write(id, {3}), "null");
  EXPECT_EQ(remote.receive(), (Bytes{3}));
  close(id);
}

TEST_F(NetworkTest, UdpRemoteArguments) {
  struct Case {
    std::string host;
    std::uint16_t port;
    std::string bind;   // the bind's outcome; on success the id
    std::string write;  // the first write's outcome
  };
  // The first three hosts are no accepted literals: a name, an address with a port attached, and
  // IPv6 without brackets. In the last three, port 0 or a host that is empty after trimming skips
  // parsing, so the bind succeeds with an unknown remote.
  const Case cases[] = {
      {"localhost", 14550, "error: invalid socket address syntax", ""},
      {"127.0.0.1:80", 14550, "error: invalid socket address syntax", ""},
      {"::1", 14550, "error: invalid socket address syntax", ""},
      {"192.168.1.10", 0, "ok", "error: " + kRemoteUnknown},
      {"", 14550, "ok", "error: " + kRemoteUnknown},
      {"   ", 14550, "ok", "error: " + kRemoteUnknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " port " + std::to_string(c.port));
    // Successful cases raise the counter, so a failed one is compared with the value just before
    // it, not with 0.
    std::uint64_t before = state.next_net_id.load();
    auto r = udp_bind(events, state, 0, c.host, c.port);
    if (c.bind != "ok") {
      EXPECT_EQ(outcome(r), c.bind);
      EXPECT_EQ(state.next_net_id.load(), before) << "a failed bind takes no id";
      continue;
    }
    ASSERT_TRUE(r) << r.error();
    std::string id = r->get<std::string>();
    EXPECT_EQ(write(id, {1}), c.write);
    close(id);
  }

  // Bracketed IPv6 parses, but the socket is IPv4: the send itself fails.
  auto r = udp_bind(events, state, 0, "[::1]", 14550);
  ASSERT_TRUE(r) << r.error();
  std::string sent = write(r->get<std::string>(), {1});
  // The system words the send error, so only the prefix is checked, and below that it is not the
  // missing-remote error.
  EXPECT_EQ(sent.rfind("error: ", 0), 0u) << sent;
  EXPECT_NE(sent, "error: " + kRemoteUnknown);
}

TEST_F(NetworkTest, UdpBindOfAHeldPortFails) {
  UniqueFd holder(::socket(AF_INET, SOCK_DGRAM, 0));
  sockaddr_in any{};
  any.sin_family = AF_INET;
  ASSERT_EQ(::bind(holder.get(), reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
  EXPECT_EQ(outcome(udp_bind(events, state, local_port(holder.get()), "", 0)),
            "error: UDP bind failed: Address already in use");
  EXPECT_EQ(state.next_net_id.load(), 0u);
}

// --- both kinds -------------------------------------------------------------------

TEST_F(NetworkTest, TcpAndUdpShareOneCounter) {
  TcpListener listener;
  EXPECT_EQ(connect_id(listener.port()), "1");
  EXPECT_EQ(bind_id(), "2");
  EXPECT_EQ(close("1"), "null");
  EXPECT_EQ(close("2"), "null");
  EXPECT_EQ(bind_id(), "3") << "ids are not reused";
  close("3");
}

TEST_F(NetworkTest, UnknownIdentifiers) {
  EXPECT_EQ(write("7", {1}), "error: Connection 7 not found");
  // Unlike a write, closing an unknown link is answered as a success.
  EXPECT_EQ(close("7"), "null");

  std::string id = bind_id();
  EXPECT_EQ(close(id), "null");
  EXPECT_EQ(close(id), "null") << "closing twice changes nothing";
  EXPECT_EQ(write(id, {1}), "error: Connection 1 not found");
}

TEST_F(NetworkTest, ASlowPeerHoldsUpOnlyItsOwnLinkAndCloseWaitsForItsWrites) {
  TcpListener listener(8, 4096);
  std::string slow = connect_id(listener.port());
  UniqueFd peer = listener.accept();
  UdpPeer udp_remote;
  std::string other = bind_id("127.0.0.1", udp_remote.port());

  // Must exceed what both sockets' buffers hold together, so that the first send stops part-way
  // and the rest goes to the writer's thread.
  Bytes big(16 << 20);
  // 7 * i repeats every 256 bytes, so i / 4096 shifts each block by one: byte 0 is 0, byte 256 is
  // 0 again, but byte 4096 is 1. A lost or swapped block therefore shows.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7 + i / 4096);
  auto big_written = write_later(slow, big);
  // The large write holds the link's turn or has queued its rest at the front, so this one is
  // posted behind it, and the close behind both.
  auto tail_written = write_later(slow, {1, 2, 3});
  auto closed = new_reply();
  // Called directly because the close helper would wait for a reply that cannot come before the
  // peer reads.
  net_close(state, slow, closed);
  EXPECT_FALSE(is_open(slow)) << "the link leaves the table at once";

  EXPECT_EQ(write(other, {42}), "null");
  EXPECT_EQ(udp_remote.receive(), (Bytes{42}));
  EXPECT_FALSE(big_written->answered()) << "the peer has not read yet";
  EXPECT_FALSE(closed->answered()) << "the close waits behind the writes";

  Bytes expected = big;
  expected.insert(expected.end(), {1, 2, 3});
  // The peer starts reading only here, which frees the writer. The loop ends because the close
  // shuts the stream down after the last write.
  Bytes arrived = read_to_end(peer.get());
  EXPECT_EQ(arrived.size(), expected.size());
  // Compared with a plain == so that a mismatch does not print 16 MiB of bytes.
  EXPECT_TRUE(arrived == expected) << "the link's bytes arrive in order, then its end";
  EXPECT_EQ(outcome(big_written->wait()), "null");
  EXPECT_EQ(outcome(tail_written->wait()), "null");
  EXPECT_EQ(outcome(closed->wait()), "null");
  events.wait_link(slow, "net:closed");
  close(other);
}

}  // namespace
}  // namespace pellan
