/*
 * Exercises the MAVLink frame splitter, the rule for target elements and the running forwarder
 * against real loopback sockets. A scripted simulator plays the far end of the link, while plain
 * TCP clients and UDP peers play the programs being served. In the fixture tests the order is
 * start, then link, then clients or peers: start brings up the forwarder's own ports, link waits
 * for its connection to the simulator, and client waits until a connection has been taken.
 * Progress is followed through recorded console lines and status events, so most steps wait for an
 * event and not for a fixed time. The fixture's teardown stops the forwarder and waits for its
 * threads, so each test leaves none running.
 */
#include "sitl_forwarder.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <numeric>
#include <set>
#include <system_error>
#include <thread>

#include "../tests/native/loopback.h"
#include "../tests/native/recording.h"
#include "framework/unique_fd.h"

namespace pellan {
namespace {

using fw::UniqueFd;
using namespace std::chrono_literals;

// An upper bound on waiting, not a pause: a wait returns as soon as its condition holds, so a
// large value costs time only when a test fails.
constexpr auto kDeadline = 5s;
// Short polls and retries keep the tests quick. Timings not named here, such as send_timeout and
// pending_limit, keep their defaults.
const ForwarderTiming kFast{.accept_poll = 10ms, .read_timeout = 20ms, .retry_delay = 20ms};
// Compared with the dumped text, so the order of the keys counts as well as their values.
const std::string kIdleStatus =
    R"({"running":false,"tcpEnabled":false,"udpEnabled":false,"tcpPort":0,"udpPort":0,"tcpClients":[],"udpRemotes":[]})";

// Expected messages are built from the errno number, so they match whatever wording the system
// uses.
std::string os_text(int code) { return std::system_category().message(code); }

// --- frames -------------------------------------------------------------------------

Bytes v1_frame(std::uint8_t length, std::uint8_t seq) {
  // Six header bytes come first, then the payload and two checksum bytes, all filled with seq.
  // v1_frame(3, 1) is 6 + 3 + 2 = 11 bytes. The checksum is not computed, so the frame is right in
  // its length only.
  Bytes frame{0xFE, length, seq, 1, 1, 0};
  frame.resize(6 + length + 2, seq);
  return frame;
}

// The lowest bit of incompat means that a 13-byte signature follows the checksum. v2_frame(2,
// 0x01, 3) is 10 + 2 + 2 + 13 = 27 bytes; with 0x02 in its place the frame is 14 bytes.
Bytes v2_frame(std::uint8_t length, std::uint8_t incompat, std::uint8_t seq) {
  Bytes frame{0xFD, length, incompat, 0, seq, 1, 1, 0, 0, 0};
  frame.resize(10 + length + 2 + ((incompat & 0x01) ? 13 : 0), seq);
  return frame;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Half-open range: the byte at from is included, the one at to is not, so two slices that share a
// cut position join without loss or overlap.
Bytes slice(const Bytes& bytes, std::size_t from, std::size_t to) {
  return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

// What the splitter hands on after each read.
std::vector<Bytes> split(const std::vector<Bytes>& reads) {
  MavlinkFrameSplitter splitter;
  std::vector<Bytes> out;
  for (const auto& read : reads) {
    // Each round asks for space, fills it and then reports the count with take. The space is asked
    // for again before each read and not kept from the last one.
    auto space = splitter.space();
    EXPECT_LE(read.size(), space.size());
    std::copy(read.begin(), read.end(), space.begin());
    auto whole = splitter.take(read.size());
    // The result is copied out before the splitter is used again. A read that completes nothing
    // adds an empty entry, so the output has one entry per read.
    out.emplace_back(whole.begin(), whole.end());
  }
  return out;
}

// One entry of handed_on belongs to each entry of reads; an empty one means that the splitter is
// still holding the bytes back.
struct SplitRow {
  std::string name;
  std::vector<Bytes> reads;
  std::vector<Bytes> handed_on;
};

const Bytes kV1 = v1_frame(3, 1);
const Bytes kV2 = v2_frame(4, 0, 2);
const Bytes kSigned = v2_frame(2, 0x01, 3);
const Bytes kOtherFlag = v2_frame(2, 0x02, 4);
const Bytes kBoot = text("boot\r\n");

TEST(MavlinkFrameSplitterTest, HandsOnOnlyWholeFrames) {
  // The signed frame is cut at byte 14 because 10 + 2 + 2 is where it would end without a
  // signature. A splitter that ignored the flag would hand it on one read too early.
  const std::vector<SplitRow> rows = {
      {"v1 frame", {kV1}, {kV1}},
      {"v2 frame", {kV2}, {kV2}},
      {"signed v2 waits for its signature", {slice(kSigned, 0, 14), slice(kSigned, 14, kSigned.size())}, {{}, kSigned}},
      {"other incompatibility flags add nothing", {join({kOtherFlag, kV1})}, {join({kOtherFlag, kV1})}},
      {"text before a frame goes on as it is", {join({kBoot, slice(kV1, 0, 5)}), slice(kV1, 5, kV1.size())}, {kBoot, kV1}},
      {"v1 cut after its start byte", {slice(kV1, 0, 1), slice(kV1, 1, kV1.size())}, {{}, kV1}},
      {"v2 cut before its flags", {slice(kV2, 0, 2), slice(kV2, 2, kV2.size())}, {{}, kV2}},
      {"whole frame and the start of the next", {join({kV2, slice(kV1, 0, 4)}), slice(kV1, 4, kV1.size())}, {kV2, kV1}},
  };
  for (const auto& row : rows) EXPECT_EQ(split(row.reads), row.handed_on) << row.name;
}

// However the stream is cut into reads, frames come out whole and in order.
TEST(MavlinkFrameSplitterTest, AnyCutGivesTheSameFrames) {
  // The sequence mixes text, both versions, signed and unsigned frames, and the longest payload a
  // length byte can give. The sizes are 6, 11, 27, 16, 280, 14 and 263, so the stream is 617
  // bytes.
  const std::vector<Bytes> sequence = {kBoot, kV1, kSigned, kV2, v2_frame(255, 0x01, 5), kOtherFlag, v1_frame(255, 6)};
  Bytes stream;
  // Holds the running totals at which an item ends: 0, 6, 17, 44, 60, 340, 354 and 617.
  std::set<std::size_t> boundaries{0};
  for (const auto& item : sequence) {
    stream.insert(stream.end(), item.begin(), item.end());
    boundaries.insert(stream.size());
  }
  // Chunk sizes run from single bytes up to the whole stream in one read, so each frame gets cut
  // at many different places.
  for (std::size_t chunk = 1; chunk <= stream.size(); ++chunk) {
    std::vector<Bytes> reads;
    // The last read is shorter when chunk does not divide the stream length; std::min keeps the
    // slice inside the stream.
    for (std::size_t at = 0; at < stream.size(); at += chunk) reads.push_back(slice(stream, at, std::min(stream.size(), at + chunk)));
    Bytes joined;
    for (const auto& out : split(reads)) {
      joined.insert(joined.end(), out.begin(), out.end());
      // Text goes on byte by byte as it comes; frames only whole.
      bool in_text = joined.size() <= kBoot.size();
      // Up to byte 6 the output may stop anywhere, since that is text. Beyond it the total must be
      // a boundary: 17 is accepted, 16 would mean that a frame was passed on without its last
      // byte.
      EXPECT_TRUE(in_text || boundaries.count(joined.size())) << "chunk " << chunk << " cut at " << joined.size();
    }
    EXPECT_EQ(joined, stream) << "chunk " << chunk;
  }
}

// --- the element rule -------------------------------------------------------------------

TEST(ForwarderTargetTest, ElementRule) {
  // An empty target means that the element must be rejected.
  struct Row {
    std::string name;
    Json element;
    std::optional<ForwarderTarget> target;
  };
  // Ports wrap at 65536: 70000 - 65536 = 4464 is accepted, while 65536 becomes 0 and is rejected
  // like a plain 0. Negative numbers do not wrap, and fractions and numeric text are not
  // converted. Spaces are trimmed only at the ends of the host.
  const std::vector<Row> rows = {
      {"host trimmed", {{"host", " 127.0.0.1 "}, {"port", 14551}}, ForwarderTarget{"127.0.0.1", 14551}},
      {"Unicode spaces trimmed", {{"host", "\u00a0\u3000gcs.lan\t"}, {"port", 14550}}, ForwarderTarget{"gcs.lan", 14550}},
      {"inner space kept", {{"host", "a b"}, {"port", 1}}, ForwarderTarget{"a b", 1}},
      {"port taken modulo 65536", {{"host", "h"}, {"port", 70000}}, ForwarderTarget{"h", 4464}},
      {"empty host", {{"host", ""}, {"port", 1}}, std::nullopt},
      {"host of Unicode spaces only", {{"host", "\u2003 \u00a0"}, {"port", 1}}, std::nullopt},
      {"port 0", {{"host", "x"}, {"port", 0}}, std::nullopt},
      {"port 65536 is 0", {{"host", "x"}, {"port", 65536}}, std::nullopt},
      {"fraction", {{"host", "10.0.0.1"}, {"port", 14550.5}}, std::nullopt},
      {"negative port", {{"host", "x"}, {"port", -1}}, std::nullopt},
      {"port as text", {{"host", "x"}, {"port", "14550"}}, std::nullopt},
      {"no port", {{"host", "x"}}, std::nullopt},
      {"host not text", {{"host", 5}, {"port", 1}}, std::nullopt},
      {"bare string", "127.0.0.1:14550", std::nullopt},
      {"array", Json::array({"x", 1}), std::nullopt},
      {"null", nullptr, std::nullopt},
  };
  for (const auto& row : rows) EXPECT_EQ(forwarder_target(row.element), row.target) << row.name;
}

// --- loopback peers ---------------------------------------------------------------------

using mock::loopback;
using mock::local_port;

std::string address(int fd) { return "127.0.0.1:" + std::to_string(local_port(fd)); }

// Rounding up turns a remaining 0.3 ms into 1 ms, so poll does not get a zero timeout while time
// is left. A passed deadline and a poll error both give false. A hang-up counts as readable, and
// the recv that follows then reports the end.
bool readable(int fd, std::chrono::steady_clock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
  pollfd p{fd, POLLIN, 0};
  return left > 0 && ::poll(&p, 1, static_cast<int>(left)) == 1;
}

UniqueFd tcp_client(std::uint16_t port, int receive_buffer = 0) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Set before connect, because the receive buffer influences the window that TCP negotiates
  // during the handshake. Zero leaves the system's default.
  if (receive_buffer) ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  // Without TCP_NODELAY small writes could be held back and merged, which would spoil the test
  // that sends two streams byte by byte.
  int on = 1;
  ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto a = loopback(port);
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << os_text(errno);
  return fd;
}

// Binding to port 0 gives the peer its port at once, so a test can name it as a target before the
// peer has sent anything.
UniqueFd udp_peer() {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  auto a = loopback(0);
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  return fd;
}

// A stream send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
// connection into an error here; without it SIGPIPE would end the test process. The ASSERT leaves
// only this function, so the caller carries on after a failure.
void send_all(int fd, const Bytes& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    ASSERT_GT(n, 0) << os_text(errno);
    sent += static_cast<std::size_t>(n);
  }
}

void send_to(int fd, std::uint16_t port, const Bytes& data) {
  auto a = loopback(port);
  EXPECT_EQ(::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a),
            static_cast<ssize_t>(data.size()));
}

// The next n bytes, or fewer when the stream ends or the deadline passes.
Bytes read_exactly(int fd, std::size_t n) {
  // One deadline covers the whole call, so a peer that trickles single bytes cannot extend the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  Bytes out(n);
  std::size_t got = 0;
  while (got < n && readable(fd, deadline)) {
    ssize_t r = ::recv(fd, out.data() + got, n - got, 0);
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return out;
}

// No value means a timeout or an error, which keeps those apart from an empty datagram. The buffer
// is larger than any UDP payload over IPv4, so nothing is cut on this side.
std::optional<Bytes> datagram(int fd) {
  if (!readable(fd, std::chrono::steady_clock::now() + kDeadline)) return std::nullopt;
  Bytes out(65536);
  ssize_t n = ::recv(fd, out.data(), out.size(), 0);
  if (n < 0) return std::nullopt;
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Whether the stream ends (what is still buffered is read and dropped).
bool ends(int fd) {
  auto deadline = std::chrono::steady_clock::now() + kDeadline;
  std::uint8_t buffer[4096];
  // A reset connection makes recv return -1 and counts as an end, just as an orderly close does.
  while (readable(fd, deadline))
    if (::recv(fd, buffer, sizeof buffer, 0) <= 0) return true;
  return false;
}

// The simulator's end of the link: a loopback port that can be held before it listens, takes the
// forwarder's connection, hangs up, and listens again on the same port.
class ScriptedSimulator {
 public:
  // Binds without listening: the port number is already fixed for the settings, but connections to
  // it are refused until listen is called.
  ScriptedSimulator() { bind(0); }
  std::uint16_t port() const { return port_; }
  void listen() { EXPECT_EQ(::listen(listener_.get(), 4), 0); }
  // Waits for a connection first, so a forwarder that does not come gives false after the deadline
  // and does not block the test. A new link replaces and closes the previous one.
  bool accept() {
    if (!readable(listener_.get(), std::chrono::steady_clock::now() + kDeadline)) return false;
    link_.reset(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    return static_cast<bool>(link_);
  }
  void send(const Bytes& data) { send_all(link_.get(), data); }
  Bytes receive(std::size_t n) { return read_exactly(link_.get(), n); }
  // The listener is closed too, so the forwarder's retries are refused until listen_again.
  void hang_up() {
    link_.reset();
    listener_.reset();
  }
  // Takes the same port again, because the running forwarder was given that number in its settings
  // and keeps retrying there.
  void listen_again() {
    bind(port_);
    listen();
  }

 private:
  void bind(std::uint16_t port) {
    // SO_REUSEADDR lets listen_again bind while the connection closed by hang_up still occupies
    // the port in the kernel. For port 0 the number is read back after the bind.
    listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int on = 1;
    ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    auto a = loopback(port);
    EXPECT_EQ(::bind(listener_.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << os_text(errno);
    port_ = local_port(listener_.get());
  }

  UniqueFd listener_;
  UniqueFd link_;
  std::uint16_t port_ = 0;
};

// The forwarder sees a client under the client's own local port, so that is the port expected in
// the status.
Json client_entry(int fd) { return Json{{"host", "127.0.0.1"}, {"port", local_port(fd)}}; }
Json remote_entry(int fd, bool learned) {
  return Json{{"host", "127.0.0.1"}, {"learned", learned}, {"port", local_port(fd)}};
}

// --- the forwarder on a scripted simulator ------------------------------------------------

class ForwarderTest : public ::testing::Test {
 protected:
  // Runs after tests that have already stopped the forwarder as well, so a second stop must do no
  // harm. The wait comes before events and state are destroyed with the fixture.
  void TearDown() override {
    stop_forwarder(events, state);
    EXPECT_TRUE(wait_forwarder_threads(kDeadline)) << forwarder_threads_running() << " forwarder threads still run";
  }

  // Both ports chosen by the system unless the test sets them.
  ForwarderSettings sides(bool tcp, bool udp, std::vector<Json> targets = {}) {
    ForwarderSettings s;
    s.sim_port = sim.port();
    s.tcp_on = tcp;
    s.tcp_port = 0;
    s.udp_on = udp;
    s.udp_port = 0;
    s.udp_targets = std::move(targets);
    return s;
  }
  // The returned list names the sides that did not come up; here it must be empty. Tests that
  // expect problems call start_forwarder themselves.
  void start(const ForwarderSettings& settings, const ForwarderTiming& timing = kFast) {
    auto started = start_forwarder(events, state, settings, timing);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, std::vector<std::string>{});
  }
  // The simulator listens and the forwarder's n-th link to it is up.
  void link(std::size_t nth = 1) {
    // Only the first link starts the listener. For a later one the simulator must already be
    // listening, either through listen_again or because its listener was never closed.
    if (nth == 1) sim.listen();
    // The line can appear before accept is called, because the kernel completes the connection
    // through the listen backlog.
    ASSERT_TRUE(line("Connected to SITL 127.0.0.1:" + std::to_string(sim.port()), nth));
    ASSERT_TRUE(sim.accept());
  }

  Json status() { return build_forwarder_status(state); }
  std::uint16_t tcp_port() { return status()["tcpPort"].get<std::uint16_t>(); }
  std::uint16_t udp_port() { return status()["udpPort"].get<std::uint16_t>(); }

  // Waits for the n-th console line with that text.
  bool line(const std::string& text, std::size_t nth = 1) {
    Json expected = "[Forwarder] " + text + "\n";
    return events.wait([&](const std::string& name, const Json& p) { return name == "sitl:output" && p == expected; }, nth)
        .has_value();
  }
  // Returns what has been recorded so far and does not wait, so it suits lines that an earlier
  // step guarantees. Matching lines come back without the given prefix.
  std::vector<std::string> lines(std::string_view starting = "") {
    std::vector<std::string> out;
    for (const auto& [name, payload] : events.all()) {
      if (name != "sitl:output") continue;
      auto text = payload.get<std::string>();
      // The prefix is 12 characters and the line end 1, so 13 are taken off the length. A recorded
      // line of 30 characters leaves the 17 of "Forwarder stopped".
      text = text.substr(12, text.size() - 13);  // without "[Forwarder] " and the line end
      if (text.starts_with(starting)) out.push_back(text.substr(starting.size()));
    }
    return out;
  }
  std::optional<Json> status_event(const std::function<bool(const Json&)>& accept) {
    return events.wait("sitl:forwarder-status", accept);
  }

  // A client the forwarder has taken.
  UniqueFd client(int receive_buffer = 0) {
    // The connect can succeed before the forwarder has accepted, so the console line is awaited
    // before the test relies on this client being served.
    auto fd = tcp_client(tcp_port(), receive_buffer);
    EXPECT_TRUE(line("TCP client connected: " + address(fd.get())));
    return fd;
  }

  mock::RecordingSink events{kDeadline};
  DesktopState state;
  ScriptedSimulator sim;
};

TEST_F(ForwarderTest, NothingRunningStaysQuiet) {
  EXPECT_EQ(status().dump(), kIdleStatus);
  // With nothing running, a stop must produce neither a console line nor a status event.
  stop_forwarder(events, state);
  EXPECT_EQ(events.all().size(), 0u);
}

TEST_F(ForwarderTest, ClientBeforeTheSimulatorIsListedAndServedOnceLinked) {
  start(sides(true, false));
  // The simulator's port is bound but not listening, which gives the refusal. The text says 2s
  // even though kFast sets the retry delay to 20 ms.
  ASSERT_TRUE(line("SITL backend connect failed: " + os_text(ECONNREFUSED) + "; retrying in 2s..."));

  auto early = client();
  EXPECT_TRUE(status_event([&](const Json& s) { return s["tcpClients"] == Json::array({client_entry(early.get())}); }));
  // Read while the link is down (its reader sees the end only after the frame), so dropped.
  std::string early_address = address(early.get());
  // The address was taken first because it is read from the socket, which the reset below closes.
  send_all(early.get(), v1_frame(3, 1));
  early.reset();
  ASSERT_TRUE(line("TCP client disconnected: " + early_address));

  auto waiting = client();
  link();
  auto from_sim = v2_frame(5, 0, 2);
  sim.send(from_sim);
  EXPECT_EQ(read_exactly(waiting.get(), from_sim.size()), from_sim);
  auto to_sim = v1_frame(4, 3);
  send_all(waiting.get(), to_sim);
  // These must be the first bytes on the new link. Had the early client's frame been kept, it
  // would arrive here ahead of this one.
  EXPECT_EQ(sim.receive(to_sim.size()), to_sim);
}

TEST_F(ForwarderTest, EveryClientGetsEveryByte) {
  start(sides(true, false));
  link();
  auto a = client(), b = client();
  Bytes data(64 * 1024);
  // The pattern counts 0 to 255 and starts over, so lost or swapped bytes show up. It also
  // contains the frame start bytes, which must not change what clients receive.
  std::iota(data.begin(), data.end(), std::uint8_t{0});
  sim.send(data);
  EXPECT_EQ(read_exactly(a.get(), data.size()), data);
  EXPECT_EQ(read_exactly(b.get(), data.size()), data);
}

TEST_F(ForwarderTest, FramesOfTwoClientsReachTheSimulatorWhole) {
  start(sides(true, false));
  link();
  auto a = client(), b = client();
  // Sequence numbers 0x10 and up belong to one client and 0x20 and up to the other, so a received
  // frame can match only one of them.
  const std::vector<Bytes> frames_a = {v1_frame(5, 0x10), v2_frame(7, 0, 0x11), v2_frame(3, 0x01, 0x12)};
  const std::vector<Bytes> frames_b = {v2_frame(6, 0, 0x20), v1_frame(9, 0x21), v2_frame(2, 0x01, 0x22)};
  Bytes stream_a = join({frames_a[0], frames_a[1], frames_a[2]});
  Bytes stream_b = join({frames_b[0], frames_b[1], frames_b[2]});
  // The streams are 60 and 62 bytes long and alternate byte by byte. Passing reads straight
  // through would mix the two clients' frames on the simulator's link.
  for (std::size_t i = 0; i < std::max(stream_a.size(), stream_b.size()); ++i) {
    if (i < stream_a.size()) send_all(a.get(), {stream_a[i]});
    if (i < stream_b.size()) send_all(b.get(), {stream_b[i]});
    // Gaps let the forwarder read each client's frames a few bytes at a time.
    std::this_thread::sleep_for(1ms);
  }

  Bytes received = sim.receive(stream_a.size() + stream_b.size());
  std::size_t at = 0, next_a = 0, next_b = 0;
  auto frame_at = [&](const Bytes& frame) {
    return at + frame.size() <= received.size() && std::equal(frame.begin(), frame.end(), received.begin() + static_cast<std::ptrdiff_t>(at));
  };
  // Walks the received bytes by whole frames. Each client's frames must keep their order, but how
  // the two clients interleave is left open. The walk stops at the first position where neither
  // client's next frame begins, and that position is reported.
  while (at < received.size()) {
    if (next_a < frames_a.size() && frame_at(frames_a[next_a])) at += frames_a[next_a++].size();
    else if (next_b < frames_b.size() && frame_at(frames_b[next_b])) at += frames_b[next_b++].size();
    else break;
  }
  EXPECT_EQ(at, stream_a.size() + stream_b.size()) << "a frame was cut at byte " << at;
}

TEST_F(ForwarderTest, DatagramsCarryWholeFramesWhileClientsGetTheStreamUnchanged) {
  auto peer = udp_peer();
  start(sides(true, true, {Json{{"host", "127.0.0.1"}, {"port", local_port(peer.get())}}}));
  link();
  auto c = client();
  const std::vector<Bytes> sequence = {kBoot, v2_frame(9, 0, 1), v2_frame(20, 0x01, 2), v1_frame(5, 3)};
  Bytes all = join({sequence[0], sequence[1], sequence[2], sequence[3]});
  std::set<std::size_t> boundaries;
  // The items are 6, 21, 45 and 13 bytes, so the boundaries are 6, 27, 72 and 85.
  for (std::size_t end = 0; const auto& item : sequence) boundaries.insert(end += item.size());

  // The second frame is cut between two reads of the forwarder.
  std::size_t cut = kBoot.size() + sequence[1].size() + 10;
  // The cut is at 6 + 21 + 10 = 37, right after the ten header bytes of the signed frame.
  Bytes first = slice(all, 0, cut), second = slice(all, cut, all.size());
  sim.send(first);
  // Reading the first part before sending the second makes sure that the forwarder has read them
  // separately. It also shows that clients get the unfinished frame at once.
  EXPECT_EQ(read_exactly(c.get(), first.size()), first);
  sim.send(second);
  EXPECT_EQ(read_exactly(c.get(), second.size()), second);

  Bytes joined;
  while (joined.size() < all.size()) {
    auto d = datagram(peer.get());
    ASSERT_TRUE(d) << "only " << joined.size() << " bytes came by UDP";
    joined.insert(joined.end(), d->begin(), d->end());
    // A datagram may carry several items, so only its end is checked. A total of 37 would mean
    // that the cut frame was sent unfinished.
    EXPECT_TRUE(boundaries.count(joined.size())) << "a datagram ends inside a frame at byte " << joined.size();
  }
  EXPECT_EQ(joined, all);
}

TEST_F(ForwarderTest, UdpPeersAreLearnedAndServed) {
  start(sides(false, true));
  link();
  auto p1 = udp_peer();
  auto hello = v2_frame(4, 0, 1);
  send_to(p1.get(), udp_port(), hello);
  ASSERT_TRUE(line("UDP remote learned: " + address(p1.get())));
  EXPECT_EQ(sim.receive(hello.size()), hello);
  EXPECT_TRUE(status_event([&](const Json& s) { return s["udpRemotes"] == Json::array({remote_entry(p1.get(), true)}); }));

  auto telemetry = v1_frame(6, 2);
  sim.send(telemetry);
  EXPECT_EQ(datagram(p1.get()), telemetry);

  // Another port of the same host is another peer.
  auto p2 = udp_peer();
  send_to(p2.get(), udp_port(), hello);
  ASSERT_TRUE(line("UDP remote learned: " + address(p2.get())));
  EXPECT_EQ(sim.receive(hello.size()), hello);
  // Learning a second peer must not replace the first; the next simulator frame has to reach both.
  EXPECT_EQ(status()["udpRemotes"].size(), 2u);
  sim.send(telemetry);
  EXPECT_EQ(datagram(p1.get()), telemetry);
  EXPECT_EQ(datagram(p2.get()), telemetry);
}

TEST_F(ForwarderTest, ConfiguredTargetIsServedAndTurnsLearnedQuietly) {
  auto target = udp_peer();
  Json element{{"host", "127.0.0.1"}, {"port", local_port(target.get())}};
  // The same target given twice is logged twice but kept as one remote.
  start(sides(false, true, {element, element}));
  EXPECT_EQ(lines("UDP target configured: "), std::vector<std::string>(2, address(target.get())));
  EXPECT_EQ(status()["udpRemotes"], Json::array({remote_entry(target.get(), false)}));
  link();

  auto telemetry = v1_frame(6, 1);
  sim.send(telemetry);
  EXPECT_EQ(datagram(target.get()), telemetry);

  auto command = v2_frame(3, 0, 2);
  send_to(target.get(), udp_port(), command);
  // Once the command has reached the simulator, its datagram has been handled, so the status and
  // the lines can be read without a further wait.
  EXPECT_EQ(sim.receive(command.size()), command);
  EXPECT_EQ(status()["udpRemotes"], Json::array({remote_entry(target.get(), true)}));
  EXPECT_EQ(lines("UDP remote learned: "), std::vector<std::string>{});
}

TEST_F(ForwarderTest, LongDatagramIsCutToTheBuffer) {
  start(sides(false, true));
  link();
  auto peer = udp_peer();
  Bytes long_datagram(5000);
  std::iota(long_datagram.begin(), long_datagram.end(), std::uint8_t{0});
  send_to(peer.get(), udp_port(), long_datagram);
  // The 904 bytes beyond 4096 are dropped and are not forwarded as a second piece.
  EXPECT_EQ(sim.receive(4096), slice(long_datagram, 0, 4096));
  // Nothing of the cut datagram comes after its first 4096 bytes.
  auto next = v1_frame(2, 7);
  send_to(peer.get(), udp_port(), next);
  EXPECT_EQ(sim.receive(next.size()), next);
}

TEST_F(ForwarderTest, UnreachableTargetIsLoggedOnce) {
  // The IPv4 socket cannot send to an IPv6 address: every send to it fails.
  auto reachable = udp_peer();
  start(sides(false, true, {Json{{"host", "::1"}, {"port", 9}}, Json{{"host", "127.0.0.1"}, {"port", local_port(reachable.get())}}}));
  link();
  for (std::uint8_t seq = 0; seq < 5; ++seq) {
    auto frame = v1_frame(3, seq);
    sim.send(frame);
    // Each datagram is read before the next frame is sent, so frames cannot share one. It also
    // shows that the failing target does not hold up the reachable one.
    EXPECT_EQ(datagram(reachable.get()), frame);
  }
  EXPECT_EQ(lines("UDP send to [::1]:9 failed: ").size(), 1u);
}

TEST_F(ForwarderTest, SimulatorThatHangsUpIsReachedAgain) {
  start(sides(true, false));
  link();
  auto c = client();
  // Counted before the hang-up, so the later comparison proves that losing the link published a
  // new status.
  std::size_t statuses = events.count("sitl:forwarder-status");
  sim.hang_up();
  ASSERT_TRUE(line("SITL backend closed, retrying in 2s..."));
  EXPECT_GT(events.count("sitl:forwarder-status"), statuses);
  // Losing the simulator must not disconnect the clients; the same connection is used again after
  // the second link.
  EXPECT_EQ(status()["tcpClients"], Json::array({client_entry(c.get())}));

  sim.listen_again();
  link(2);
  auto frame = v2_frame(8, 0, 1);
  sim.send(frame);
  EXPECT_EQ(read_exactly(c.get(), frame.size()), frame);
}

TEST_F(ForwarderTest, StopEndsEveryClient) {
  start(sides(true, false));
  link();
  auto a = client(), b = client();
  stop_forwarder(events, state);
  EXPECT_TRUE(line("Forwarder stopped"));
  EXPECT_TRUE(status_event([](const Json& s) { return s["running"] == false; }));
  EXPECT_TRUE(line("TCP client disconnected: " + address(a.get())));
  EXPECT_TRUE(line("TCP client disconnected: " + address(b.get())));
  // The console lines show what the forwarder reports; this checks that the sockets really were
  // closed.
  EXPECT_TRUE(ends(a.get()));
  EXPECT_TRUE(ends(b.get()));
  EXPECT_EQ(status().dump(), kIdleStatus);
}

TEST_F(ForwarderTest, RestartBindsTheSamePorts) {
  start(sides(true, true));
  link();
  auto settings = sides(true, true);
  // The first run's ports were chosen by the system. They are now fixed, so each later start must
  // bind exactly those.
  settings.tcp_port = tcp_port();
  settings.udp_port = udp_port();
  // Each run's client is cut off by the next stop, leaving the old connection behind on the port.
  auto c = client();
  for (std::size_t run = 2; run <= 4; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    stop_forwarder(events, state);
    start(settings);
    // The simulator's listener stays open throughout, so run 2 waits for the second "Connected"
    // line and accept replaces the old link.
    link(run);
    // The previous client's socket is closed only by this assignment, so it was still open while
    // the forwarder bound its port again.
    c = client();
    auto frame = v1_frame(4, static_cast<std::uint8_t>(run));
    sim.send(frame);
    EXPECT_EQ(read_exactly(c.get(), frame.size()), frame);
    auto peer = udp_peer();
    send_to(peer.get(), settings.udp_port, frame);
    EXPECT_EQ(sim.receive(frame.size()), frame);
  }
}

// --- targets through the system resolver ------------------------------------------------------

struct ResolveRow {
  std::string name;
  std::vector<Json> targets;
  std::vector<std::set<std::string>> configured;  // per line, the texts it may have
  // Distinct remotes expected in the status, which can be fewer than the configured lines when a
  // target is repeated.
  std::size_t remotes;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ResolveRow& row, std::ostream* out) { *out << row.name; }

class TargetResolutionTest : public ForwarderTest, public ::testing::WithParamInterface<ResolveRow> {};

TEST_P(TargetResolutionTest, ConfiguresWhatResolves) {
  start(sides(false, true, GetParam().targets));
  // The lines are read without waiting, so the targets must be resolved and logged by the time
  // start returns.
  auto configured = lines("UDP target configured: ");
  // Must be fatal, because the loop below uses the same index for both lists.
  ASSERT_EQ(configured.size(), GetParam().configured.size());
  for (std::size_t i = 0; i < configured.size(); ++i) EXPECT_TRUE(GetParam().configured[i].count(configured[i])) << configured[i];
  const Json remotes = status()["udpRemotes"];
  EXPECT_EQ(remotes.size(), GetParam().remotes);
  for (const auto& remote : remotes) EXPECT_EQ(remote["learned"], false);
}

// The port is a Json value so that rows can also pass a fraction such as 14550.5.
Json target(const std::string& host, Json port) { return Json{{"host", host}, {"port", std::move(port)}}; }

// A name too long for a DNS query fails inside the resolver, so no query leaves the machine.
const std::string kUnresolvable(1100, 'a');

// Unusable elements and names that do not resolve are skipped without a problem being reported,
// since start requires an empty list. localhost may resolve to either address family, so its line
// has two accepted texts. The repeated target gives three lines but two remotes.
INSTANTIATE_TEST_SUITE_P(
    Targets, TargetResolutionTest,
    ::testing::Values(
        ResolveRow{"one usable of five",
                   {target(" 127.0.0.1 ", 14551), target("", 1), target("x", 0), "127.0.0.1:14550",
                    target("10.0.0.1", 14550.5)},
                   {{"127.0.0.1:14551"}},
                   1},
        ResolveRow{"IPv6 address", {target("::1", 14552)}, {{"[::1]:14552"}}, 1},
        ResolveRow{"name", {target("localhost", 14553)}, {{"127.0.0.1:14553", "[::1]:14553"}}, 1},
        ResolveRow{"unresolvable name skipped", {target(kUnresolvable, 14554), target("127.0.0.2", 14555)},
                   {{"127.0.0.2:14555"}}, 1},
        ResolveRow{"same target twice",
                   {target("127.0.0.1", 14556), target("127.0.0.3", 14557), target("127.0.0.1 ", 14556)},
                   {{"127.0.0.1:14556"}, {"127.0.0.3:14557"}, {"127.0.0.1:14556"}},
                   2}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in these names, so "IPv6 address"
      // becomes "IPv6_address".
      std::string name = info.param.name;
      for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// --- ports already taken ------------------------------------------------------------------

struct TakenRow {
  std::string name;
  bool tcp_on, tcp_taken, udp_on, udp_taken;
  // True when no enabled side is left to come up. One working side is enough for the start to
  // succeed and report the other as a problem.
  bool fails;
};

void PrintTo(const TakenRow& row, std::ostream* out) { *out << row.name; }

class PortTakenTest : public ForwarderTest, public ::testing::WithParamInterface<TakenRow> {};

TEST_P(PortTakenTest, ReportsTheSideThatDidNotComeUp) {
  const auto& row = GetParam();
  // Held on loopback: a port in use there is in use for 0.0.0.0 too.
  UniqueFd tcp_blocker(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  UniqueFd udp_blocker = udp_peer();
  auto a = loopback(0);
  ASSERT_EQ(::bind(tcp_blocker.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(tcp_blocker.get(), 1), 0);
  // Only a taken side gets the blocker's port; the other keeps port 0 and so cannot collide.
  auto settings = sides(row.tcp_on, row.udp_on);
  if (row.tcp_taken) settings.tcp_port = local_port(tcp_blocker.get());
  if (row.udp_taken) settings.udp_port = local_port(udp_blocker.get());

  std::vector<std::string> problems;
  // TCP comes before UDP, both in the returned list and in the joined error text.
  if (row.tcp_taken) problems.push_back("TCP :" + std::to_string(settings.tcp_port) + " - " + os_text(EADDRINUSE));
  if (row.udp_taken) problems.push_back("UDP :" + std::to_string(settings.udp_port) + " - " + os_text(EADDRINUSE));

  auto started = start_forwarder(events, state, settings, kFast);
  if (row.fails) {
    ASSERT_FALSE(started);
    std::string joined = problems[0] + (problems.size() > 1 ? "; " + problems[1] : "");
    EXPECT_EQ(started.error(), "Forwarder failed to start: " + joined);
    // A failed start logs this single line and leaves the status idle, with no half-started side
    // behind.
    EXPECT_EQ(lines(), std::vector<std::string>{"Forwarder stopped"});
    EXPECT_EQ(status().dump(), kIdleStatus);
    return;
  }
  ASSERT_TRUE(started) << started.error();
  EXPECT_EQ(*started, problems);
  Json s = status();
  EXPECT_EQ(s["running"], true);
  EXPECT_EQ(s["tcpEnabled"], row.tcp_on && !row.tcp_taken);
  EXPECT_EQ(s["udpEnabled"], row.udp_on && !row.udp_taken);
  // A side that failed keeps its configured port in the status although it is not enabled.
  if (row.tcp_taken) {
    EXPECT_EQ(s["tcpPort"], settings.tcp_port);
  }
  if (row.udp_taken) {
    EXPECT_EQ(s["udpPort"], settings.udp_port);
  }
}

INSTANTIATE_TEST_SUITE_P(Ports, PortTakenTest,
                         ::testing::Values(TakenRow{"udp_taken_tcp_up", true, false, true, true, false},
                                           TakenRow{"tcp_taken_udp_up", true, true, true, false, false},
                                           TakenRow{"only_tcp_and_taken", true, true, false, false, true},
                                           TakenRow{"both_taken", true, true, true, true, true}),
                         [](const auto& info) { return info.param.name; });

// --- a client that stops reading ------------------------------------------------------------

struct StallRow {
  std::string name;
  ForwarderTiming timing;
};
void PrintTo(const StallRow& row, std::ostream* out) { *out << row.name; }

// Far more than the kernel buffers toward the stalled client, far less than the larger limit below.
constexpr std::size_t kBurst = 32u << 20;

class StalledClientTest : public ForwarderTest, public ::testing::WithParamInterface<StallRow> {};

TEST_P(StalledClientTest, IsDroppedWhileTheOthersKeepReceiving) {
  start(sides(true, false), GetParam().timing);
  link();
  auto reading = client();
  // The small receive buffer fills quickly, so data for this client, which is never read here,
  // soon backs up in the forwarder.
  auto stalled = client(2048);
  std::string stalled_address = address(stalled.get());

  std::atomic<std::size_t> received{0};
  std::atomic<bool> done{false};
  // Reads on its own thread so that the reading client keeps up while the main thread sends. The
  // 10 ms poll limits how long the thread takes to notice done.
  std::thread drain([&] {
    std::uint8_t buffer[65536];
    while (!done.load()) {
      pollfd p{reading.get(), POLLIN, 0};
      if (::poll(&p, 1, 10) != 1) continue;
      ssize_t n = ::recv(reading.get(), buffer, sizeof buffer, 0);
      if (n <= 0) break;
      received += static_cast<std::size_t>(n);
    }
  });

  // The simulator sends a burst, never far ahead of the reading client, then waits.
  const std::string dropped = "TCP client dropped (not reading): " + stalled_address;
  auto is_dropped = [&](const Json& p) { return p == "[Forwarder] " + dropped + "\n"; };
  Bytes chunk(4096, 0x55);
  std::size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + 4 * kDeadline;
  // Ends when the drop is seen, when 32 MiB have been sent or after 20 seconds, whichever comes
  // first.
  while (sent < kBurst && !events.seen("sitl:output", is_dropped) && std::chrono::steady_clock::now() < deadline) {
    // Caps the lead at 256 KiB plus one 4 KiB chunk, so the reading client does not fall far
    // behind and get dropped as well. The subtraction cannot wrap, because sent is raised before
    // this is evaluated again.
    if (sent - received.load() > 256 * 1024) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    sim.send(chunk);
    sent += chunk.size();
  }
  // EXPECT and not ASSERT from here on: returning before the join would destroy a running
  // std::thread, which terminates the process.
  EXPECT_TRUE(line(dropped)) << "after " << sent << " bytes";
  EXPECT_TRUE(line("TCP client disconnected: " + stalled_address));

  // One more chunk after the drop shows that the remaining client is still served; its total must
  // then equal all that was sent.
  sim.send(chunk);
  sent += chunk.size();
  while (received.load() < sent && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(received.load(), sent);
  EXPECT_EQ(status()["tcpClients"], Json::array({client_entry(reading.get())}));
  done = true;
  drain.join();
}

// Each row leaves one cause for the drop. The first has a 64 KiB queue limit and a send timeout of
// 10 minutes; the second has a 100 ms timeout and a 256 MiB limit that the 32 MiB burst cannot
// reach.
INSTANTIATE_TEST_SUITE_P(
    Stalls, StalledClientTest,
    ::testing::Values(
        StallRow{"queue_past_its_limit", ForwarderTiming{.accept_poll = 10ms, .read_timeout = 20ms, .retry_delay = 20ms,
                                                         .send_timeout = 10min, .pending_limit = 64 * 1024}},
        StallRow{"no_progress_for_the_send_timeout",
                 ForwarderTiming{.accept_poll = 10ms, .read_timeout = 20ms, .retry_delay = 20ms, .send_timeout = 100ms,
                                 .pending_limit = 256u << 20}}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace pellan
