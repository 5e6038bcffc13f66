/*
 * Exercises the serial module through its public functions, with pseudo-terminals standing in for
 * devices and fakes recording its events and replies. The module works from detached reader and
 * writer threads, so the fakes guard what they record with a mutex and the tests wait on them with
 * a deadline. The SerialLink fixture closes all ports after a test and checks that the thread
 * count is back where it began. Line settings that a pseudo-terminal cannot hold are checked on
 * the bare conversion function, or in a child process under umockdev whose line-settings ioctls a
 * fake UART answers. The listing tests use the same scheme: the parent starts the test again under
 * umockdev, and the child does the checking.
 */
#include "serial.h"

// termios2 for reading back the line settings; <termios.h> would clash with it.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace pellan {
namespace {

using namespace std::chrono_literals;
// Upper bound of the waits below. They return as soon as their condition holds, so a passing test
// does not spend it; it has to stay well above the 100 ms write time-out and the reader's 100 ms
// poll.
constexpr auto kDeadline = 5s;

// --- fakes and helpers ----------------------------------------------------------

struct Event {
  std::string name;
  Json payload;
};

// Events come in on the readers' threads while the test thread waits, so the list is touched only
// under mutex_. Events are kept until the fixture goes, which lets TearDown still find the closed
// event of a port that ended early in the test.
class FakeEvents : public fw::EventSink {
 public:
  // Runs on the emitting thread before the event is recorded, as a listener would.
  std::function<void(const Event&)> on_event;

  void emit(std::string_view name, Json payload) override {
    Event e{std::string(name), std::move(payload)};
    // Called without the lock, because the listener may open a port, whose reader can emit at
    // once. It also runs before the event is recorded: once wait_closed returns, whatever the
    // listener wrote is complete and can be read by the test thread.
    if (on_event) on_event(e);
    {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
    }
    changed_.notify_all();
  }
  // Hands out copies, so the caller can inspect them while readers go on appending.
  std::vector<Event> of(const std::string& port_id) {
    std::lock_guard lock(mutex_);
    std::vector<Event> out;
    for (const auto& e : events_)
      if (e.payload["portId"] == port_id) out.push_back(e);
    return out;
  }
  bool wait_closed(const std::string& port_id) {
    return wait([&] { return count(port_id, "serial:closed") > 0; });
  }
  // All bytes of the port's data events, once there are at least n.
  Bytes wait_data(const std::string& port_id, std::size_t n) {
    Bytes all;
    // One write may arrive as several data events, so the bytes are joined afresh at each wake-up.
    // At the deadline the bytes so far are returned, and the caller's comparison then shows what
    // is missing.
    wait([&] {
      all.clear();
      for (const auto& e : events_)
        if (e.name == "serial:data" && e.payload["portId"] == port_id)
          for (auto b : e.payload["data"]) all.push_back(b.get<std::uint8_t>());
      return all.size() >= n;
    });
    return all;
  }

 private:
  // Expects mutex_ to be held, as it is inside the predicate of wait; taking it here again would
  // deadlock.
  std::size_t count(const std::string& port_id, const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : events_) n += e.name == name && e.payload["portId"] == port_id;
    return n;
  }
  // The predicate runs with mutex_ held and gives the result, so false means that the deadline
  // passed first.
  bool wait(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, done);
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// Answers get a sequence number across all replies, to check their order.
class FakeReply : public fw::Reply {
 public:
  // Shared by all tests of the process, so only the order of two numbers means anything. The first
  // answer gets 1, which leaves 0 free for "not answered yet".
  static inline std::atomic<int> answers{0};
  void resolve(Json value) override { answer(std::move(value), std::nullopt); }
  void reject(std::string error) override { answer(std::nullopt, std::move(error)); }

  // Looks without waiting, for checks that an answer is still outstanding.
  bool answered() {
    std::lock_guard lock(mutex_);
    return sequence_ > 0;
  }
  bool wait() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kDeadline, [&] { return sequence_ > 0; });
  }
  // "ok", or the rejection text; waits for the answer.
  std::string outcome() {
    // wait has released the mutex by the time it returns, so it can be taken again for reading the
    // result.
    if (!wait()) return "(no answer)";
    std::lock_guard lock(mutex_);
    // The rejection wins over the value; a resolved value other than null is reported as text, so
    // it fails the comparison with "ok" and shows itself.
    return error_ ? *error_ : value_ == Json(nullptr) ? "ok" : "unexpected " + value_.dump();
  }
  int sequence() {
    std::lock_guard lock(mutex_);
    return sequence_;
  }

 private:
  void answer(std::optional<Json> value, std::optional<std::string> error) {
    {
      std::lock_guard lock(mutex_);
      // A task must answer its reply exactly once; a second answer is caught here whichever thread
      // gives it.
      EXPECT_EQ(sequence_, 0) << "answered twice";
      // Drawn at the moment of answering: when one writer thread answers two replies in turn, the
      // later one gets the larger number.
      sequence_ = ++answers;
      if (value) value_ = std::move(*value);
      error_ = std::move(error);
    }
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  int sequence_ = 0;
  Json value_;
  std::optional<std::string> error_;
};

// Shared ownership, because the queued task holds the reply after the call that queued it has
// returned.
std::shared_ptr<FakeReply> reply() { return std::make_shared<FakeReply>(); }

