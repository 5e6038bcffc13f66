/*
 * Runs the NTRIP client against casters that live on threads behind loopback sockets, and checks
 * its request text, chunk decoder and GGA text directly. A networked test starts a listener or
 * caster, puts its port into a config, calls ntrip_connect with its own sink and state, and
 * compares the result and the recorded events with what is expected. Casters listen before their
 * thread starts, so a connect may come at once. A test that opened a link waits for "ntrip:closed"
 * before its sink goes out of scope, because the link's reader uses that sink until then.
 */
#include "ntrip.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include "../tests/native/loopback.h"
#include "../tests/native/recording.h"
#include "framework/unique_fd.h"

namespace pellan {
namespace {

using fw::UniqueFd;
using mock::outcome;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// An upper bound for waits that normally end far sooner. It is longer than the 3 s time-outs of
// fast_timing, so the client's own error comes before a helper gives up.
constexpr auto kDeadline = 5s;
constexpr const char* kPassword = "s3cret-pw";
// Must change together with kPassword and the user name in config_for. Error texts are searched
// for this form too, so a leaked Authorization header would be noticed.
constexpr const char* kPasswordBase64 = "dXIrslbrI6GiBIQxsIb=";  // user:s3cret-pw

// Short waits so the tests never sit out a real read wait or reply time-out.
NtripTiming fast_timing() {
  NtripTiming t;
  // Shorter than the 30 ms pauses in the scripts, so a wait can run out in the middle of a reply
  // and the connect has to carry on from what it already holds.
  t.read_wait = 20ms;
  t.reply_timeout = 3s;
  t.connect_timeout = 3s;
  return t;
}

// TLS and the protocol version keep their NtripConfig defaults; tests that need something else
// change the returned copy.
NtripConfig config_for(std::uint16_t port, std::string mountpoint = "RTCM3") {
  NtripConfig c;
  c.host = "127.0.0.1";
  c.port = port;
  c.mountpoint = std::move(mountpoint);
  c.username = "user";
  c.password = kPassword;
  return c;
}

// The events carry bytes as a JSON array of integers. The cast keeps values above 127 as raw
// bytes, so 211 becomes '\xd3'.
std::string text_of(const Json& data) {
  std::string out;
  for (auto& b : data) out += static_cast<char>(b.get<int>());
  return out;
}

// Every byte of a link's "ntrip:data" events so far, in order.
std::string data_of(mock::RecordingSink& sink, const std::string& id) {
  std::string out;
  // A sink can outlive one link and record a second, so the id is compared as well as the event
  // name.
  for (auto& [name, payload] : sink.all())
    if (name == "ntrip:data" && payload["connId"] == id) out += text_of(payload["data"]);
  return out;
}

// A listening socket polls readable once a finished handshake waits in its queue. Nothing is
// accepted here, so the connection stays queued; a time-out and a poll error both give false.
bool has_pending_connection(int listen_fd) {
  pollfd p{listen_fd, POLLIN, 0};
  return ::poll(&p, 1, 50) == 1;
}

using mock::loopback;

// Port 0 lets the kernel choose a free port. On failure the result is an empty descriptor and
// bound keeps its old value, so callers with a fixed port test the descriptor first.
UniqueFd listen_on(std::uint16_t port, int backlog, std::uint16_t& bound) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Lets a fixed port be bound again while connections of an earlier run still sit in TIME_WAIT.
  int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  auto a = loopback(port);
  if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd.get(), backlog) != 0)
    return UniqueFd();
  // Overwrites the address with the one really bound, which is how a port requested as 0 becomes
  // known. It comes back in network byte order.
  socklen_t len = sizeof a;
  ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
  bound = ntohs(a.sin_port);
  return fd;
}

// --- a scripted caster ---------------------------------------------------------------

struct Step {
  std::string bytes;
  milliseconds pause{0};  // before the bytes
};