// A pseudo-terminal pair: the module opens the slave by its path, the test
// plays the device on the master and keeps a slave handle of its own for the
// line settings.
struct Pty {
  // -1 marks a handle that is not open, so the destructor can run after a failed set-up or an
  // early close_master.
  int master = -1, slave = -1;
  std::string path;
  Pty() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[64] = {};
    // The slave must be granted and unlocked before it can be opened below, hence the fixed order
    // of the calls.
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::ptsname_r(master, name, sizeof name))
      ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
    path = name;
    // Opened before the module sets exclusive mode, which would refuse a later open by an ordinary
    // user. It takes no advisory lock, so it does not stand in the module's way. Keeping it open
    // also keeps the slave in use after the module closes its own handles; without any slave
    // handle the master would read EIO.
    slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    close_master();
    if (slave >= 0) ::close(slave);
  }
  // Resetting the handle makes a second call harmless: closing the old number again could hit a
  // descriptor that another thread has since been given.
  void close_master() {
    if (master >= 0) ::close(master);
    master = -1;
  }
  void send(const Bytes& bytes) const { ASSERT_EQ(::write(master, bytes.data(), bytes.size()), (ssize_t)bytes.size()); }
  Bytes receive(std::size_t n) const {
    Bytes out;
    auto until = std::chrono::steady_clock::now() + kDeadline;
    // Returns fewer than n bytes when the deadline passes, for the caller's comparison to report.
    while (out.size() < n && std::chrono::steady_clock::now() < until) {
      pollfd p{master, POLLIN, 0};
      // Short waits, so that the deadline is looked at again about every 50 ms while nothing
      // comes.
      if (::poll(&p, 1, 50) <= 0) continue;
      std::uint8_t buffer[4096];
      // Asks for no more than is still wanted, so surplus bytes stay in the terminal for the next
      // receive.
      ssize_t got = ::read(master, buffer, std::min(sizeof buffer, n - out.size()));
      if (got > 0) out.insert(out.end(), buffer, buffer + got);
    }
    return out;
  }
  // Holds the slave's output back as a line that takes no bytes would.
  void stop_output(bool stop) const { ASSERT_EQ(::ioctl(slave, TCXONC, stop ? TCOOFF : TCOON), 0); }
  // Line settings belong to the terminal and not to a handle, so this handle sees what the module
  // set through its own.
  termios2 settings() const {
    termios2 t{};
    EXPECT_EQ(::ioctl(slave, TCGETS2, &t), 0);
    return t;
  }
};

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Steps by 7, which is odd, so 256 successive bytes hold each value once. The seed shifts the
// start: pattern(3, 1) gives 1, 8, 15. Seeds that differ by 256 give the same block.
Bytes pattern(std::size_t n, std::size_t seed = 0) {
  Bytes out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0xff);
  return out;
}

// The kernel keeps one directory entry per live thread, the caller's included. The module detaches
// its threads, so they cannot be joined and are counted instead.
std::size_t thread_count() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"), {}));
}

// For conditions that nobody signals, such as a thread or process ending. The condition is not
// called again after it has returned true, which the waitpid caller needs: a child can be reaped
// only once.
bool eventually(const std::function<bool()>& done) {
  auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::vector<std::string> names(const std::vector<Event>& events) {
  std::vector<std::string> out;
  for (const auto& e : events) out.push_back(e.name);
  return out;
}

// Every test ends with all ports closed, each reader's closed event seen, and
// the readers' and writers' threads gone.
class SerialLink : public ::testing::Test {
 protected:
  // Taken before a port is opened, as the number to which the count must return.
  void SetUp() override { threads_before_ = thread_count(); }
  // The pseudo-terminals are locals of the test body and are gone by now, so a reader may already
  // have ended on a hang-up; that is why only the closed event is required here. Ports the test
  // closed itself are no longer in the table, and with an empty table the close resolves at once.
  void TearDown() override {
    auto done = reply();
    serial_close_all(state, done);
    EXPECT_EQ(done->outcome(), "ok");
    // Readers hold a reference to events and are detached: the fixture must not be destroyed while
    // one can still emit. The closed event is a reader's last, and the thread count then shows
    // that it has left.
    for (const auto& id : opened_) EXPECT_TRUE(events.wait_closed(id)) << "port " << id;
    EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_; }))
        << thread_count() << " threads, " << threads_before_ << " before";
  }

  // Records the identifier of each successful open, so TearDown knows whose closed event to wait
  // for. Tests should open ports through this function or open.
  Result<Json> try_open(const std::string& path, std::optional<SerialOpenOptions> opts = std::nullopt,
                        std::chrono::milliseconds write_timeout = kSerialWriteTimeout) {
    auto r = serial_open(events, state, path, opts, write_timeout);
    if (r) opened_.push_back(r->get<std::string>());
    return r;
  }
  // For opens that must succeed. A failure is recorded and gives an empty identifier, and the test
  // goes on.
  std::string open(const Pty& pty, std::optional<SerialOpenOptions> opts = std::nullopt,
                   std::chrono::milliseconds write_timeout = kSerialWriteTimeout) {
    auto r = try_open(pty.path, opts, write_timeout);
    EXPECT_TRUE(r) << r.error();
    return r ? r->get<std::string>() : "";
  }
  // Waits for the answer, so the bytes have been written and drained when this returns "ok". Tests
  // that need several writes pending call serial_write themselves.
  std::string write(const std::string& id, const Bytes& data) {
    auto done = reply();
    serial_write(state, id, data, done);
    return done->outcome();
  }
  std::string close(const std::string& id) {
    auto done = reply();
    serial_close(state, id, done);
    return done->outcome();
  }

  // Passed by reference to the reader threads, so it has to outlive them; the waits in TearDown
  // see to that.
  FakeEvents events;
  DesktopState state;
  std::size_t threads_before_ = 0;
  std::vector<std::string> opened_;
};

// --- bytes and line settings ----------------------------------------------------

TEST_F(SerialLink, PassesEveryByteValueUnchangedBothWays) {
  Pty pty;
  auto id = open(pty);
  // Control bytes (CR, LF, ^C, XON, XOFF, ^D) must reach the other side as they are.
  Bytes all = pattern(256);
  // Replaces the pattern by the values 0 to 255 in order; only its length is used.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(i);

  pty.send(all);
  EXPECT_EQ(events.wait_data(id, all.size()), all);
  // Checks the order of the keys too: portId comes before data, which alphabetical order would
  // turn round.
  auto first = events.of(id).front();
  EXPECT_EQ(first.name, "serial:data");
  EXPECT_EQ(first.payload.begin().key(), "portId");
  EXPECT_EQ(std::next(first.payload.begin()).key(), "data");

  EXPECT_EQ(write(id, all), "ok");
  EXPECT_EQ(pty.receive(all.size()), all);
  // With no bytes to write the task is still queued and drained, and its reply still has to come.
  EXPECT_EQ(write(id, {}), "ok");
}

struct LineCase {
  const char* name;
  std::optional<SerialOpenOptions> opts;
  // The rate expected on the line, the default where the options leave it out.
  std::uint32_t baud_rate;
};

// Found by GoogleTest through the argument's namespace; without it a failure would print the raw
// bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class SerialLineSettings : public SerialLink, public ::testing::WithParamInterface<LineCase> {};