// Takes one connection, reads the request head, sends the script, then records what the
// client sends (its GGAs) until the client goes or the test ends.
class ScriptedCaster {
 public:
  // The after_each_step callback runs on the caster's thread, so whatever it touches must tolerate
  // use from there while the test thread is inside ntrip_connect.
  explicit ScriptedCaster(std::vector<Step> script, bool close_after = false,
                          std::function<void()> after_each_step = {}, std::uint16_t port = 0)
      : script_(std::move(script)), close_after_(close_after), after_each_(std::move(after_each_step)) {
    // Bound before the thread starts: port() is valid when the constructor returns, and the kernel
    // queues a client that connects before serve() reaches accept.
    listener_ = listen_on(port, 8, port_);
    thread_ = std::thread([this] { serve(); });
  }
  bool listening() const { return static_cast<bool>(listener_); }
  // The join comes back after the current 20 ms poll or step pause. A caster that no client
  // reached is still in its first poll, which does not look at stop_ and may last up to kDeadline.
  ~ScriptedCaster() {
    stop_ = true;
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  // Once the flag is set the thread appends nothing more to request_; later reads go to after_.
  // Bytes that came in the same read as the end of the head stay in request_, so a comparison also
  // shows anything sent too much.
  std::string request() { return wait_for([&] { return request_done_; }), request_; }
  // What came after the request once it holds at least n bytes (or at the deadline).
  std::string received(std::size_t n) { return wait_for([&] { return after_.size() >= n; }), after_; }
  int steps_sent() const { return steps_sent_.load(); }

 private:
  template <class Ready>
  void wait_for(Ready ready) {
    // The outcome of the wait is dropped on purpose: at the deadline the caller gets what has
    // arrived, and its comparison fails with that text in the message.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kDeadline, ready);
  }
  void keep(std::string* into, const char* data, std::size_t size, bool* done = nullptr) {
    std::lock_guard lock(mutex_);
    into->append(data, size);
    // Searches the whole text collected so far, not just the new bytes, so a blank line split over
    // two reads is found. The flag changes under the same lock as the bytes, so a waiter sees both
    // together.
    if (done && into->find("\r\n\r\n") != std::string::npos) *done = true;
    wake_.notify_all();
  }
  void serve() {
    // With no listener the thread ends at once, which keeps the destructor's join quick for a
    // caster whose port was taken.
    if (!listener_) return;
    pollfd p{listener_.get(), POLLIN, 0};
    // Polling first puts a limit on the wait; a bare accept would block the thread, and with it
    // the destructor, for as long as no client comes.
    if (::poll(&p, 1, std::chrono::milliseconds(kDeadline).count()) != 1) return;
    UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
    char buffer[4096];
    while (!stop_) {
      bool done;
      {
        std::lock_guard lock(mutex_);
        done = request_done_;
      }
      if (done) break;
      pollfd c{client.get(), POLLIN, 0};
      // Waits in 20 ms slices so that stop_ is looked at often even when the client sends nothing.
      if (::poll(&c, 1, 20) != 1) continue;
      ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      keep(&request_, buffer, static_cast<std::size_t>(n), &request_done_);
    }
    // An empty script sends nothing and goes straight on to recording, which makes a caster that
    // accepts but never answers.
    for (auto& step : script_) {
      std::this_thread::sleep_for(step.pause);
      // MSG_NOSIGNAL turns a write to a client that has hung up into an error result. Without it
      // SIGPIPE would end the whole test process. stop_ is read after the pause, so a test that
      // ended meanwhile gets no further bytes.
      if (stop_ || ::send(client.get(), step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) return;
      ++steps_sent_;
      if (after_each_) after_each_();
    }
    // Leaving serve() destroys client and closes the socket, which the other side sees as the end
    // of the stream.
    if (close_after_) return;
    while (!stop_) {
      pollfd c{client.get(), POLLIN, 0};
      if (::poll(&c, 1, 20) != 1) continue;
      ssize_t n = ::recv(client.get(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      keep(&after_, buffer, static_cast<std::size_t>(n));
    }
  }

  std::vector<Step> script_;
  bool close_after_;
  std::function<void()> after_each_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  // Atomic because the test reads it while the caster's thread may still be sending.
  std::atomic<int> steps_sent_{0};
  // Held for each write to request_, after_ and request_done_; wake_ is notified after each of
  // them.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::string request_, after_;
  bool request_done_ = false;
  std::thread thread_;
};

// --- the request ------------------------------------------------------------------------

struct RequestCase {
  std::string name;
  NtripConfig config;
  std::string expected;
};

// Takes each field explicitly so a case can tell an absent value (nullopt) from an empty string,
// which config_for cannot do.
NtripConfig make_config(std::string host, std::optional<std::uint16_t> port, std::optional<std::string> mountpoint,
                        std::optional<std::string> user, std::optional<std::string> password, bool v1) {
  NtripConfig c;
  c.host = std::move(host);
  c.port = port;
  c.mountpoint = std::move(mountpoint);
  c.username = std::move(user);
  c.password = std::move(password);
  c.ntrip_v1 = v1;
  return c;
}

TEST(NtripRequest, IsTheHeadCastersExpect) {
  const std::string agent = "User-Agent: NTRIP ArduPilotPellan/1.0\r\n";
  // Together the cases fix these rules: a missing port reads as 2101, a leading slash in the
  // mountpoint is not doubled, version 1 sends neither Host nor Ntrip-Version, and an IPv6 host
  // gets brackets. Authorization needs a user that is not empty; a missing password counts as
  // empty, so "user:" is encoded, giving dXNlcjo=.
  const RequestCase cases[] = {
      {"v2, trimmed host, auth", make_config("  caster.example \t", 2102, "RTCM3", "user", "s3cret-pw", false),
       std::string("GET /RTCM3 HTTP/1.1\r\nHost: caster.example:2102\r\nNtrip-Version: Ntrip/2.0\r\n") + agent +
           "Authorization: Basic " + kPasswordBase64 + "\r\nConnection: close\r\n\r\n"},
      {"v1 with auth", make_config("caster.example", std::nullopt, "/RTCM3", "user", "s3cret-pw", true),
       "GET /RTCM3 HTTP/1.0\r\n" + agent + "Authorization: Basic " + kPasswordBase64 + "\r\nConnection: close\r\n\r\n"},
      {"no mountpoint, default port, no user", make_config("c", std::nullopt, std::nullopt, std::nullopt, "pw", false),
       "GET / HTTP/1.1\r\nHost: c:2101\r\nNtrip-Version: Ntrip/2.0\r\n" + agent + "Connection: close\r\n\r\n"},
      {"empty user with a password", make_config("c", 2101, "", "", "pw", true),
       "GET / HTTP/1.0\r\n" + agent + "Connection: close\r\n\r\n"},
      {"user without password", make_config("c", 2101, "M", "user", std::nullopt, true),
       "GET /M HTTP/1.0\r\n" + agent + "Authorization: Basic dXNlcjo=\r\nConnection: close\r\n\r\n"},
      {"IPv6 address in Host", make_config("::1", 2101, "M", std::nullopt, std::nullopt, false),
       "GET /M HTTP/1.1\r\nHost: [::1]:2101\r\nNtrip-Version: Ntrip/2.0\r\n" + agent + "Connection: close\r\n\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(ntrip_request(c.config), c.expected) << c.name;
}

TEST(NtripRequest, GoesOnTheWireInOneWrite) {
  ScriptedCaster caster({{"ICY 200 OK\r\n\r\n"}});
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto config = config_for(caster.port());
  auto id = ntrip_connect(sink, state, config, fast_timing());
  ASSERT_TRUE(id) << id.error();
  // Compares the bytes read from the socket with the text the pure function builds, so the exact
  // strings checked in the test above also hold for the wire.
  EXPECT_EQ(caster.request(), ntrip_request(config));
  ntrip_close(state, id->get<std::string>());
  EXPECT_TRUE(sink.wait("ntrip:closed"));  // the reader is done with the sink
}

// Nothing reaches the network when a text would break out of its line.
TEST(NtripConnect, RefusesTextsThatWouldInjectHeaders) {
  std::uint16_t port = 0;
  // Nobody accepts from this listener, so a connection made by any case would stay in its queue
  // until the check at the end.
  UniqueFd listener = listen_on(0, 8, port);
  struct Case {
    std::string host, mountpoint, error;
  };
  // The host is trimmed first, so blanks alone count as missing. The mountpoint is not trimmed,
  // and a space anywhere in it is refused. Control characters include DEL and the C1 range, which
  // UTF-8 writes as two bytes such as C2 85; a test of single bytes below 0x20 would miss them.
  const Case cases[] = {
      {" \t ", "M", "NTRIP host is required"},
      {"127.0.0.1\r\nX-Evil: 1", "M", "NTRIP host must not contain control characters"},
      {"127.0.0.1\x01", "M", "NTRIP host must not contain control characters"},
      {"127.0.0.1\xC2\x85", "M", "NTRIP host must not contain control characters"},  // C1: U+0085
      {"127.0.0.1", "RT CM", "NTRIP mountpoint must not contain spaces or control characters"},
      {"127.0.0.1", "RTCM\r\nX-Evil: 1", "NTRIP mountpoint must not contain spaces or control characters"},
      {"127.0.0.1", "RTCM\x7f", "NTRIP mountpoint must not contain spaces or control characters"},
      {"127.0.0.1", "RTCM\xC2\x9F", "NTRIP mountpoint must not contain spaces or control characters"},
      {"127.0.0.1", "RTCM ", "NTRIP mountpoint must not contain spaces or control characters"},  // not trimmed
  };
  for (const auto& c : cases) {
    mock::RecordingSink sink(kDeadline);
    DesktopState state;
    auto config = config_for(port, c.mountpoint);
    config.host = c.host;
    EXPECT_EQ(outcome(ntrip_connect(sink, state, config, fast_timing())), "error: " + c.error) << c.host << c.mountpoint;
    EXPECT_TRUE(sink.all().empty());
  }
  // One look after the loop covers each case, as nothing has taken a connection off the queue in
  // between.
  EXPECT_FALSE(has_pending_connection(listener.get()));
}

// --- the reply -----------------------------------------------------------------------------

struct ReplyCase {
  std::string name;
  std::vector<Step> script;
  std::string expected;   // "ok" or the error
  std::string leftover;   // the bytes emitted before the connect returned
  bool close_after = false;
};

// Builds a header of exactly total bytes, its blank line included. The fixed start is 24 bytes and
// the end 4, so a total of 100 gets 72 letters. A total below 28 would wrap the unsigned
// subtraction around.
std::string padded_header(std::size_t total) {
  std::string head = "HTTP/1.1 200 OK\r\nX-Pad: ";
  return head + std::string(total - head.size() - 4, 'a') + "\r\n\r\n";
}

TEST(NtripConnect, JudgesTheCastersReply) {
  const std::string hundred(100, '\xd3');
  // The header limit includes the blank line: exactly kNtripHeaderLimit bytes pass when they end
  // in one, one byte more fails, and so do that many bytes without a line end. The status is
  // judged by its place in the line, so a 200 inside the reason text of a 404 does not count.
  const ReplyCase cases[] = {
      {"ICY with a blank line and bytes in the same read", {{"ICY 200 OK\r\n\r\n" + hundred}}, "ok", hundred},
      {"ICY line alone (a VRS waiting for a GGA)", {{"ICY 200 OK\r\n"}}, "ok", ""},
      {"HTTP header ending at the read's end", {{"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\n\r\n"}}, "ok", ""},
      {"HTTP/1.0 200", {{"HTTP/1.0 200 OK\r\n\r\nxy"}}, "ok", "xy"},
      {"header in pieces",
       {{"HTTP/1.1 20"}, {"0 OK\r\nContent-Ty", 30ms}, {"pe: gnss/data\r\n\r", 30ms}, {"\nABC", 30ms}},
       "ok",
       "ABC"},
      {"chunked bytes with the header", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nab"}},
       "ok", "helloab"},
      {"header just within the limit", {{padded_header(kNtripHeaderLimit)}}, "ok", ""},
      {"header over the limit", {{padded_header(kNtripHeaderLimit + 1)}}, "error: NTRIP response header too large", ""},
      {"endless first line", {{std::string(kNtripHeaderLimit, 'H')}}, "error: NTRIP response header too large", ""},
      {"401", {{"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"x\"\r\n\r\n"}},
       "error: Bad NTRIP response: HTTP/1.1 401 Unauthorized", ""},
      {"NTRIP 1 sourcetable", {{"SOURCETABLE 200 OK\r\nContent-Type: text/plain\r\n\r\nSTR;RTCM3;\r\nENDSOURCETABLE\r\n"}},
       "error: Got SOURCETABLE - bad mountpoint", ""},
      {"NTRIP 2 sourcetable", {{"HTTP/1.1 200 OK\r\nNtrip-Version: Ntrip/2.0\r\nContent-Type: gnss/sourcetable\r\n\r\nSTR;"}},
       "error: Got SOURCETABLE - bad mountpoint", ""},
      {"200 only in the reason", {{"HTTP/1.1 404 Not Found: VRS200\r\n\r\n"}},
       "error: Bad NTRIP response: HTTP/1.1 404 Not Found: VRS200", ""},
      {"another protocol's 200", {{"RTSP/1.0 200 OK\r\n\r\n"}}, "error: Bad NTRIP response: RTSP/1.0 200 OK", ""},
      {"invalid UTF-8 in the line", {{"HTTP/1.1 500 \xff\r\n\r\n"}}, "error: Bad NTRIP response: HTTP/1.1 500 \xEF\xBF\xBD", ""},
      {"closed before the header's end", {{"HTTP/1.1 200 OK\r\n"}}, "error: NTRIP connection closed before response", "",
       true},
  };
  for (const auto& c : cases) {
    ScriptedCaster caster(c.script, c.close_after);
    mock::RecordingSink sink(kDeadline);
    DesktopState state;
    auto result = ntrip_connect(sink, state, config_for(caster.port()), fast_timing());
    // Taken right after the return, without waiting: bytes that came with the header must already
    // be in the sink by then. For the chunked case these are "hello" and the first two bytes of
    // the 3-byte chunk, so "helloab".
    std::string events_at_return = data_of(sink, "1");
    if (c.expected == "ok") {
      ASSERT_TRUE(result) << c.name << ": " << result.error();
      EXPECT_EQ(*result, "1") << c.name;
      EXPECT_EQ(events_at_return, c.leftover) << c.name;
      // What was left over comes as a single event, even when it spans two chunks, and no empty
      // event is sent when there is none.
      EXPECT_EQ(sink.count("ntrip:data"), c.leftover.empty() ? 0u : 1u) << c.name;
      ntrip_close(state, "1");
      EXPECT_TRUE(sink.wait("ntrip:closed")) << c.name;
    } else {
      EXPECT_EQ(outcome(result), c.expected) << c.name;
      EXPECT_TRUE(sink.all().empty()) << c.name;
      // A failed connect must not leave an entry behind, or the state would list a link that has
      // no stream.
      EXPECT_TRUE(state.ntrip_connections.links.empty()) << c.name;
    }
    if (!result) {
      // The error quotes the caster's status line, so this makes sure that no credentials from the
      // request end up in the message, plain or encoded.
      EXPECT_EQ(result.error().find(kPassword), std::string::npos) << c.name;
      EXPECT_EQ(result.error().find(kPasswordBase64), std::string::npos) << c.name;
    }
  }
}

// A clock the test moves; the caster moves it one second per byte it trickles.
struct ManualClock {
  // Shared and atomic: copies of the clock and the functions from now() use one counter, which the
  // caster's thread moves while the client reads it.
  std::shared_ptr<std::atomic<long long>> ms = std::make_shared<std::atomic<long long>>(0);
  std::function<std::chrono::steady_clock::time_point()> now() const {
    return [ms = ms] { return std::chrono::steady_clock::time_point(milliseconds(ms->load())); };
  }
  void advance(milliseconds by) { *ms += by.count(); }
};

TEST(NtripConnect, ATricklingHeaderTimesOutFromTheRequest) {
  ManualClock clock;
  std::vector<Step> trickle;
  // Holds 4017 bytes and no blank line, so the reply can never be complete.
  std::string header = "HTTP/1.1 200 OK\r\n" + std::string(4000, 'x');
  for (char c : header) trickle.push_back({std::string(1, c), 1ms});
  // Each sent byte counts as one second. If the time-out started again with each byte, a gap of
  // one second would never reach 15 s and the connect would go on reading.
  ScriptedCaster caster(trickle, false, [&] { clock.advance(1s); });
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto timing = fast_timing();
  timing.read_wait = 1s;  // the bytes come far faster: only the clock can end the wait
  timing.reply_timeout = 15s;
  timing.now = clock.now();
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(caster.port()), timing)), "error: NTRIP connection timeout");
  // The budget is used up after about 15 bytes. The rest is slack for bytes the caster sends
  // before the client next looks at the clock.
  EXPECT_LE(caster.steps_sent(), 20);
}

TEST(NtripConnect, ASilentCasterTimesOut) {
  ScriptedCaster caster({});
  // Counts looks, not time, so the 15 s budget is gone after some fifteen looks and the test takes
  // a fraction of that in real time.
  auto clock = std::make_shared<std::atomic<long long>>(0);
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto timing = fast_timing();
  timing.reply_timeout = 15s;
  // Every look at the clock is a second later.
  timing.now = [clock] { return std::chrono::steady_clock::time_point(std::chrono::seconds(++*clock)); };
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(caster.port()), timing)), "error: NTRIP connection timeout");
  EXPECT_TRUE(state.ntrip_connections.links.empty());
}