TEST_P(SerialLineSettings, OpensRawEightNoneOneWithoutFlowControl) {
  Pty pty;
  // The port stays open while the settings are read, and open itself reports a failure.
  open(pty, GetParam().opts);
  termios2 t = pty.settings();
  // The kernel gives the rate back as a plain number, so 250000, which has no B constant, can be
  // compared like the others.
  EXPECT_EQ(t.c_ospeed, GetParam().baud_rate);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_EQ(t.c_iflag & (IXON | IXOFF), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

// The first two cases reach 115200 by different ways: with no options at all serial_open supplies
// an empty set, and with an empty set termios_for supplies the rate.
INSTANTIATE_TEST_SUITE_P(Options, SerialLineSettings,
                         ::testing::Values(LineCase{"NoOptions", std::nullopt, 115200},
                                           LineCase{"NoBaudRate", SerialOpenOptions{}, 115200},
                                           LineCase{"Slow", SerialOpenOptions{.baud_rate = 1200}, 1200},
                                           LineCase{"NonStandard", SerialOpenOptions{.baud_rate = 250000}, 250000}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- framing --------------------------------------------------------------------

struct FramingCase {
  const char* name;
  SerialOpenOptions opts;
  tcflag_t framing;     // of PARENB, PARODD, CMSPAR, CSTOPB
  bool parity_checked;  // INPCK and IGNPAR on input
  std::uint32_t baud_rate;
};

void PrintTo(const FramingCase& c, std::ostream* os) { *os << c.name; }

// Calls termios_for without a device, so parity can be checked although a pseudo-terminal would
// drop it.
class SerialTermios : public ::testing::TestWithParam<FramingCase> {};

// What another program may have left on the line: 7 data bits, mark parity, two stop bits, flow
// control, cooked input.
termios2 used_line() {
  termios2 t{};
  // HUPCL is in the set because it must survive, whereas the framing, flow control and B9600 must
  // be replaced.
  t.c_cflag = CS7 | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS | HUPCL | CREAD | B9600;
  t.c_iflag = INPCK | IGNPAR | ICRNL | IXON;
  t.c_lflag = ICANON | ECHO | ISIG;
  t.c_ispeed = t.c_ospeed = 9600;
  return t;
}

TEST_P(SerialTermios, AsksForTheFramingAndBaudRateOfTheOptionsOnly) {
  const auto& c = GetParam();
  termios2 t = termios_for(used_line(), c.opts);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  // Exact comparison over all four bits: a leftover PARODD or CMSPAR from the used line fails it
  // as surely as a missing PARENB.
  EXPECT_EQ(t.c_cflag & (PARENB | PARODD | CMSPAR | CSTOPB), c.framing);
  EXPECT_EQ(t.c_iflag & (INPCK | IGNPAR), c.parity_checked ? static_cast<tcflag_t>(INPCK | IGNPAR) : 0u);
  // Shows that the old rate code was cleared first: B9600 left underneath BOTHER would make the
  // masked value differ.
  EXPECT_EQ(t.c_cflag & CBAUD, static_cast<tcflag_t>(BOTHER));
  EXPECT_EQ(t.c_ospeed, c.baud_rate);
  EXPECT_EQ(t.c_ispeed, c.baud_rate);
  // Two rules in one comparison: hardware flow control is gone, and HUPCL, which the options do
  // not cover, is untouched.
  EXPECT_EQ(t.c_cflag & (CRTSCTS | HUPCL), static_cast<tcflag_t>(HUPCL));
  EXPECT_EQ(t.c_iflag & (ICRNL | IXON), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
}

// The starting line is always the used one, so the 8N1 cases prove that bits are cleared. For 8E2
// at 100000, even parity gives PARENB without PARODD, two stop bits give CSTOPB, and the parity
// check on input is switched on.
INSTANTIATE_TEST_SUITE_P(
    Framings, SerialTermios,
    ::testing::Values(FramingCase{"Default8N1", {}, 0, false, 115200},
                      FramingCase{"Explicit8N1", {.parity = SerialParity::none, .stop_bits = SerialStopBits::one}, 0,
                                  false, 115200},
                      FramingCase{"Even8E1", {.parity = SerialParity::even}, PARENB, true, 115200},
                      FramingCase{"Odd8O1", {.baud_rate = 57600, .parity = SerialParity::odd}, PARENB | PARODD, true,
                                  57600},
                      FramingCase{"TwoStop8N2", {.stop_bits = SerialStopBits::two}, CSTOPB, false, 115200},
                      FramingCase{"Sbus8E2",
                                  {.baud_rate = 100000, .parity = SerialParity::even, .stop_bits = SerialStopBits::two},
                                  PARENB | CSTOPB, true, 100000}),
    [](const auto& info) { return std::string(info.param.name); });

// Compares the optionals themselves, so a field left out differs from one that names the default:
// an absent rate is not equal to 115200.
bool same(const SerialOpenOptions& a, const SerialOpenOptions& b) {
  return a.baud_rate == b.baud_rate && a.parity == b.parity && a.stop_bits == b.stop_bits;
}

TEST(SerialOpenOptionsDecoding, ReadsParityAndStopBitsAndRejectsAnyOtherValue) {
  struct Case {
    Json opts;
    std::string rejection;  // empty: decoded as expected
    // Looked at only when rejection is empty.
    SerialOpenOptions expected;
  };
  const std::string parity_names = "expected one of `none`, `even`, `odd`";
  // The number cases separate two refusals: 3 is an integer and fails on its value, while 1.5
  // fails on its type before the value is looked at. Names are matched with their case, so "Even"
  // is unknown.
  const std::vector<Case> cases{
      {{{"baudRate", 100000}, {"parity", "even"}, {"stopBits", 2}}, "",
       {.baud_rate = 100000, .parity = SerialParity::even, .stop_bits = SerialStopBits::two}},
      {{{"parity", "odd"}, {"stopBits", 1}}, "", {.parity = SerialParity::odd, .stop_bits = SerialStopBits::one}},
      {{{"parity", "none"}}, "", {.parity = SerialParity::none}},
      // null is "not given", as for every optional field
      {{{"parity", nullptr}, {"stopBits", nullptr}}, "", {}},
      {{{"parity", "mark"}}, "unknown variant `mark`, " + parity_names, {}},
      {{{"parity", "Even"}}, "unknown variant `Even`, " + parity_names, {}},
      {{{"parity", 1}}, "invalid type: integer `1`, " + parity_names, {}},
      {{{"stopBits", 3}}, "invalid value: integer `3`, expected 1 or 2", {}},
      {{{"stopBits", 0}}, "invalid value: integer `0`, expected 1 or 2", {}},
      {{{"stopBits", 1.5}}, "invalid type: floating point `1.5`, expected 1 or 2", {}},
      {{{"stopBits", "2"}}, "invalid type: string \"2\", expected 1 or 2", {}},
  };
  for (const auto& c : cases) {
    // Adds the input to any failure in this round, as the cases share the same assertions.
    SCOPED_TRACE(c.opts.dump());
    auto decoded = fw::Decoder<SerialOpenOptions>::decode(c.opts, fw::DecodeContext{"/opts"});
    if (!c.rejection.empty()) {
      ASSERT_FALSE(decoded);
      EXPECT_EQ(decoded.error(), c.rejection);
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_TRUE(same(*decoded, c.expected));
  }
}

// The kernel keeps two stop bits on a pseudo-terminal but drops parity without an error.
TEST_F(SerialLink, FramingTheDeviceDropsFailsTheOpen) {
  Pty pty;
  for (auto [opts, name] : std::vector<std::pair<SerialOpenOptions, std::string>>{
           {{.baud_rate = 100000, .parity = SerialParity::even, .stop_bits = SerialStopBits::two}, "8E2"},
           {{.parity = SerialParity::odd}, "8O1"}}) {
    // The set request succeeds, and it is the read-back in configure that notices the missing
    // PARENB. The message must therefore name the framing and not a system error.
    auto r = try_open(pty.path, opts);
    ASSERT_FALSE(r) << name;
    EXPECT_EQ(r.error(), "Failed to open " + pty.path + ": Framing " + name + " not supported by the device");
  }
  // The refused opens used no identifier and left the device free.
  EXPECT_EQ(open(pty, SerialOpenOptions{.stop_bits = SerialStopBits::two}), "1");
  // The refused 8O1 attempt cleared CSTOPB again after 8E2 had set it, so the bit found here comes
  // from this last open.
  EXPECT_TRUE(pty.settings().c_cflag & CSTOPB);
  EXPECT_EQ(write("1", bytes_of("8N2")), "ok");
  EXPECT_EQ(pty.receive(3), bytes_of("8N2"));
}

// --- opening --------------------------------------------------------------------

TEST_F(SerialLink, RefusesWhatIsNoFreeTerminalWithoutUsingAnIdentifier) {
  // The process number keeps test runs going on at the same time from sharing the file.
  auto file = std::filesystem::temp_directory_path() / ("pellan-serial-" + std::to_string(::getpid()));
  // The temporary stream is closed at the end of the statement, so the file is complete before it
  // is opened as a port.
  std::ofstream(file) << "not a port";
  struct Refusal {
    std::string path, reason;
  };
  for (const auto& c : std::vector<Refusal>{{"/nonexistent/ttyUSB9", "No such file or directory"},
                                            {file.string(), "Not a terminal device"},
                                            {"/dev/null", "Not a terminal device"}}) {
    // The missing path fails in open itself; the plain file and the null device open without
    // trouble and are refused by the terminal check.
    auto r = try_open(c.path);
    ASSERT_FALSE(r) << c.path;
    EXPECT_EQ(r.error(), "Failed to open " + c.path + ": " + c.reason);
  }
  std::filesystem::remove(file);

  Pty pty, other;
  EXPECT_EQ(open(pty), "1");
  // Held by us, and root would pass TIOCEXCL: the lock refuses the second opener.
  auto again = try_open(pty.path);
  // An flock lock belongs to the open file description, so a second open conflicts even within one
  // process. Its EWOULDBLOCK is reported as EBUSY, which gives the same text whether the lock or
  // the exclusive mode refuses.
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Failed to open " + pty.path + ": Device or resource busy");
  // An identifier is drawn only after the device has been opened and configured, so the refused
  // attempts leave no gap.
  EXPECT_EQ(open(other), "2");
  EXPECT_EQ(state.serial_connections.links.size(), 2u);

  // The refused opener left the holder's line as it was.
  EXPECT_EQ(write("1", bytes_of("still here")), "ok");
  EXPECT_EQ(pty.receive(10), bytes_of("still here"));
}

// Numbers are not used again after all ports are closed, so an event of an old port cannot be
// taken for one of a new port.
TEST_F(SerialLink, IdentifiersCountOnAcrossCloseAll) {
  Pty a, b, c;
  EXPECT_EQ(open(a), "1");
  EXPECT_EQ(open(b), "2");
  auto done = reply();
  serial_close_all(state, done);
  EXPECT_EQ(done->outcome(), "ok");
  EXPECT_EQ(open(c), "3");
}

TEST_F(SerialLink, ReopensFromTheClosedEventItself) {
  Pty pty;
  // Empty until the listener has run, which tells "not tried" from "tried and refused".
  std::optional<Result<Json>> reopened;
  // Set before the port is opened, because the reader thread starts within the open and reads this
  // member.
  events.on_event = [&](const Event& e) {
    // Runs on the reader's thread. The open can succeed because both handles are closed by then:
    // they share one lock, which lasts until the last of them goes. The test for "1" also keeps
    // the second port's closed event, which comes in TearDown, from touching locals that no longer
    // exist.
    if (e.name == "serial:closed" && e.payload["portId"] == "1") reopened = try_open(pty.path);
  };
  auto first = open(pty);
  EXPECT_EQ(close(first), "ok");
  ASSERT_TRUE(events.wait_closed(first));
  ASSERT_TRUE(reopened && *reopened) << (reopened ? reopened->error() : "not tried");
  EXPECT_EQ(**reopened, "2");
  pty.send(bytes_of("again"));
  EXPECT_EQ(events.wait_data("2", 5), bytes_of("again"));
}

// --- writing --------------------------------------------------------------------

TEST_F(SerialLink, QueuedWritesGoOutInOrderAndTheCloseComesBehindThem) {
  Pty pty;
  auto id = open(pty);
  // 30,000 bytes in all, queued while nobody reads the master. Keep slow steps out between this
  // loop and receive: once the terminal is full, a writer that makes no progress for 100 ms fails
  // the write.
  constexpr std::size_t kWrites = 300, kSize = 100;
  Bytes expected;
  std::vector<std::shared_ptr<FakeReply>> replies;
  for (std::size_t i = 0; i < kWrites; ++i) {
    Bytes block = pattern(kSize, i);
    expected.insert(expected.end(), block.begin(), block.end());
    replies.push_back(reply());
    serial_write(state, id, block, replies.back());
  }
  auto closed = reply();
  serial_close(state, id, closed);

  EXPECT_EQ(pty.receive(expected.size()), expected);
  ASSERT_EQ(closed->outcome(), "ok");
  for (std::size_t i = 0; i < kWrites; ++i) {
    ASSERT_EQ(replies[i]->outcome(), "ok") << i;
    // Answer numbers must rise from block to block; the received bytes alone would not show that
    // the replies came in order.
    if (i > 0) {
      EXPECT_LT(replies[i - 1]->sequence(), replies[i]->sequence());
    }
  }
  // The close is answered by the same thread behind the last write.
  EXPECT_LT(replies.back()->sequence(), closed->sequence());
  EXPECT_TRUE(events.wait_closed(id));
}

TEST_F(SerialLink, SlowLineHoldsUpOnlyItsOwnWritesAndClose) {
  Pty slow, fast;
  // A pseudo-terminal does not pace bytes by the baud rate; stop_output below is what makes this
  // line slow. The 30 s time-out keeps the held write from failing while the other port is tried.
  auto slow_id = open(slow, SerialOpenOptions{.baud_rate = 1200}, 30s);
  auto fast_id = open(fast);
  slow.stop_output(true);

  Bytes block = pattern(4096);
  auto slow_write = reply(), slow_close = reply();
  serial_write(state, slow_id, block, slow_write);
  serial_close(state, slow_id, slow_close);
  // The call has returned although no byte could go out: the caller is not made to wait.
  EXPECT_FALSE(slow_write->answered());

  // Goes through the other port's own thread, so it completes while the first writer is still
  // waiting.
  EXPECT_EQ(write(fast_id, bytes_of("meanwhile")), "ok");
  EXPECT_EQ(fast.receive(9), bytes_of("meanwhile"));
  EXPECT_FALSE(slow_write->answered());
  EXPECT_FALSE(slow_close->answered());

  slow.stop_output(false);
  // All bytes arrive although the close was queued before the first could leave.
  EXPECT_EQ(slow.receive(block.size()), block);
  EXPECT_EQ(slow_write->outcome(), "ok");
  EXPECT_EQ(slow_close->outcome(), "ok");
  EXPECT_LT(slow_write->sequence(), slow_close->sequence());
}

TEST_F(SerialLink, WriteToALineThatTakesNothingTimesOutAndTheLinkStaysUsable) {
  Pty pty;
  auto id = open(pty);
  pty.stop_output(true);
  // The default time-out of 100 ms applies, counted from the last byte taken; here none is.
  EXPECT_EQ(write(id, pattern(64)), "Operation timed out");
  pty.stop_output(false);
  EXPECT_EQ(write(id, bytes_of("after")), "ok");
  // The first bytes to arrive are the new ones, so nothing of the timed-out block was sent
  // afterwards.
  EXPECT_EQ(pty.receive(5), bytes_of("after"));
}

TEST_F(SerialLink, UnknownAndClosedIdentifiers) {
  EXPECT_EQ(write("7", bytes_of("x")), "Port 7 not found");
  // Closing is idempotent: with no record to take, close_links resolves at once, whereas a write
  // has to be rejected.
  EXPECT_EQ(close("7"), "ok");

  Pty pty;
  auto id = open(pty);
  EXPECT_EQ(close(id), "ok");
  EXPECT_EQ(close(id), "ok");
  EXPECT_EQ(write(id, bytes_of("x")), "Port " + id + " not found");
  ASSERT_TRUE(events.wait_closed(id));
  // Reader and writer are both gone within the test, without the help of TearDown.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_; }));
  // A requested close ends the read loop through the running flag, so no error event comes before
  // the closed one.
  EXPECT_EQ(names(events.of(id)), std::vector<std::string>{"serial:closed"});
}

TEST_F(SerialLink, CloseAllClosesEveryPort) {
  Pty a, b, c;
  // A braced list is evaluated from left to right, so the ports are opened in the order written.
  std::vector<std::string> ids{open(a), open(b), open(c)};
  auto done = reply();
  serial_close_all(state, done);
  // One reply for three ports: each writer counts down when it has closed, and the one that takes
  // the count from 1 to 0 resolves it.
  EXPECT_EQ(done->outcome(), "ok");
  // The records are taken out before the writers are told to close, so the table is empty by the
  // time of the answer.
  EXPECT_TRUE(state.serial_connections.links.empty());
  for (const auto& id : ids) {
    ASSERT_TRUE(events.wait_closed(id)) << id;
    EXPECT_EQ(names(events.of(id)), std::vector<std::string>{"serial:closed"});
  }
}

// --- reading and the end of a link --------------------------------------------

TEST_F(SerialLink, ClosingWhileTheReaderIsReadingEndsWithOneClosedEvent) {
  Pty pty;
  auto id = open(pty);
  std::atomic<bool> feeding{true};
  std::thread feeder([&] {
    Bytes block = pattern(64);
    while (feeding) {
      ::write(pty.master, block.data(), block.size());
      std::this_thread::sleep_for(1ms);
    }
  });
  // Makes sure that the reader is in the middle of a stream before the close comes.
  events.wait_data(id, 1);
  EXPECT_EQ(close(id), "ok");
  EXPECT_TRUE(events.wait_closed(id));
  // Feed on a little: nothing may follow the closed event.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_ + 1; }));
  // Stopped only after the port's threads have gone, with the feeder as the one extra thread in
  // the count above; bytes were thus still coming while the reader ended.
  feeding = false;
  // Joined before pty goes out of scope, as the feeder writes to its master.
  feeder.join();
  auto seen = names(events.of(id));
  // The last recorded event must be the closed one, with any number of data events before it.
  EXPECT_EQ(seen.back(), "serial:closed");
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "serial:closed"), 1);
  EXPECT_EQ(std::count(seen.begin(), seen.end(), "serial:error"), 0);
}

// The kernel hangs the terminal up when the master goes, as it does when a USB
// adapter is unplugged: reads fail or see end of file from then on.
TEST_F(SerialLink, PeerHangUpEndsTheReaderWithErrorAndClosedAndWritesFail) {
  Pty pty;
  auto id = open(pty);
  pty.send(bytes_of("bye"));
  // The data is awaited before the hang-up, so the expected list of events does not depend on
  // timing.
  EXPECT_EQ(events.wait_data(id, 3), bytes_of("bye"));
  pty.close_master();

  ASSERT_TRUE(events.wait_closed(id));
  auto seen = events.of(id);
  ASSERT_EQ(names(seen), (std::vector<std::string>{"serial:data", "serial:error", "serial:closed"}));
  // Which of the two the read sees depends on how far the kernel's hang-up has got.
  auto message = seen[1].payload.value("message", "");
  EXPECT_TRUE(message == "Device disconnected" || message == std::strerror(EIO)) << message;
  EXPECT_EQ(seen[1].payload.begin().key(), "portId");
  // The reader is gone; the writer stays with the record until the close.
  EXPECT_TRUE(eventually([&] { return thread_count() == threads_before_ + 1; }));
  // The first attempt in the caller's thread fails silently; the writer thread tries again, gets
  // the same error and puts it in the reply.
  EXPECT_EQ(write(id, bytes_of("x")), std::strerror(EIO));
  // The close does not depend on the device: the handle is released and the reply resolved
  // although the terminal has gone.
  EXPECT_EQ(close(id), "ok");
  // The closed event came when the reader ended, so the later close adds none.
  EXPECT_EQ(names(events.of(id)).size(), 3u);
}

// --- listing ----------------------------------------------------------------------

// Each case runs again in a child process under umockdev with its own device
// database; the child is where the listing is checked.
struct ListingCase {
  const char* name;
  const char* database;  // under tests/native/udev; nullptr: no devices at all
  // Compared as an array, so the order of the ports counts as well as their fields.
  Json expected;
};

void PrintTo(const ListingCase& c, std::ostream* os) { *os << c.name; }

class SerialListing : public ::testing::TestWithParam<ListingCase> {};

// Two steps up from the source path: root/src/serial_test.cpp gives root/src, then root. The path
// is the one given to the compiler, so a relative one holds only from the same working directory.
std::filesystem::path udev_fixtures() {
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "native" / "udev";
}

// umockdev-run with the options, running this test again in the child.
int run_under_umockdev(const std::vector<std::string>& options) {
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // Selects exactly the running case, for example
  // Machines/SerialListing.ListsTheDeviceDatabase/NoPorts, so the child does not run the other
  // tests.
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  std::vector<std::string> args{"umockdev-run"};
  args.insert(args.end(), options.begin(), options.end());
  // The double dash ends umockdev-run's own options; the program and its argument follow.
  args.insert(args.end(), {"--", self, filter});
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must not be changed or extended from here
  // on. The list has to end with a null pointer.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid;
  // The error comes as the return value and not in errno. The program is looked up in PATH.
  if (int e = ::posix_spawnp(&pid, "umockdev-run", nullptr, nullptr, argv.data(), environ); e != 0) {
    ADD_FAILURE() << "umockdev-run (package umockdev): " << std::strerror(e);
    return -1;
  }
  int status = 0;
  // Asks without blocking until the child has ended, so a hanging child cannot hang the whole run;
  // it is then killed and reaped.
  bool ended = eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    ADD_FAILURE() << "the test under umockdev did not end";
  }
  // A child ended by a signal has no exit code and gives -1, which fails the caller's comparison
  // with 0.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool umockdev_installed() {
  std::string_view dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
  while (!dirs.empty()) {
    auto end = dirs.find(':');
    auto dir = std::filesystem::path(dirs.substr(0, end));
    if (::access((dir / "umockdev-run").c_str(), X_OK) == 0) return true;
    // For "/usr/bin:/bin" the first round tries /usr/bin and leaves "/bin"; the second finds no
    // colon, tries /bin and empties the view, which ends the loop.
    dirs = end == std::string_view::npos ? "" : dirs.substr(end + 1);
  }
  return false;
}

TEST_P(SerialListing, ListsTheDeviceDatabase) {
  // The variable is set by umockdev-run for its child, so it tells the two roles of this test
  // apart. Without the check the child would start children of its own.
  if (!std::getenv("UMOCKDEV_DIR")) {
    const char* database = GetParam().database;
    // The case without a database gets no option, so the child sees a test bed without devices.
    EXPECT_EQ(run_under_umockdev(database ? std::vector<std::string>{"-d", (udev_fixtures() / database).string()}
                                          : std::vector<std::string>{}),
              0);
    return;
  }
  auto ports = serial_list();
  ASSERT_TRUE(ports) << ports.error();
  EXPECT_EQ(*ports, GetParam().expected) << ports->dump(2);
  // Pins the order in which the fields are written, which callers see in the JSON text.
  for (const auto& item : *ports) {
    std::vector<std::string> keys;
    for (const auto& [key, _] : item.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"path", "manufacturer", "serialNumber", "productId", "vendorId"}));
  }
}

// Builds an item with the same keys in the same order as the listing does.
Json port(const char* path, const char* manufacturer, const char* serial, const char* product, const char* vendor) {
  return Json{{"path", path},
              {"manufacturer", manufacturer},
              {"serialNumber", serial},
              {"productId", product},
              {"vendorId", vendor}};
}

// The second USB adapter has no manufacturer or serial number and the built-in port has no USB
// parent; both still list every field, with empty text for what is absent.
INSTANTIATE_TEST_SUITE_P(
    Machines, SerialListing,
    ::testing::Values(ListingCase{"NoPorts", nullptr, Json::array()},
                      // Also in the database: a serial-core placeholder without a UART
                      // and a virtual console, neither of them a port.
                      ListingCase{"UsbAdaptersAndBuiltInPort", "serial_ports.umockdev",
                                  Json::array({port("/dev/ttyACM0", "STMicroelectronics", "2067388E5752", "5740",
                                                    "0483"),
                                               port("/dev/ttyUSB0", "", "", "7523", "1a86"),
                                               port("/dev/ttyS0", "", "", "", "")})}),
    [](const auto& info) { return std::string(info.param.name); });


// --- framing on a UART under umockdev -------------------------------------------

// The UART behind umockdev's /dev/ttyS4 (tests/native/udev/uart_port.umockdev; umockdev counts only
// major 4 as a terminal), whose bytes travel on the pseudo-terminal umockdev made for it and follow
// uart_port.script. The pty would drop parity, so this answers the line-settings ioctls itself on
// umockdev's default ioctl socket: it keeps what it is given and lets the pty take it too (for raw
// input), and refuses odd parity with EINVAL as some adapters do. Every other ioctl runs on the pty.
class FakeUart {
 public:
  FakeUart() {
    auto socket_path = std::filesystem::path(std::getenv("UMOCKDEV_DIR")) / "ioctl" / "_default";
    // Binding fails on a path that exists, so umockdev's own socket has to go first. Clients that
    // connect afterwards reach this one.
    std::filesystem::remove(socket_path);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the last byte is left out of the copy, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener_, 4) != 0 ||
        ::pipe2(stop_, O_CLOEXEC) != 0)
      ADD_FAILURE() << "ioctl socket " << socket_path << ": " << std::strerror(errno);
    // Started last, when the socket listens and the pipe exists, as serve polls both.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeUart() {
    // One byte in the pipe wakes the poll, which has no time-out. The thread is joined before the
    // descriptors it polls are closed.
    EXPECT_EQ(::write(stop_[1], "x", 1), 1);
    thread_.join();
    for (int fd : {listener_, stop_[0], stop_[1]}) ::close(fd);
  }
  // Empty until a client has set the line successfully; a refused request does not count.
  std::optional<termios2> settings() {
    std::lock_guard lock(mutex_);
    return settings_;
  }

 private:
  // umockdev's messages: from the device's user an ioctl and the result of a run, from us the rest.
  struct Message {
    unsigned long cmd, arg1, arg2;
  };
  enum : unsigned long { kIoctl = 1, kResult = 2, kDone = 3, kRun = 4, kReadMemory = 5, kWriteMemory = 6 };

  void serve() {
    std::vector<int> clients;
    for (;;) {
      // Rebuilt each round with fixed places: 0 is the stop pipe, 1 the listener, and clients
      // start at 2.
      std::vector<pollfd> fds{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
      for (int c : clients) fds.push_back({c, POLLIN, 0});
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents) break;
      // A new client is not in this round's fds; its first request is picked up by the next poll.
      if (fds[1].revents & POLLIN)
        if (int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC); c >= 0) clients.push_back(c);
      for (std::size_t i = 2; i < fds.size(); ++i) {
        // A hang-up also sets revents; the read in answer then fails, and the client is closed and
        // dropped. The loop runs over fds, so erasing from clients does not disturb it.
        if (!fds[i].revents || answer(fds[i].fd)) continue;
        ::close(fds[i].fd);
        std::erase(clients, fds[i].fd);
      }
    }
    for (int c : clients) ::close(c);
  }

  // One request of a client; false once the client has gone.
  bool answer(int client) {
    Message m;
    if (!take(client, &m, sizeof m)) return false;
    termios2 t{};
    if (m.cmd == kIoctl && m.arg1 == TCGETS2) {
      // Before the first successful set nothing is kept, and the request falls through to the
      // pseudo-terminal's real settings.
      if (auto kept = settings())
        return put(client, Message{kWriteMemory, m.arg2, sizeof t}) && put(client, &*kept, sizeof t) &&
               put(client, Message{kDone, 0, 0});
    } else if (m.cmd == kIoctl && (m.arg1 == TCSETS2 || m.arg1 == TCSETSW2 || m.arg1 == TCSETSF2)) {
      if (!put(client, Message{kReadMemory, m.arg2, sizeof t}) || !take(client, &t, sizeof t)) return false;
      // Answered before anything is stored, so the earlier settings stay. The client sees a return
      // value of -1 with EINVAL as its errno.
      if (t.c_cflag & PARODD) return put(client, Message{kDone, static_cast<unsigned long>(-1), EINVAL});
      std::lock_guard lock(mutex_);
      // Kept as asked, parity included. The pseudo-terminal drops that bit when the request runs
      // on it below, but the module's read-back is answered from this copy and so matches.
      settings_ = t;
    }
    Message result;
    // Lets the client run the ioctl on its own handle and report back; the return value and errno
    // are then passed on as the final answer.
    if (!put(client, Message{kRun, 0, 0}) || !take(client, &result, sizeof result) || result.cmd != kResult)
      return false;
    return put(client, Message{kDone, result.arg1, result.arg2});
  }
  static bool put(int fd, const Message& m) { return put(fd, &m, sizeof m); }
  static bool put(int fd, const void* data, std::size_t n) {
    // A client that has gone must show up as a failed send; without the flag the process would get
    // SIGPIPE.
    return ::send(fd, data, n, MSG_NOSIGNAL) == static_cast<ssize_t>(n);
  }
  static bool take(int fd, void* data, std::size_t n) {
    // A stream socket may deliver a message in pieces, so the read goes on until all n bytes are
    // there; a closed connection or an error gives false.
    for (std::size_t got = 0; got < n;) {
      ssize_t r = ::recv(fd, static_cast<char*>(data) + got, n - got, 0);
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }

  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::optional<termios2> settings_;
};

// Started before the thread count, ended after the ports' last ioctl.
class SerialUart : public SerialLink {
 protected:
  void SetUp() override {
    // Only the child under umockdev has the socket directory. Created before the base SetUp counts
    // threads, so the fake's own thread belongs to the number TearDown expects.
    if (std::getenv("UMOCKDEV_DIR")) uart.emplace();
    SerialLink::SetUp();
  }
  // As a member of the derived fixture it lives until after TearDown, while the closing ports may
  // still send ioctls.
  std::optional<FakeUart> uart;
};

TEST_F(SerialUart, OpensTheFramingTheDeviceTakesAndFailsTheOneItRefuses) {
  if (!std::getenv("UMOCKDEV_DIR")) {
    if (!umockdev_installed()) GTEST_SKIP() << "umockdev-run is not installed (package umockdev)";
    // Besides the device database, the child gets a script that plays the other end of the port.
    EXPECT_EQ(run_under_umockdev({"-d", (udev_fixtures() / "uart_port.umockdev").string(), "-s",
                                  "/dev/ttyS4=" + (udev_fixtures() / "uart_port.script").string()}),
              0);
    return;
  }
  auto refused = try_open("/dev/ttyS4", SerialOpenOptions{.parity = SerialParity::odd});
  ASSERT_FALSE(refused);
  // Here the set request itself fails, so the text is the system's, unlike the message about a
  // framing the device silently drops.
  EXPECT_EQ(refused.error(), "Failed to open /dev/ttyS4: Invalid argument");

  auto opened = try_open("/dev/ttyS4", SerialOpenOptions{.baud_rate = 100000,
                                                         .parity = SerialParity::even,
                                                         .stop_bits = SerialStopBits::two});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(*opened, "1");
  auto line = uart->settings();
  ASSERT_TRUE(line);
  // Read from the fake and not from the terminal, which would not show the parity bit.
  EXPECT_EQ(line->c_cflag & (CSIZE | PARENB | PARODD | CSTOPB), static_cast<tcflag_t>(CS8 | PARENB | CSTOPB));
  EXPECT_EQ(line->c_ospeed, 100000u);

  EXPECT_EQ(write("1", bytes_of("ping")), "ok");
  // The answer comes from the script, so the bytes have passed through the port in both directions
  // with parity checking switched on.
  EXPECT_EQ(events.wait_data("1", 4), bytes_of("pong"));
}

}  // namespace
}  // namespace pellan