// A full accept queue drops the handshake, as an unreachable caster does.
TEST(NtripConnect, AnUnansweredConnectFailsWithinItsBudget) {
  std::uint16_t port = 0;
  UniqueFd listener = listen_on(0, 0, port);
  // Keeps the sockets open for the whole test; closing them could free places in the queue.
  std::vector<UniqueFd> queued;
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, because a connect that finds the queue full gets no answer and would hang the
    // test here instead of in the client.
    queued.emplace_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
    auto a = loopback(port);
    ::connect(queued.back().get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // Gives the kernel time to finish the handshakes that still fit, so the queue is full before the
  // client tries.
  std::this_thread::sleep_for(100ms);
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto timing = fast_timing();
  timing.connect_timeout = 200ms;
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(port), timing)),
            "error: NTRIP connect failed: Connection timed out");
}

TEST(NtripConnect, ARefusedConnectNamesTheReason) {
  // Listens just long enough to learn a free port number. Once the block ends the port is closed
  // again, and the kernel answers a connect to it with a refusal.
  std::uint16_t port = 0;
  { UniqueFd gone = listen_on(0, 1, port); }
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(port), fast_timing())),
            "error: NTRIP connect failed: Connection refused");
}

// --- the stream ------------------------------------------------------------------------------

TEST(NtripStream, ChunkedBodyArrivesWholeAcrossReads) {
  std::string payload;
  // 7 and 256 have no common factor, so the first 256 bytes take each byte value once. The payload
  // therefore contains CR, LF and zero bytes, which a decoder working by lines or C strings would
  // get wrong.
  for (int i = 0; i < 600; ++i) payload += static_cast<char>(i * 7);
  // Chunk boundaries and read boundaries fall in different places, as a caster's do.
  std::string body = "64\r\n" + payload.substr(0, 100) + "\r\n1f4;ext=1\r\n" + payload.substr(100, 500) + "\r\n0\r\n\r\n";
  // The chunks hold 0x64 = 100 and 0x1f4 = 500 bytes. Data of the first chunk ends at offset 104
  // of the body and the second size line starts at 106. The cut at 50 falls inside data, the one
  // at 107 after the "1" of "1f4", and the one at 110 after the semicolon, so a size line arrives
  // over three reads.
  ScriptedCaster caster({{"HTTP/1.1 200 OK\r\nContent-Type: gnss/data\r\nTransfer-Encoding: chunked\r\n\r\n" +
                          body.substr(0, 50)},
                         {body.substr(50, 57), 30ms},
                         {body.substr(107, 3), 30ms},
                         {body.substr(110), 30ms}});
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto id = ntrip_connect(sink, state, config_for(caster.port()), fast_timing());
  ASSERT_TRUE(id) << id.error();
  // The caster keeps its socket open here, so the event can come from nothing but the last chunk.
  ASSERT_TRUE(sink.wait("ntrip:closed"));
  EXPECT_EQ(data_of(sink, "1"), payload);
  EXPECT_EQ(sink.count("ntrip:error"), 0u);  // the last chunk ends the stream quietly
}

TEST(NtripStream, EndsOnceWithItsOwnEvents) {
  struct Case {
    std::string name;
    std::vector<Step> script;
    bool close_after;
    std::string data, error;  // error: empty when none is expected
  };
  // Data before a framing error is still delivered: "abc" is emitted before the X found where CRLF
  // belongs. Bad framing in the header's own read does not fail the connect, since the reply was
  // good; it comes as an event. After an ICY line an optional blank line is dropped even when
  // split over reads, but a first byte other than CR starts the stream, and a later CRLF is then
  // data.
  const Case cases[] = {
      {"bad chunk framing", {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"}, {"3\r\nabcX\r\n", 20ms}}, false,
       "abc", "NTRIP chunked encoding error"},
      {"bad framing in the header's read",
       {{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"}}, false, "", "NTRIP chunked encoding error"},
      {"caster closes", {{"ICY 200 OK\r\n\r\n"}, {"abc", 20ms}}, true, "abc", ""},
      {"ICY blank line in a later read", {{"ICY 200 OK\r\n"}, {"\r", 30ms}, {"\nabc", 30ms}}, true, "abc", ""},
      {"ICY line then the stream at once", {{"ICY 200 OK\r\n\xd3\r\n"}}, true, "\xd3\r\n", ""},
  };
  for (const auto& c : cases) {
    ScriptedCaster caster(c.script, c.close_after);
    mock::RecordingSink sink(kDeadline);
    DesktopState state;
    auto id = ntrip_connect(sink, state, config_for(caster.port()), fast_timing());
    ASSERT_TRUE(id) << c.name << ": " << id.error();
    // Waiting for the end first means the data and the order of events can be checked without more
    // arriving.
    ASSERT_TRUE(sink.wait("ntrip:closed")) << c.name;
    EXPECT_EQ(data_of(sink, "1"), c.data) << c.name;
    auto names = sink.names();
    EXPECT_EQ(names.back(), "ntrip:closed") << c.name;
    EXPECT_EQ(sink.count("ntrip:closed"), 1u) << c.name;
    if (c.error.empty()) {
      EXPECT_EQ(sink.count("ntrip:error"), 0u) << c.name;
    } else {
      auto error = sink.wait("ntrip:error");
      ASSERT_TRUE(error) << c.name;
      EXPECT_EQ((*error)["message"], c.error) << c.name;
      // The error must come directly before the close event, so a listener that drops the link on
      // close has already heard the reason.
      EXPECT_EQ(names[names.size() - 2], "ntrip:error") << c.name;
    }
  }
}

TEST(NtripStream, GgaGoesToTheCasterAndCloseEndsTheLinkOnce) {
  ScriptedCaster caster({{"ICY 200 OK\r\n\r\n"}});
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto id = ntrip_connect(sink, state, config_for(caster.port()), fast_timing());
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(outcome(ntrip_send_gga(state, "1", -33.5, 151.25, 12.3456)), "null");
  std::string gga = caster.received(1);
  // The first read may hold just part of the sentence. If it has no line feed yet, one byte more
  // than the current length is asked for, which waits for the next piece.
  gga = caster.received(gga.size() + (gga.find('\n') == std::string::npos ? 1 : 0));
  EXPECT_TRUE(std::regex_match(
      gga, std::regex(R"(\$GPGGA,\d{6}\.\d{3},3330\.0000,S,15115\.0000,E,1,10,1,12\.35,M,0,M,0\.0,0\*[0-9A-F]{2}\r\n)")))
      << gga;

  EXPECT_EQ(outcome(ntrip_close(state, "1")), "null");
  ASSERT_TRUE(sink.wait("ntrip:closed"));
  // Leaves time for a second close event or a late error to show up, which the counts below would
  // then catch.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink.count("ntrip:closed"), 1u);
  EXPECT_EQ(sink.count("ntrip:error"), 0u);
  EXPECT_EQ(outcome(ntrip_send_gga(state, "1", 1, 2, 3)), "error: NTRIP connection 1 not found");
  // Closing a link twice, or one that never existed, succeeds quietly, while sending to a closed
  // link is an error.
  EXPECT_EQ(outcome(ntrip_close(state, "1")), "null");
  EXPECT_EQ(outcome(ntrip_close(state, "77")), "null");

  ScriptedCaster second({{"ICY 200 OK\r\n\r\n"}});
  // Ids are not reused within one state: the second link is "2" although the first is gone. The
  // inner quotes are there because outcome gives the JSON text of the value.
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(second.port()), fast_timing())), "\"2\"");
  ntrip_close(state, "2");
  // The sink still holds the close event of link 1, so waiting by name alone would be satisfied
  // before link 2 has ended.
  EXPECT_TRUE(sink.wait([](const std::string& n, const Json& p) { return n == "ntrip:closed" && p["connId"] == "2"; }));
}

// --- TLS -------------------------------------------------------------------------------------

// A CA trusted through SSL_CERT_FILE, its certificates for this machine and for another name,
// and a certificate from a CA nobody trusts; made by the openssl command for this run.
class NtripTls : public ::testing::Test {
 protected:
  // Runs once for the whole suite, as making keys and certificates is slow and the tests just read
  // them.
  static void SetUpTestSuite() {
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/pellan-ntrip-tls-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // In the shell code, ca takes a name, and leaf takes a name, the issuing CA and the
    // subjectAltName list. The steps are joined with &&, so the first failure ends the chain and
    // gives a non-zero status.
    std::string script =
        "cd '" + dir_.string() + "' && "
        "ca() { openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout $1.key -out $1.pem "
        "-days 2 -subj \"/CN=$1\" -addext basicConstraints=critical,CA:TRUE "
        "-addext keyUsage=critical,keyCertSign,cRLSign; } && "
        "leaf() { openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout $1.key -out $1.csr "
        "-subj \"/CN=$1\" && printf 'subjectAltName=%s\\nbasicConstraints=CA:FALSE\\nextendedKeyUsage=serverAuth\\n' "
        "\"$3\" > $1.ext && openssl x509 -req -in $1.csr -CA $2.pem -CAkey $2.key -CAcreateserial -out $1.pem "
        "-days 2 -extfile $1.ext; } && "
        "ca test-ca && ca stranger-ca && leaf local test-ca IP:127.0.0.1,DNS:localhost && "
        "leaf other test-ca DNS:other.example && leaf stranger stranger-ca IP:127.0.0.1,DNS:localhost";
    // The outer brackets make the redirection cover the whole chain, not just its last command.
    // The variable set after it is read by OpenSSL when it loads its default trusted certificates,
    // so it has to be in place before the tests connect.
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0) << "openssl could not make the test CA";
    ::setenv("SSL_CERT_FILE", (dir_ / "test-ca.pem").c_str(), 1);
  }
  // The variable belongs to the process, so it is removed again; otherwise later suites would look
  // for a trust file that has been deleted.
  static void TearDownTestSuite() {
    ::unsetenv("SSL_CERT_FILE");
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  static std::string file(const std::string& name) { return (dir_ / name).string(); }

  static std::filesystem::path dir_;
};
std::filesystem::path NtripTls::dir_;

// A TLS caster that answers the handshake late and cuts each TLS record it sends in two,
// the halves a while apart.
class TlsCaster {
 public:
  // The certificate argument is a path without its ending; the .pem and .key files beside each
  // other are both loaded. The delay comes before the handshake, and split_pause lies between the
  // two halves of each record.
  TlsCaster(const std::string& certificate, milliseconds handshake_delay, std::vector<std::string> records,
            milliseconds split_pause)
      : records_(std::move(records)), handshake_delay_(handshake_delay), split_pause_(split_pause) {
    listener_ = listen_on(0, 8, port_);
    context_ = SSL_CTX_new(TLS_server_method());
    EXPECT_EQ(SSL_CTX_use_certificate_file(context_, (certificate + ".pem").c_str(), SSL_FILETYPE_PEM), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey_file(context_, (certificate + ".key").c_str(), SSL_FILETYPE_PEM), 1);
    thread_ = std::thread([this] { serve(); });
  }
  ~TlsCaster() {
    // The thread must have ended before the context is freed, since serve() creates its SSL object
    // from it.
    stop_ = true;
    thread_.join();
    SSL_CTX_free(context_);
  }
  std::uint16_t port() const { return port_; }
  // The name the client asked for (SNI); empty when none.
  std::string server_name() {
    // Waits for the end of the handshake, so call it after a connect. An empty result can also
    // mean that no handshake succeeded before the deadline.
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, kDeadline, [&] { return served_; });
    return server_name_;
  }

 private:
  void serve() {
    pollfd p{listener_.get(), POLLIN, 0};
    if (::poll(&p, 1, std::chrono::milliseconds(kDeadline).count()) != 1) return;
    UniqueFd client(::accept(listener_.get(), nullptr, nullptr));
    // Limits each blocking read to 5 s, so a client that goes silent in the handshake or the
    // request cannot hold the thread, and with it the destructor, forever.
    timeval timeout{5, 0};
    ::setsockopt(client.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::this_thread::sleep_for(handshake_delay_);
    SSL* ssl = SSL_new(context_);
    SSL_set_fd(ssl, client.get());
    if (SSL_accept(ssl) == 1) {
      const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
      {
        // The name is copied into a string because the pointer belongs to the SSL object, which is
        // freed at the end of serve().
        std::lock_guard lock(mutex_);
        server_name_ = name ? name : "";
        served_ = true;
        wake_.notify_all();
      }
      std::string request;
      char buffer[1024];
      while (request.find("\r\n\r\n") == std::string::npos) {
        int n = SSL_read(ssl, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // From here the records go to memory first, so the test decides how they reach the wire.
      BIO* records = BIO_new(BIO_s_mem());
      // SSL takes ownership of the memory BIO, so SSL_free releases it too. Reading stays on the
      // socket; only the write side changes.
      SSL_set0_wbio(ssl, records);
      for (auto& record : records_) {
        SSL_write(ssl, record.data(), static_cast<int>(record.size()));
        char* raw = nullptr;
        long size = BIO_get_mem_data(records, &raw);
        // The pointer leads into the BIO's own buffer, so the bytes are copied out before the
        // reset empties it for the next record.
        std::string wire(raw, static_cast<std::size_t>(size));
        (void)BIO_reset(records);
        ::send(client.get(), wire.data(), wire.size() / 2, MSG_NOSIGNAL);
        // The client now holds half a record, which cannot be decrypted yet: its socket was
        // readable but gives no data. With 101 bytes the halves are 50 and 51.
        std::this_thread::sleep_for(split_pause_);
        ::send(client.get(), wire.data() + wire.size() / 2, wire.size() - wire.size() / 2, MSG_NOSIGNAL);
      }
      while (!stop_) std::this_thread::sleep_for(10ms);
    }
    SSL_free(ssl);
  }

  std::vector<std::string> records_;
  milliseconds handshake_delay_, split_pause_;
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  SSL_CTX* context_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable wake_;
  bool served_ = false;
  std::string server_name_;
  std::thread thread_;
};

NtripConfig tls_config(std::uint16_t port, const std::string& host) {
  auto config = config_for(port);
  config.host = host;
  config.use_tls = true;
  return config;
}

// Handshake, reply and stream each wait for halves of records far longer than one read wait.
TEST_F(NtripTls, TrustedCasterByAddressOrNameStreamsThroughSplitRecords) {
  struct Case {
    std::string host, server_name;
  };
  // An address is not sent as a server name, as SNI carries host names and not IP addresses. The
  // padded name shows that trimming happens before both the lookup and the certificate check.
  for (const Case& c : {Case{"127.0.0.1", ""}, Case{" localhost ", "localhost"}}) {
    // The length is given because the text has a zero byte, at which a C string would end after
    // the first character. Three bytes plus " first frame" make 15.
    const std::string frame("\xd3\x00\x13 first frame", 15);
    TlsCaster caster(file("local"), 200ms, {"ICY 200 OK\r\n\r\n", frame, "second frame"}, 150ms);
    mock::RecordingSink sink(kDeadline);
    DesktopState state;
    auto id = ntrip_connect(sink, state, tls_config(caster.port(), c.host), fast_timing());
    ASSERT_TRUE(id) << c.host << ": " << id.error();
    EXPECT_EQ(caster.server_name(), c.server_name) << c.host;
    auto expected = frame + "second frame";
    // Checks every 20 ms for at most 2 s. The data arrives in several events, so waiting for one
    // event would not be enough; the three split records take about 450 ms.
    for (int i = 0; i < 100 && data_of(sink, "1").size() < expected.size(); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(data_of(sink, "1"), expected) << c.host;
    EXPECT_EQ(sink.count("ntrip:error"), 0u) << c.host;
    ntrip_close(state, "1");
    EXPECT_TRUE(sink.wait("ntrip:closed")) << c.host;
  }
}

TEST_F(NtripTls, RefusesACertificateForAnotherNameOrFromAnUnknownCa) {
  struct Case {
    std::string certificate, host, error;
  };
  // The two certificates fail for different reasons: "other" comes from the trusted CA but names
  // another host, while "stranger" names this machine but comes from a CA outside the trust file.
  // The reasons are OpenSSL's own wording, so a library that words them differently would fail
  // here.
  const Case cases[] = {
      {"other", "127.0.0.1", "certificate verify failed: IP address mismatch"},
      {"other", "localhost", "certificate verify failed: hostname mismatch"},
      {"stranger", "127.0.0.1", "certificate verify failed: unable to get local issuer certificate"},
  };
  for (const auto& c : cases) {
    TlsCaster caster(file(c.certificate), 0ms, {}, 0ms);
    mock::RecordingSink sink(kDeadline);
    DesktopState state;
    EXPECT_EQ(outcome(ntrip_connect(sink, state, tls_config(caster.port(), c.host), fast_timing())), "error: " + c.error)
        << c.certificate << " " << c.host;
    EXPECT_TRUE(sink.all().empty());
  }
}

TEST_F(NtripTls, AHandshakeNobodyAnswersEndsWithItsBudget) {
  // Takes the TCP connection but never replies to the ClientHello, so the connect itself succeeds
  // and the time runs out in the handshake.
  ScriptedCaster silent({});
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto timing = fast_timing();
  // Far below the 3 s reply time-out, which shows that the handshake is counted against the
  // connect budget.
  timing.connect_timeout = 200ms;
  EXPECT_EQ(outcome(ntrip_connect(sink, state, tls_config(silent.port(), "127.0.0.1"), timing)),
            "error: the handshake process was interrupted");
}

TEST_F(NtripTls, Port443MeansTlsWithoutTheSwitch) {
  ScriptedCaster silent({}, false, {}, 443);
  // Binding a port this low often needs extra rights, and another server may hold it, so the test
  // is skipped instead of failing.
  if (!silent.listening()) GTEST_SKIP() << "port 443 is not free here";
  mock::RecordingSink sink(kDeadline);
  DesktopState state;
  auto timing = fast_timing();
  timing.connect_timeout = 200ms;
  // A plain caster would have had the request; this one only ever sees a ClientHello.
  EXPECT_EQ(outcome(ntrip_connect(sink, state, config_for(443), timing)), "error: the handshake process was interrupted");
}

// --- chunked transfer coding -----------------------------------------------------------------

struct ChunkCase {
  std::string name, input, output;
  ChunkedDecoder::State state;
};

TEST(ChunkedDecoder, DecodesWhereverTheReadsSplitIt) {
  using S = ChunkedDecoder::State;
  // Sizes are hexadecimal: "A" announces 10 bytes and "b" 11, with a blank or an extension allowed
  // after the digits. Good data before a fault is kept, so "3" followed by "abcd" gives "abc" and
  // then Error. The last case is 16 to the power of 15, a size no real chunk has, and it is
  // refused before any data arrives.
  const ChunkCase cases[] = {
      {"chunks and the last one", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world", S::End},
      {"hex digits both cases, extensions, blanks",
       "A;name=value\r\n0123456789\r\nb ;x\r\nabcdefghijk\r\n0;last\r\nTrailer: x\r\n\r\n", "0123456789abcdefghijk",
       S::End},
      {"a stream still going", "3\r\nabc\r\n4\r\nde", "abcde", S::Body},
      {"bytes after the last chunk are not data", "1\r\nq\r\n0\r\n\r\n2\r\nzz\r\n", "q", S::End},
      {"no size", "\r\nabc\r\n", "", S::Error},
      {"not hex", "g\r\nabc\r\n", "", S::Error},
      {"data longer than its size", "3\r\nabcd\r\n", "abc", S::Error},
      {"bare LF after the size", "3\nabc\r\n", "", S::Error},
      {"LF inside an extension", "3;x\nabc\r\n", "", S::Error},
      {"size too large", "1000000000000000\r\n", "", S::Error},
  };
  // Each cut is the offset where a piece ends, so the list must rise and finish with the input's
  // length. Just the state of the last feed is kept, which means End and Error have to survive the
  // pieces fed after them.
  auto run = [](const std::string& input, const std::vector<std::size_t>& cuts, S& state) {
    ChunkedDecoder decoder;
    std::string out;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      Bytes piece;
      state = decoder.feed(reinterpret_cast<const std::uint8_t*>(input.data()) + from, cut - from, piece);
      out.append(piece.begin(), piece.end());
      from = cut;
    }
    return out;
  };
  for (const auto& c : cases) {
    // The cuts at 0 and at the full length make an empty first or last piece, so a feed of no
    // bytes must leave output and state alone.
    for (std::size_t at = 0; at <= c.input.size(); ++at) {
      S state = S::Body;
      EXPECT_EQ(run(c.input, {at, c.input.size()}, state), c.output) << c.name << " cut at " << at;
      EXPECT_EQ(state, c.state) << c.name << " cut at " << at;
    }
    // Cutting after each byte puts the decoder through each pause inside a size, an extension or a
    // CRLF within one run, which a single cut cannot do.
    std::vector<std::size_t> every;
    for (std::size_t i = 1; i <= c.input.size(); ++i) every.push_back(i);
    S state = S::Body;
    EXPECT_EQ(run(c.input, every, state), c.output) << c.name << " byte by byte";
    EXPECT_EQ(state, c.state) << c.name << " byte by byte";
  }
}

// --- GGA -----------------------------------------------------------------------------------------

TEST(NtripGga, FieldsChecksumAndHemispheres) {
  struct Case {
    double lat, lng, alt;
    std::string fields;  // latitude to altitude
  };
  // Degrees become whole degrees and decimal minutes: 0.123456 of a degree is 7.40736 minutes,
  // written 07.4074. Latitude has two degree digits and longitude three. The sign moves into the
  // hemisphere letter, even for a value that rounds to almost nothing. 33.99999999 has 59.9999994
  // minutes; rounded to four places this must give 3400.0000 and not 3360.0000.
  const Case cases[] = {
      {-33.5, 151.25, 12.3456, "3330.0000,S,15115.0000,E,1,10,1,12.35"},
      {33.99999999, -0.000001, 0, "3400.0000,N,00000.0001,W,1,10,1,0.00"},  // rounding carries into the degrees
      {5.0, 5.0, -3.004, "0500.0000,N,00500.0000,E,1,10,1,-3.00"},
      {-0.5, -179.9999999999, 1000, "0030.0000,S,18000.0000,W,1,10,1,1000.00"},
      {45.123456, 9.87654321, 250.5, "4507.4074,N,00952.5926,E,1,10,1,250.50"},
  };
  // 2026-01-02 03:04:05.678 UTC
  auto at = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678LL));
  for (const auto& c : cases) {
    std::string sentence = ntrip_gga(c.lat, c.lng, c.alt, at);
    std::string body = "GPGGA,030405.678," + c.fields + ",M,0,M,0.0,0";
    // The checksum is the XOR of the characters between "$" and "*", both left out. It is worked
    // out here separately, so a mistake in ntrip_gga does not hide itself.
    unsigned checksum = 0;
    for (char ch : body) checksum ^= static_cast<unsigned char>(ch);
    // Two digits and the closing zero; an XOR of single bytes stays below 256, so two hex digits
    // are enough.
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", checksum);
    EXPECT_EQ(sentence, "$" + body + "*" + hex + "\r\n") << c.fields;
  }
}

}  // namespace
}  // namespace pellan
